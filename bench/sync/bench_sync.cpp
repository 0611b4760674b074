// bench_sync MODE ...
//   raw DIR N           raw sqlite3 insert of N notices (the baseline), prints "ms"
//   sync URL DIR        SyncNotice from taxsim into a fresh database, then a
//                       second run inside the minute; prints
//                       "ms rows requests_of_second_run maxrss_kb"
//   child URL DIR       SyncSfzRdxx that stops for good in the middle of its
//                       transaction, after printing "IN_TX"
//   kill URL DIR        previous rows, a child killed (SIGKILL) while it
//                       writes; prints "ok" when the database reads and the
//                       previous rows are intact, else what is wrong
#include "Tamb.App.h"
#include "Tamb.Data.Persister.h"
#include "Tamb.Remote.h"
#include "Tamb.Xml.h"
#include "Tamb.Utils.h"
#include "TambApp.Data.Entities.h"
#include "TambApp.Data.EntityPersister.h"
#include "TambApp.Biz.Impl.SynchronizeService.h"
#include "TaxRemoteDouble.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <sqlite3.h>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

// The registration number every mode uses both as the current taxpayer and as the djxh of the rows
// it writes itself.
const QString kDjxh = QStringLiteral("10114403000100012345");


// Sync, Child and Kill each start here. Data goes in dir and settings in dir/config, the gateway
// URL is set to url, and kDjxh becomes the current taxpayer, filling the first two fields. A child
// started with the same dir therefore opens the same database file.
void UseWorld(const QString& url, const QString& dir) {
    TApp::Configure(QString(), dir, dir + QStringLiteral("/config"));
    TApp::GetContext().GetSettings().SetValue(QString::fromLatin1(TRemoteSettings::GatewayUrl), url);
    TApp::GetContext().GetSession().SetCurrentTaxpayer({kDjxh, kDjxh, QString(), QString()});
}

// Milliseconds since t0 on the steady clock, fractional: 1500 µs gives 1.5.
double Ms(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The first column of the first row as an integer; only used here for COUNT queries.
int Scalar(const QString& sql) {
    return TDatabase::Default()->Persister().Query(sql)->Fields(0).AsInteger();
}

// The same rows taxsim sends, written the fastest way sqlite3 allows.
int Raw(const QString& dir, int n) {
    TApp::Configure(QString(), dir, dir + QStringLiteral("/config"));
    const QString path = TDatabase::Default()->Path();
    // Creating the schema here makes t_notices and the file exist. The open below passes no
    // SQLITE_OPEN_CREATE flag, so sqlite3 would not create a missing file.
    TDatabase::Default()->Persister(); // schema
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // NORMAL skips some fsyncs that FULL makes, which shortens the commit.
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    // The texts are made before the clock starts, as the data-access baseline does.
    struct TRow {
        QByteArray id, djxh, title, date, until;
    };
    std::vector<TRow> rows;
    // Row i gets id TZ plus i in eight zero-padded digits, a title year of 2000 + i % 25, and a
    // date 613·i seconds after 2020-01-01. Its deadline is three days later. For i = 26 that is
    // TZ00000026, year 2001 and 2020-01-01 04:25:38.
    const QDateTime base(QDate(2020, 1, 1), QTime(0, 0));
    for (int i = 0; i < n; ++i)
        rows.push_back(
            {QStringLiteral("TZ%1").arg(i, 8, 10, QLatin1Char('0')).toUtf8(), kDjxh.toUtf8(),
             QStringLiteral("关于做好%1年度企业所得税汇算清缴工作的通知").arg(2000 + i % 25).toUtf8(),
             base.addSecs(i * 613).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8(),
             base.addSecs(i * 613 + 3 * 86400).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8()});
    // The clock starts only after all texts are built, so only prepare, binds, steps and commit
    // are timed.
    const auto t0 = std::chrono::steady_clock::now();
    sqlite3_stmt* st = nullptr;
    // IMMEDIATE takes the write lock now, so all N inserts go into one transaction with a single
    // commit.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // Prepared once and reset after each step rather than prepared per row.
    sqlite3_prepare_v2(
        db, "INSERT INTO t_notices (tzggid,djxh,tzzy,fbrq,tzfl,blqx1,blsj,ydbz) VALUES(?,?,?,?,?,?,?,?)", -1,
        &st, nullptr);
    for (int i = 0; i < n; ++i) {
        const auto& [id, djxh, title, date, until] = rows[size_t(i)];
        // SQLITE_TRANSIENT has sqlite3 copy each text. The literal "01" and "0" below live for the
        // whole program, so SQLITE_STATIC suffices for them.
        sqlite3_bind_text(st, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, djxh.constData(), int(djxh.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, title.constData(), int(title.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, date.constData(), int(date.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 5, "01", 2, SQLITE_STATIC);
        // blqx1 cycles through 0 to 29.
        sqlite3_bind_int(st, 6, i % 30);
        sqlite3_bind_text(st, 7, until.constData(), int(until.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 8, "0", 1, SQLITE_STATIC);
        // On the first failed step the error is printed and the mode ends with 1.
        if (sqlite3_step(st) != SQLITE_DONE)
            return std::printf("raw insert failed: %s\n", sqlite3_errmsg(db)), 1;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // Taken after COMMIT, so the figure includes the commit but not the close.
    const double ms = Ms(t0);
    sqlite3_close(db);
    std::printf("%.1f\n", ms);
    return 0;
}

int Sync(const QString& url, const QString& dir) {
    UseWorld(url, dir);
    // Schema creation happens before t0, so the timed run covers only the sync.
    TDatabase::Default()->Persister(); // schema, outside the measurement
    // The registered remote service is wrapped and the wrapper put in its place, so every request
    // the sync makes passes through it and is recorded in Calls.
    auto remote = std::make_shared<TTaxRemoteDouble>(ServiceLocator::GetService<ITaxRemoteService>());
    ServiceLocator::Override<ITaxRemoteService>(remote);
    TSynchronizeService service;
    const auto t0 = std::chrono::steady_clock::now();
    // The timed figure is this first run into the fresh database.
    service.SyncNotice();
    const double ms = Ms(t0);
    // The optional breakdown goes to stderr, and the stdout line keeps its form. Its own request
    // passes through the wrapper before Calls is cleared, so the request count printed below is
    // unaffected.
    if (qEnvironmentVariableIsSet("BENCH_SYNC_SPLIT")) {
        // Where the time goes: the request alone, then parsing the answer.
        const auto t1 = std::chrono::steady_clock::now();
        const QString answer = remote->CallService(
            QStringLiteral("SWZJ.DZSWJ.TZGG.QUERYTZGGXX"),
            QStringLiteral("<djxh>") + kDjxh + QStringLiteral("</djxh><fbrqq></fbrqq>"), false);
        const double callMs = Ms(t1);
        const auto t2 = std::chrono::steady_clock::now();
        // A full DOM parse, timed together with the row count.
        const int count = TXmlUtils::XmlDocumentFromString(answer)
                              .SelectNodes(QStringLiteral("//x:taxML/x:TzggGrid/x:TzggGridlb"))
                              .Count();
        const double parseMs = Ms(t2);
        const QByteArray bytes = answer.toUtf8();
        const auto t2s = std::chrono::steady_clock::now();
        int streamed = 0;
        // The same answer as UTF-8 bytes through the streaming row reader, timed separately.
        TXmlUtils::ReadTaxMlRows(bytes, QStringLiteral("//x:taxML/x:TzggGrid/x:TzggGridlb"),
                                 [&](const TXmlRow&) { ++streamed; });
        const double streamMs = Ms(t2s);
        // Parsed again outside any timer, so the next timing covers only reading the children's
        // texts.
        const TXmlNodeList nodes = TXmlUtils::XmlDocumentFromString(answer).SelectNodes(
            QStringLiteral("//x:taxML/x:TzggGrid/x:TzggGridlb"));
        const auto t3 = std::chrono::steady_clock::now();
        QStringList dates;
        for (const TXmlNode& node : nodes) {
            const TXmlChildTexts texts(node);
            dates << texts.Value(QStringLiteral("x:cjsj"));
        }
        const double textsMs = Ms(t3);
        const auto t4 = std::chrono::steady_clock::now();
        // The sum is printed with %g, so the results of the conversions are used.
        double sum = 0;
        for (const QString& d : dates)
            sum += TStringUtils::StringToDateTime(d).Value();
        const double datesMs = Ms(t4);
        // The synced notices are read back and the table emptied. Only saving the same rows again
        // is timed.
        TObjectListEx<TNotice> rows;
        TEntityFetcher<TNotice>::Create(Repository::GetPersisterProxy())->List(rows);
        TDatabase::Default()->Persister().ExecuteNoneQuery(QStringLiteral("DELETE FROM t_notices"));
        const auto t5 = std::chrono::steady_clock::now();
        TEntityExecutor<TNotice>::Create(Repository::GetPersisterProxy())->SaveEntities(rows);
        std::fprintf(stderr,
                     "request %.1f ms, parse %.1f ms (%d rows), rows streamed %.1f ms (%d), child texts %.1f ms, dates %.1f ms (%g), "
                     "save %.1f ms\n",
                     callMs, parseMs, count, streamMs, streamed, textsMs, datesMs, sum, Ms(t5));
    }
    // Rows after the first run. With BENCH_SYNC_SPLIT this is after the re-save.
    const int rows = Scalar(QStringLiteral("SELECT COUNT(1) FROM t_notices"));
    // Cleared so the printed count holds only the second run's requests.
    remote->Calls.clear();
    service.SyncNotice();
    struct rusage ru {};
    // ru_maxrss on Linux is the peak resident set in kilobytes over the whole process, both runs
    // included.
    getrusage(RUSAGE_SELF, &ru);
    std::printf("%.1f %d %d %ld\n", ms, rows, static_cast<int>(remote->Calls.size()), ru.ru_maxrss);
    return 0;
}

int Child(const QString& url, const QString& dir) {
    UseWorld(url, dir);
    TPersister& p = TDatabase::Default()->Persister();
    int inserts = 0;
    // The observer sees each SQL statement. On the 500th insert into t_taxpayer_tax_items it
    // announces IN_TX and never returns, so the sync halts inside its write.
    p.SetObserver([&](const QString& sql) {
        if (sql.startsWith(QLatin1String("INSERT INTO t_taxpayer_tax_items")) && ++inserts == 500) {
            std::printf("IN_TX\n");
            std::fflush(stdout);
            // pause returns after any caught signal, so the loop keeps blocking. SIGKILL ends the
            // process.
            for (;;)
                pause(); // until the parent kills us
        }
    });
    TSynchronizeService().SyncSfzRdxx(nullptr);
    // Reached only if fewer than 500 such inserts happened; Kill then finds no IN_TX.
    std::printf("finished without stopping\n");
    return 1;
}

int Kill(const QString& url, const QString& dir) {
    UseWorld(url, dir);
    TPersister& p = TDatabase::Default()->Persister();
    // Three committed rows, PREV1 to PREV3, exist before the child starts. :1 and :2 take the
    // list's values in order.
    for (int i = 1; i <= 3; ++i)
        p.ExecuteNoneQuery(
            QStringLiteral("INSERT INTO t_taxpayer_tax_items (rdpzuuid, djxh, yxbz) VALUES (:1, :2, 'Y')"),
            QVariantList{QStringLiteral("PREV%1").arg(i), kDjxh});
    // The default database is reset before the child writes and fetched anew after the kill, so
    // the checks read the file as the killed child left it.
    TDatabase::ResetDefault();

    QProcess child;
    // The same program in child mode, with the same URL and directory.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("child"), url, dir});
    QByteArray out;
    // Each wait allows up to 120 s for new output. The loop ends on IN_TX, or on a wait that times
    // out or fails.
    while (!out.contains("IN_TX") && child.waitForReadyRead(120000))
        out += child.readAllStandardOutput();
    if (!out.contains("IN_TX")) {
        child.kill();
        child.waitForFinished();
        std::printf("the child never reached its transaction: %s\n", out.constData());
        return 1;
    }
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();

    TPersister& after = TDatabase::Default()->Persister();
    // integrity_check answers "ok" when it finds nothing wrong.
    const QString check = after.Query(QStringLiteral("PRAGMA integrity_check"))->Fields(0).AsString();
    // Three PREV rows mean the committed rows survived. A total of three means none of the child's
    // uncommitted inserts remained. Any leftover child row raises the total above 3.
    const int prev =
        Scalar(QStringLiteral("SELECT COUNT(1) FROM t_taxpayer_tax_items WHERE rdpzuuid LIKE 'PREV%'"));
    const int all = Scalar(QStringLiteral("SELECT COUNT(1) FROM t_taxpayer_tax_items"));
    // The database takes writes again.
    after.ExecuteNoneQuery(QStringLiteral("UPDATE t_taxpayer_tax_items SET yxbz='Y'"));
    if (check == QLatin1String("ok") && prev == 3 && all == 3)
        std::printf("ok\n");
    else
        std::printf("integrity %s, previous rows %d of 3, rows %d\n", qPrintable(check), prev, all);
    // Ends with 0 either way; the verdict is the printed line.
    return 0;
}

} // namespace

// Each mode takes exactly two arguments after its name. For example, "bench_sync raw /tmp/d 1000"
// runs Raw("/tmp/d", 1000). A non-numeric N gives 0 rows. Anything else prints the usage and ends
// with 2.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const QString mode = a.value(1);
    if (mode == QLatin1String("raw") && a.size() == 4)
        return Raw(a[2], a[3].toInt());
    if (mode == QLatin1String("sync") && a.size() == 4)
        return Sync(a[2], a[3]);
    if (mode == QLatin1String("child") && a.size() == 4)
        return Child(a[2], a[3]);
    if (mode == QLatin1String("kill") && a.size() == 4)
        return Kill(a[2], a[3]);
    std::fprintf(stderr, "usage: bench_sync raw DIR N | sync URL DIR | child URL DIR | kill URL DIR\n");
    return 2;
}
