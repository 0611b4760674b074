// Blanking secrets for the trace log, on 1 MB replies shaped to make a
// pattern-matching redactor backtrack. Two paths: what the transport logs of
// a reply (TambRedactForLog: cut, then redact), and the redaction of the
// whole text, uncut, at 256 KB and 1 MB to show that it grows linearly. The
// baseline in the same run is one decoding pass over the same bytes.
#include "Tamb.Log.Redact.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Each shape is built up to this many bytes and never over it.
constexpr qsizetype Size = 1024 * 1024;
constexpr int Rounds = 9;

// Appends whole units while head, units and tail still fit in Size: for "<" and a 22-byte unit,
// that is 47,662 units and 1,048,565 bytes.
QByteArray Repeat(const QByteArray& head, const QByteArray& unit, const QByteArray& tail = QByteArray()) {
    QByteArray out = head;
    // Leaves room for one unit and the tail beyond Size, so the loop never reallocates.
    out.reserve(Size + unit.size() + tail.size());
    while (out.size() + unit.size() + tail.size() <= Size)
        out += unit;
    return out + tail;
}

struct TShape {
    const char* Name;
    QByteArray Bytes;
};

// Every shape is ASCII, so its decoded string has as many characters as bytes, and a quarter of it
// is about 256 KB.
std::vector<TShape> Shapes() {
    return {
        {"one open tag of secret-like names", Repeat("<", "x:passwordKeysecretpwd")},
        {"one JSON name never closed", Repeat("{\"", "tokenKeysecretpassword")},
        {"escaped quotes in a secret", Repeat("{\"password\":\"", "\\\"")},
        {"attributes", Repeat("<taxML", " password=\"1\" a='2'", ">")},
        {"nesting under a secret", Repeat("<password>", "<a x=\"1\">")},
        {"unclosed markup", Repeat("", "<![CDATA[<!--<?\"'")},
        {"name=value pairs", Repeat("", "sign=1&timestamp=2&")},
    };
}

double Us(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

// Microseconds per call of f, over at least 20 ms of calls.
double Time(const std::function<qsizetype()>& f, qsizetype& sink) {
    const auto t0 = std::chrono::steady_clock::now();
    int calls = 0;
    double elapsed = 0;
    do {
        sink += f();
        ++calls;
        elapsed = Us(t0, std::chrono::steady_clock::now());
    } while (elapsed < 20000);
    return elapsed / calls;
}

struct TStats {
    double Median, Min, Max;
};

// Takes v by copy so it can sort it; with the 9 counted rounds, the median is v[4].
TStats Stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

} // namespace

int main() {
    const std::vector<TShape> shapes = Shapes();
    struct TRuns {
        std::vector<double> Logged, Quarter, Whole, Scan;
    };
    std::vector<TRuns> runs(shapes.size());
    qsizetype sink = 0;
    // Runs Rounds + 1 rounds; round 0 is the warm-up, so each figure gets Rounds samples.
    for (int round = 0; round <= Rounds; ++round) {
        for (size_t s = 0; s < shapes.size(); ++s) {
            const QByteArray& bytes = shapes[s].Bytes;
            const QString whole = QString::fromUtf8(bytes);
            const QStringView quarter = QStringView(whole).left(whole.size() / 4);
            double logged = 0, q = 0, w = 0, scan = 0;
            // Alternating order: whatever runs first pays for a cold cache.
            const std::function<void()> steps[] = {
                [&] { logged = Time([&] { return TambRedactForLog(bytes).size(); }, sink); },
                [&] { q = Time([&] { return TambRedactSecrets(quarter).size(); }, sink); },
                [&] { w = Time([&] { return TambRedactSecrets(whole).size(); }, sink); },
                [&] { scan = Time([&] { return QString::fromUtf8(bytes).count(u'<'); }, sink); },
            };
            for (int k = 0; k < 4; ++k)
                steps[round % 2 ? 3 - k : k]();
            if (round == 0)
                continue; // warm-up
            runs[s].Logged.push_back(logged);
            runs[s].Quarter.push_back(q);
            runs[s].Whole.push_back(w);
            runs[s].Scan.push_back(scan);
        }
    }

    double worstLogged = 0, worstWhole = 0, worstGrowth = 0, worstVsScan = 0;
    for (size_t s = 0; s < shapes.size(); ++s) {
        const TStats l = Stats(runs[s].Logged), q = Stats(runs[s].Quarter), w = Stats(runs[s].Whole),
                     sc = Stats(runs[s].Scan);
        // A value of 1.0 means the whole text costs exactly four quarters: q = 2 ms and w = 9 ms
        // give 9 / 8 = 1.125, printed as x4.50, the whole-to-quarter ratio.
        const double growth = w.Median / (4 * q.Median);
        std::printf(
            "# %s (%.2f MB): logged %.1f us (%.1f-%.1f); whole 256 KB %.2f ms (%.2f-%.2f), 1 MB %.2f ms "
            "(%.2f-%.2f), growth x%.2f; decoding pass %.2f ms (%.2f-%.2f)\n",
            shapes[s].Name, shapes[s].Bytes.size() / 1048576.0, l.Median, l.Min, l.Max, q.Median / 1000,
            q.Min / 1000, q.Max / 1000, w.Median / 1000, w.Min / 1000, w.Max / 1000, growth * 4,
            sc.Median / 1000, sc.Min / 1000, sc.Max / 1000);
        worstLogged = std::max(worstLogged, l.Median);
        worstWhole = std::max(worstWhole, w.Median / 1000);
        worstGrowth = std::max(worstGrowth, growth);
        // How many decoding passes one uncut redaction costs.
        worstVsScan = std::max(worstVsScan, w.Median / sc.Median);
    }
    std::printf("# medians of %d rounds; worst shape for each figure\n", Rounds);
    // Targets, each for the worst shape: the logged reply within 1000 us, growth within 1.5, and
    // at most 25 decoding passes.
    const bool logged = worstLogged <= 1000, growth = worstGrowth <= 1.5, vsScan = worstVsScan <= 25;
    std::printf("log.redact_1mb_reply_us: %.1f (target <= 1000)\n", worstLogged);
    std::printf("log.redact_whole_1mb_ms: %.2f (uncut)\n", worstWhole);
    std::printf("log.redact_growth_1mb_vs_4x256kb: %.2f (target <= 1.5)\n", worstGrowth);
    std::printf("log.redact_whole_vs_decoding_pass: %.2f (target <= 25)\n", worstVsScan);
    // sink > 0 shows that the timed calls produced output.
    const bool pass = logged && growth && vsScan && sink > 0;
    std::printf("log: %s\n", pass ? "PASS" : "FAIL");
    // The exit status carries the verdict.
    return pass ? 0 : 1;
}
