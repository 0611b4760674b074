// Our entity path and a raw sqlite3 prepared-statement loop on the same
// 100,000 notice rows: writing them, reading them all, and reading the ten
// newest notices of one taxpayer.
#include "TambApp.Data.Entities.h"
#include "TambApp.Data.EntityPersister.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace {

// Every taxpayer number comes back every kTaxpayers rows, so each of the 100 taxpayers owns 1000
// of the kRows notices, and ListTop10 can always find ten.
constexpr int kRows = 100000;
constexpr int kTaxpayers = 100;

// The same notice as plain strings and one int, the form the raw sqlite3 path binds and reads; the
// dates are kept as their ToString text.
struct TRawNotice {
    QString tzggid, djxh, tzzy, fbrq, tzfl;
    int blqx1 = 0;
    QString blsj, ydbz;
};

// Holds both access paths to one temporary database file, plus the 100,000 rows twice over: as
// entities for the persister and as plain rows for the raw statements.
struct TWorld {
    QTemporaryDir Dir;
    std::shared_ptr<TDatabase> Db;
    std::shared_ptr<IPersisterProxy> Proxy;
    sqlite3* Raw = nullptr;
    TObjectListEx<TNotice> Entities;
    std::vector<TRawNotice> Plain;

    TWorld() {
        Db = std::make_shared<TDatabase>(Dir.path() + QStringLiteral("/bench.db"));
        Proxy = std::make_shared<TPersisterProxy>(Db);
        // Runs before the raw handle opens, because that open passes no SQLITE_OPEN_CREATE and the
        // raw statements expect t_notices to exist.
        Db->Persister(); // schema
        sqlite3_open_v2((Dir.path() + QStringLiteral("/bench.db")).toUtf8().constData(), &Raw, SQLITE_OPEN_READWRITE, nullptr);
        // This setting applies to the raw connection only.
        sqlite3_exec(Raw, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        for (int i = 0; i < kRows; ++i) {
            auto n = TNotice::CreateInstance();
            // Padded to eight digits, so i = 7 gives "TZ00000007" and every row gets its own key.
            n->tzggid = QStringLiteral("TZ%1").arg(i, 8, 10, QLatin1Char('0'));
            // i % kTaxpayers picks the taxpayer: i = 12345 gives 45, which is padded to "00000045"
            // after the fixed prefix.
            n->djxh = QStringLiteral("101121010000%1").arg(i % kTaxpayers, 8, 10, QLatin1Char('0'));
            n->tzzy = QStringLiteral("关于做好%1年度企业所得税汇算清缴工作的通知").arg(2000 + i % 25);
            // Rows are 613 seconds apart, so the 100,000 dates span about 709 days and no two rows
            // of one taxpayer share a time.
            n->fbrq = TDateTime::FromDate(2020, 1, 1).AddSeconds(i * 613.0);
            n->tzfl = QStringLiteral("0%1").arg(i % 5);
            n->blqx1 = i % 30;
            n->Blsj = n->fbrq.AddDays(3);
            // Rows with i divisible by 3 (a third of them) get "0"; the rest get "1".
            n->Ydbz = (i % 3) ? QStringLiteral("1") : QStringLiteral("0");
            // The values are copied after they are set, so both paths write identical data.
            Plain.push_back({n->tzggid, n->djxh, n->tzzy, n->fbrq.ToString(), n->tzfl, n->blqx1, n->Blsj.ToString(), n->Ydbz});
            Entities.Add(std::move(n));
        }
    }
    ~TWorld() { sqlite3_close(Raw); }

    // Deletes through the raw connection, so both write benchmarks start from an empty table.
    void Empty() { sqlite3_exec(Raw, "DELETE FROM t_notices", nullptr, nullptr, nullptr); }
    void Fill() {
        Empty();
        // The read benchmarks read what the entity path wrote here.
        TEntityExecutor<TNotice>::Create(Proxy)->SaveEntities(Entities);
    }
};

// Set in main before any benchmark runs, because the benchmark functions receive only their State.
TWorld* gWorld = nullptr;

void BindText(sqlite3_stmt* st, int i, const QString& s) {
    const QByteArray b = s.toUtf8();
    // SQLITE_TRANSIENT makes sqlite copy the bytes, which is needed because b is destroyed when
    // this function returns.
    sqlite3_bind_text(st, i, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
}

void RawInsert(benchmark::State& state) {
    for (auto _ : state) {
        // Emptying the table is kept out of the timing.
        state.PauseTiming();
        gWorld->Empty();
        state.ResumeTiming();
        sqlite3_stmt* st = nullptr;
        // Wraps all 100,000 inserts in one transaction; without it, each step would commit on its
        // own.
        sqlite3_exec(gWorld->Raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(gWorld->Raw,
                           "INSERT INTO t_notices (tzggid,djxh,tzzy,fbrq,tzfl,blqx1,blsj,ydbz) VALUES(?,?,?,?,?,?,?,?)", -1,
                           &st, nullptr);
        for (const TRawNotice& n : gWorld->Plain) {
            BindText(st, 1, n.tzggid);
            BindText(st, 2, n.djxh);
            BindText(st, 3, n.tzzy);
            BindText(st, 4, n.fbrq);
            BindText(st, 5, n.tzfl);
            sqlite3_bind_int(st, 6, n.blqx1);
            BindText(st, 7, n.blsj);
            BindText(st, 8, n.ydbz);
            // Any result other than SQLITE_DONE marks the benchmark as failed.
            if (sqlite3_step(st) != SQLITE_DONE)
                state.SkipWithError("raw insert failed");
            // Resets the statement so that it can be stepped again with the next row's bindings.
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(gWorld->Raw, "COMMIT", nullptr, nullptr, nullptr);
    }
}

void SaveEntities(benchmark::State& state) {
    // Created once, outside the timed loop.
    auto exec = TEntityExecutor<TNotice>::Create(gWorld->Proxy);
    for (auto _ : state) {
        state.PauseTiming();
        gWorld->Empty();
        state.ResumeTiming();
        exec->SaveEntities(gWorld->Entities);
    }
}

QString Text(sqlite3_stmt* st, int c) {
    // The text is fetched before its byte count, and the count is passed explicitly to the
    // conversion.
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)), sqlite3_column_bytes(st, c));
}

void EnsureFilled() {
    // Fills the table once per process; every later read run, including each round's
    // re-registration, reuses it.
    static bool filled = false;
    if (!filled)
        gWorld->Fill();
    filled = true;
}

void RawRead(benchmark::State& state) {
    EnsureFilled();
    for (auto _ : state) {
        std::vector<TRawNotice> rows;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(gWorld->Raw, "SELECT tzggid,djxh,tzzy,fbrq,tzfl,blqx1,blsj,ydbz FROM t_notices", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            rows.push_back({Text(st, 0), Text(st, 1), Text(st, 2), Text(st, 3), Text(st, 4), sqlite3_column_int(st, 5),
                            Text(st, 6), Text(st, 7)});
        sqlite3_finalize(st);
        // A short read fails the run, so a lost row cannot pass as a faster time.
        if (rows.size() != kRows)
            state.SkipWithError("raw read lost rows");
        // Keeps the rows observable so the compiler cannot drop the reads.
        benchmark::DoNotOptimize(rows.data());
    }
}

void List(benchmark::State& state) {
    EnsureFilled();
    for (auto _ : state) {
        TObjectListEx<TNotice> rows;
        TEntityFetcher<TNotice>::Create(gWorld->Proxy)->List(rows);
        if (rows.Count() != kRows)
            state.SkipWithError("list lost rows");
        benchmark::DoNotOptimize(rows.First());
    }
}

// The notice list of one taxpayer: unread first, newest first, ten rows.
void ListTop10(benchmark::State& state) {
    EnsureFilled();
    std::vector<double> ms;
    int k = 0;
    for (auto _ : state) {
        // k walks through the taxpayers in turn: k = 0 asks for taxpayer 0, and k = 101 asks for
        // taxpayer 1.
        const QString djxh = QStringLiteral("101121010000%1").arg(k++ % kTaxpayers, 8, 10, QLatin1Char('0'));
        const auto t0 = std::chrono::steady_clock::now();
        TObjectListEx<TNotice> rows;
        // Keeps one taxpayer's rows, sorts Ydbz ascending so the "0" rows come first, then puts
        // the newest fbrq first, and stops at ten.
        TEntityFetcher<TNotice>::Create(gWorld->Proxy)
            ->Eq(QStringLiteral("djxh"), djxh)
            ->Asc(QStringLiteral("Ydbz"))
            ->Desc(QStringLiteral("fbrq"))
            ->Limit(10)
            ->List(rows);
        // Each query is also timed by hand, from before the fetcher is built, so a median can be
        // reported beside the library's figures.
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (rows.Count() != 10)
            state.SkipWithError("top 10 lost rows");
    }
    std::sort(ms.begin(), ms.end());
    // Takes the middle of the sorted times: with 300 iterations, that is ms[150].
    state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    TWorld world;
    gWorld = &world;
    // BENCH_DATA_LIST_ONLY=N: only N lists of all rows, for a profiler.
    if (const int n = qEnvironmentVariableIntValue("BENCH_DATA_LIST_ONLY"); n > 0) {
        // Fills the table without registering any benchmark, then exits.
        EnsureFilled();
        for (int i = 0; i < n; ++i) {
            TObjectListEx<TNotice> rows;
            TEntityFetcher<TNotice>::Create(gWorld->Proxy)->List(rows);
            benchmark::DoNotOptimize(rows.First());
        }
        return 0;
    }
    // Baseline and our path take turns, so a busy machine slows both alike;
    // which goes first alternates. A first round of each pair warms the heap
    // and the page cache and is not counted.
    constexpr int kRounds = 7;
    // Registers one pair for one round; round -1 is the uncounted warm-up and gets the warmup_
    // prefix.
    auto pair = [](const char* base, void (*baseFn)(benchmark::State&), const char* ours,
                   void (*oursFn)(benchmark::State&), int round) {
        const std::string prefix = round < 0 ? "warmup_" : "";
        // In C++, -1 % 2 is -1, so the warm-up runs ours first, round 0 runs the baseline first,
        // round 1 runs ours first, and so on.
        const bool baseFirst = round % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            // When baseFirst is set, k = 0 registers the baseline and k = 1 registers ours;
            // otherwise the order is reversed.
            if ((k == 0) == baseFirst)
                benchmark::RegisterBenchmark((prefix + base).c_str(), baseFn)->Iterations(1)->Unit(benchmark::kMillisecond);
            else
                benchmark::RegisterBenchmark((prefix + ours).c_str(), oursFn)->Iterations(1)->Unit(benchmark::kMillisecond);
        }
    };
    // Eight pairs per comparison: one warm-up and kRounds counted.
    for (int round = -1; round < kRounds; ++round)
        pair("raw_insert", RawInsert, "save_entities", SaveEntities, round);
    for (int round = -1; round < kRounds; ++round)
        pair("raw_read", RawRead, "list", List, round);
    // 300 single queries, measured in wall-clock time.
    benchmark::RegisterBenchmark("list_top10", ListTop10)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();
    // Called after registration, so that flags such as a name filter apply to the registered
    // benchmarks.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
