// Reading a 100,000-row taxML reply: reading eight children of each row
// through the taxML row reader, against a bare libxml2 parse and walk of the
// same document in the same run; time and peak memory.
#include "Tamb.Xml.h"

#include <QString>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int Rows = 100000;
const char* const Children[] = {"xxph", "xxlbDm", "xxxlDm", "xxnr", "xxbt", "fsry", "fsjgmc", "fssj"};

QString BuildReply() {
    QString s;
    s.reserve(Rows * 420);
    s += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><taxML "
                        "xmlns=\"urn:ovra:taxml\"><ret_code>0</ret_code><XxGrid>");
    for (int i = 0; i < Rows; ++i) {
        s += QStringLiteral(
                 "<XxGridlb><xxph>XX%1</xxph><xxlbDm>0%2</xxlbDm><xxxlDm>0%2%3</xxxlDm>"
                 "<xxnr>您单位2026年11月所属期增值税应于12月15日前申报，请按时办理。编号%1</xxnr>"
                 "<xxbt>增值税申报期限提醒</xxbt><fsry>系统</fsry><fsjgmc>南山区税务局</fsjgmc>"
                 "<fssj>2026-12-01 09:00:00.0</fssj><djxh>10114403000100012345</djxh><bz/></XxGridlb>")
                 .arg(i, 10, 10, QLatin1Char('0'))
                 .arg(i % 5)
                 .arg(i % 3);
    }
    s += QStringLiteral("</XxGrid></taxML>");
    return s;
}

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Ours: the reply bytes as the transport hands them over, read as the
// services read them (the taxML check and the attribute pre-scan included).
size_t Ours(const QByteArray& reply) {
    size_t total = 0;
    QStringList names;
    for (const char* c : Children)
        names << QStringLiteral("x:") + QString::fromLatin1(c);
    TXmlUtils::ReadTaxMlRows(reply, QStringLiteral("//x:taxML/x:XxGrid/x:XxGridlb"), [&](const TXmlRow& row) {
        for (const QString& n : names)
            total += size_t(row.Value(n).size());
    });
    return total;
}

// Baseline: the same bytes parsed by libxml2 and walked by hand.
size_t Bare(const QByteArray& bytes) {
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, XML_PARSE_NONET);
    size_t total = 0;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    for (xmlNodePtr grid = root->children; grid; grid = grid->next) {
        if (grid->type != XML_ELEMENT_NODE ||
            std::strcmp(reinterpret_cast<const char*>(grid->name), "XxGrid") != 0)
            continue;
        for (xmlNodePtr row = grid->children; row; row = row->next) {
            if (row->type != XML_ELEMENT_NODE)
                continue;
            for (const char* want : Children)
                for (xmlNodePtr c = row->children; c; c = c->next)
                    if (c->type == XML_ELEMENT_NODE &&
                        std::strcmp(reinterpret_cast<const char*>(c->name), want) == 0) {
                        if (c->children && c->children->content)
                            total += std::string(reinterpret_cast<const char*>(c->children->content)).size();
                        break;
                    }
        }
    }
    xmlFreeDoc(doc);
    return total;
}

long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// The peak of the resident set while one read runs, above what the process
// held before it, in MB; measured in a child of its own so neither side
// reuses memory the other freed.
double PeakMb(size_t (*fn)(const QByteArray&), const QByteArray& reply) {
    int fd[2];
    if (pipe(fd) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak to the current size
        const long before = StatusKb("VmRSS:");
        fn(reply);
        const double mb = (StatusKb("VmHWM:") - before) / 1024.0;
        (void)!write(fd[1], &mb, sizeof mb);
        _exit(0);
    }
    close(fd[1]);
    double mb = -1;
    if (::read(fd[0], &mb, sizeof mb) != sizeof mb)
        mb = -1;
    close(fd[0]);
    waitpid(pid, nullptr, 0);
    return mb;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    xmlInitParser();
    const QByteArray reply = BuildReply().toUtf8();
    // BENCH_XML_ONLY=ours|bare: one side alone, for a profiler.
    if (const char* only = std::getenv("BENCH_XML_ONLY")) {
        size_t n = 0;
        std::vector<double> t;
        for (int i = 0; i < 25; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            n += std::strcmp(only, "bare") == 0 ? Bare(reply) : Ours(reply);
            t.push_back(Ms(t0, std::chrono::steady_clock::now()));
        }
        std::printf("# %s alone: %.1f ms (min %.1f)\n", only, Median(t), *std::min_element(t.begin(), t.end()));
        return n > 0 ? 0 : 1;
    }
    const double bareMb = PeakMb(Bare, reply), oursMb = PeakMb(Ours, reply);
    std::vector<double> ours, bare;
    size_t a = 0, b = 0;
    // Each timed read comes right after an untimed read of its own kind, so
    // it finds the heap as a read of its kind leaves it. Otherwise the read
    // after the DOM walk pays for merging the 300 MB of nodes the walk
    // freed: glibc defers that to the next large request. The order of the
    // two sides alternates from round to round.
    auto timed = [&](bool bareSide) {
        if (bareSide)
            b = Bare(reply);
        else
            a = Ours(reply);
        const auto t0 = std::chrono::steady_clock::now();
        if (bareSide)
            b = Bare(reply);
        else
            a = Ours(reply);
        (bareSide ? bare : ours).push_back(Ms(t0, std::chrono::steady_clock::now()));
    };
    for (int round = 0; round < 11; ++round) {
        timed(round % 2 == 0);
        timed(round % 2 != 0);
    }
    // The figure is the median of the per-round ratios: a busy spell of the
    // machine weighs on both reads of a round.
    std::vector<double> ratios;
    for (size_t k = 0; k < ours.size(); ++k)
        ratios.push_back(ours[k] / bare[k]);
    const double o = Median(ours), r = Median(bare), ratio = Median(ratios);
    auto spread = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return std::make_pair(v.front(), v.back());
    };
    const auto [oMin, oMax] = spread(ours);
    const auto [rMin, rMax] = spread(bare);
    std::printf(
        "# %d rows, %.1f MB; ours %.1f ms (%.1f-%.1f), bare libxml2 %.1f ms (%.1f-%.1f), median of %zu; "
        "%zu/%zu UTF-16/UTF-8 units read\n",
        Rows, reply.size() / 1048576.0, o, oMin, oMax, r, rMin, rMax, ours.size(), a, b);
    std::printf("# rounds (ours/bare ms):");
    for (size_t k = 0; k < ours.size(); ++k)
        std::printf(" %.0f/%.0f", ours[k], bare[k]);
    const auto [qMin, qMax] = spread(ratios);
    std::printf("\n# per-round ratios %.2f..%.2f; ratio of the medians %.2f\n", qMin, qMax, o / r);
    std::printf("# peak memory while reading: ours %.1f MB, bare libxml2 %.1f MB\n", oursMb, bareMb);
    const double memRatio = oursMb / bareMb;
    std::printf("xml.read_rows_ratio: %.2f (target <= 0.8)\n", ratio);
    std::printf("xml.peak_memory_ratio: %.2f (target <= 0.33)\n", memRatio);
    const bool pass = ratio <= 0.8 && memRatio <= 0.33 && oursMb >= 0 && bareMb > 0 && a > 0 && b > 0;
    std::printf("xml: %s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
