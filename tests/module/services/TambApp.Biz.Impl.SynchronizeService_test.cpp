// The synchronization service against taxsim, each test from a fresh
// database. A recording wrapper around the real transport shows which
// requests went out.
#include "TaxRemoteDouble.h"
#include "TaxSimProcess.h"

#include "Tamb.App.h"
#include "Tamb.Data.Persister.h"
#include "Tamb.Data.SessionData.h"
#include "Tamb.Remote.h"
#include "TambApp.Biz.Impl.SynchronizeService.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <unistd.h>

// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

const QString kDjxh = QStringLiteral("10114403000100012345");      // the seeded taxpayer with data
const QString kEmptyDjxh = QStringLiteral("10114403000100099001"); // a seeded taxpayer without any rows

// Builds a local date-time string relative to today's date at call time, e.g. Day(-1, "23:59:59")
// gives yesterday's date followed by " 23:59:59". The seed is written once per suite, so every
// value is relative to the day the suite started.
QString Day(int offset, const char* time) {
    return QDate::currentDate().addDays(offset).toString(QStringLiteral("yyyy-MM-dd ")) + QLatin1String(time);
}

// Turns each progress callback into one string, in call order, so a test can compare the whole
// sequence with a single EXPECT_EQ. A whole-number double formats without decimals, so
// StartProgress(6) records "start:6".
class TRecordingProgress final : public IProgressReceiver {
public:
    void UpdateMessage(const QString& AMessage) override { Calls << QStringLiteral("message:") + AMessage; }
    void StartProgress(double AMaxValue) override { Calls << QStringLiteral("start:%1").arg(AMaxValue); }
    void CompleteProgress() override { Calls << QStringLiteral("complete"); }
    void UpdateProgress(double AWorkCount) override { Calls << QStringLiteral("update:%1").arg(AWorkCount); }
    QStringList Calls;
};

// The demo world with tax items whose validity ends around today.
QString WriteSeed(const QString& dir) {
    QFile in(qEnvironmentVariable("OVRA_SOURCE_DIR") + QStringLiteral("/simulator/seed/world.json"));
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    QJsonObject world = QJsonDocument::fromJson(in.readAll()).object();
    QJsonArray taxpayers = world.value(QStringLiteral("taxpayers")).toArray();
    // The first taxpayer's first tax item is the template: each of the five items below is a copy
    // of it that differs only in its id and its validity end.
    QJsonObject tp = taxpayers[0].toObject();
    const QJsonObject base = tp.value(QStringLiteral("taxItems")).toArray()[0].toObject();
    QJsonArray items;
    // Each pair gives an item id and its validity end. The first test expects OPEN, TOMORROW and
    // ENDOFTODAY to be kept, and TODAYMIDNIGHT and YESTERDAY to be dropped.
    const std::pair<const char*, QString> ends[] = {
        {"OPEN", QStringLiteral("9999-12-31 00:00:00")},
        {"TOMORROW", Day(1, "00:00:00")},
        {"ENDOFTODAY", Day(0, "23:59:59")},
        {"TODAYMIDNIGHT", Day(0, "00:00:00")},
        {"YESTERDAY", Day(-1, "23:59:59")},
    };
    for (const auto& [id, end] : ends) {
        // QJsonObject and QJsonArray hold values, so every edited copy must be put back level by
        // level: items into tp, tp into taxpayers, and taxpayers into world. Without that the file
        // would keep the old data.
        QJsonObject o = base;
        o.insert(QStringLiteral("rdpzuuid"), QLatin1String(id));
        o.insert(QStringLiteral("rdyxqz"), end);
        items.append(o);
    }
    tp.insert(QStringLiteral("taxItems"), items);
    taxpayers[0] = tp;
    // Enough notices for several write batches, one of them sent twice.
    QJsonObject many = taxpayers[2].toObject();
    QJsonArray notices;
    // The loop runs for i = 0..120, which is 121 entries. The last one reuses n = 7, so N007 is
    // sent twice with the same values, and 120 distinct ids remain.
    for (int i = 0; i <= 120; ++i) {
        // Derived fields wrap so every value stays valid. With n = 119 the creation minute is 119
        // % 60 = 59, and the handling day is 119 % 28 + 1 = 8, so the date is 2026/02/08. The
        // width of 3 with '0' fill turns 7 into N007.
        const int n = i == 120 ? 7 : i;
        notices.append(QJsonObject{
            {"tzid", QStringLiteral("N%1").arg(n, 3, 10, QLatin1Char('0'))},
            {"tzzy", QStringLiteral("通知%1").arg(n)},
            {"cjsj", QStringLiteral("2026-01-01 00:%1:00.0").arg(n % 60, 2, 10, QLatin1Char('0'))},
            {"tzfl", "01"},
            {"blqx1", QString::number(n)},
            {"blsj", QStringLiteral("2026/02/%1 08:00").arg(n % 28 + 1, 2, 10, QLatin1Char('0'))}});
    }
    many.insert(QStringLiteral("notices"), notices);
    taxpayers[2] = many;
    world.insert(QStringLiteral("taxpayers"), taxpayers);
    // The file is written into the suite's temporary directory, which must still exist while the
    // simulator runs on it.
    QFile out(dir + QStringLiteral("/world.json"));
    if (!out.open(QIODevice::WriteOnly))
        return QString();
    out.write(QJsonDocument(world).toJson());
    return out.fileName();
}

} // namespace

// The simulator process and its seed directory are static and shared by every test in the suite.
// Each test gets its own temporary directory, double and service object, because gtest builds a
// new fixture for every test.
class SynchronizeServiceTest : public ::testing::Test {
protected:
    // A failed start is only recorded here, not asserted. Each SetUp then checks gStarted and
    // reports gError, so every test fails with the start error instead of running against no
    // simulator.
    static void SetUpTestSuite() {
        gSeedDir = new QTemporaryDir;
        gSim = new TTaxSimProcess;
        gStarted = gSim->Start(gError, WriteSeed(gSeedDir->path()));
    }
    // The simulator is deleted before its seed directory, the reverse of the order in which they
    // were created.
    static void TearDownTestSuite() {
        delete gSim;
        delete gSeedDir;
    }

    // The order matters. The simulator is reset to its seed so earlier tests leave no remote
    // state. FXTS_SWITCH is set to "Y" so risk-warning syncs send requests. The app is then
    // configured on this test's directory, and the default database is dropped so the next
    // Default() works there.
    void SetUp() override {
        ASSERT_TRUE(gStarted) << gError.toStdString();
        ASSERT_TRUE(gSim->Reset());
        gSim->UseAsGateway();
        TApp::GetContext().GetSettings().SetValue(QStringLiteral("FXTS_SWITCH"), QStringLiteral("Y"));
        TApp::Configure(QString(), FDir.path(), QString());
        TDatabase::ResetDefault();
        UseTaxpayer(kDjxh);
        // The real remote service is looked up before the override is installed, so the double
        // wraps the real transport. Done the other way round, a second test would wrap the
        // previous test's double.
        FRemote = std::make_shared<TTaxRemoteDouble>(ServiceLocator::GetService<ITaxRemoteService>());
        ServiceLocator::Override<ITaxRemoteService>(FRemote);
    }
    // Removing the overrides keeps this test's double and its recorded calls away from the next
    // test. The database is released here, before the member FDir and its files are destroyed.
    void TearDown() override {
        ServiceLocator::RemoveOverrides();
        TDatabase::ResetDefault();
    }

    // The djxh goes into the first two fields of the current taxpayer. Syncs that take no taxpayer
    // argument work for this taxpayer, and SetUp sets kDjxh.
    static void UseTaxpayer(const QString& djxh) {
        TApp::GetContext().GetSession().SetCurrentTaxpayer({djxh, djxh, QString(), QString()});
    }
    TPersister& P() { return TDatabase::Default()->Persister(); }
    // Returns the first column of every row as text, in query order, and an empty list when no row
    // matches. In that case .value(0) gives an empty string, which toInt reads as 0.
    QStringList Column(const QString& sql, const QVariantList& args = {}) {
        QStringList out;
        auto ds = P().Query(sql, args);
        for (ds->First(); !ds->Eof(); ds->Next())
            out << ds->Fields(0).AsString();
        return out;
    }
    void Exec(const QString& sql, const QVariantList& args = {}) { P().ExecuteNoneQuery(sql, args); }
    // Request bodies the double recorded for one service id, in the order they were sent. Because
    // the double is new for each test, the count starts at zero in every test.
    QStringList CallsTo(const QString& sid) const { return FRemote->BodiesTo(sid); }
    // The request a throttled operation sends after its minute has passed.
    void RewindThrottle(const QString& key) {
        // The value stored under the key is the earliest time the next request may go out. Saving
        // a time one second in the past lets the next run send at once.
        TPersisterSessionDataUtils::SaveData(key, TDateTime::Now().AddSeconds(-1).ToString(), kDjxh);
    }

    // Inline static members, so one simulator, seed directory and start result are shared across
    // all tests in the suite.
    static inline TTaxSimProcess* gSim = nullptr;
    static inline QTemporaryDir* gSeedDir = nullptr;
    static inline bool gStarted = false;
    static inline QString gError;
    QTemporaryDir FDir;
    std::shared_ptr<TTaxRemoteDouble> FRemote;
    TSynchronizeService FService;
};

// Tests that a sync replaces only the current taxpayer's items. STALE belongs to kDjxh and must
// disappear. OTHERS belongs to kEmptyDjxh and must survive the sync for kDjxh.
TEST_F(SynchronizeServiceTest, TaxItemsReplaceTheTaxpayersItemsKeepingOnlyValidOnes) {
    const QString insert =
        QStringLiteral("INSERT INTO t_taxpayer_tax_items (rdpzuuid, djxh, yxbz) VALUES (:1, :2, 'Y')");
    Exec(insert, {"STALE", kDjxh});
    Exec(insert, {"OTHERS", kEmptyDjxh});
    auto progress = std::make_shared<TRecordingProgress>();

    FService.SyncSfzRdxx(progress);

    // Open-ended, ending tomorrow or at the end of today: kept; ending today
    // at midnight or yesterday: dropped. Another taxpayer's items stay.
    EXPECT_EQ(Column("SELECT rdpzuuid FROM t_taxpayer_tax_items ORDER BY rdpzuuid"),
              QStringList({"ENDOFTODAY", "OPEN", "OTHERS", "TOMORROW"}));
    // The kept rows carry the template item's own fields, copied from the platform's answer, with
    // the current taxpayer's djxh.
    EXPECT_EQ(
        Column("SELECT zsxmdm || '/' || djxh || '/' || lrrq FROM t_taxpayer_tax_items WHERE rdpzuuid='OPEN'"),
        QStringList{"10101/" + kDjxh + "/2019-01-05 09:12:00"});
    // The exact callback sequence is compared: one message, one start, six numbered updates, then
    // complete.
    EXPECT_EQ(progress->Calls, QStringList({"message:同步税费种认定信息", "start:6", "update:1", "update:2",
                                            "update:3", "update:4", "update:5", "update:6", "complete"}));

    // Without a receiver the operation runs just the same.
    EXPECT_NO_THROW(FService.SyncSfzRdxx(nullptr));
}

// Each case pairs a service id with the table that its sync replaces, so the same checks run for
// both services.
TEST_F(SynchronizeServiceTest, ReplacedTablesKeepTheirRowsOnAnEmptyAnswerAndEmptyOnAZeroRowAnswer) {
    struct Case {
        const char* sid;
        const char* table;
        std::function<void(TSynchronizeService&)> sync;
    } cases[] = {
        {"SWZJ.HXZG.SB.CXNSRYSB", "t_ysbqc", [](TSynchronizeService& s) { s.SyncShouldDeclareTaxes(); }},
        {"SWZJ.HXZG.ZS.CXNSRWQJQSFXX", "t_nsrwqjxx", [](TSynchronizeService& s) { s.SyncUnpaidTaxes(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const QString table = QLatin1String(c.table);
        auto count = [&](const QString& djxh) {
            return Column("SELECT COUNT(1) FROM " + table + " WHERE djxh=:1", {djxh}).value(0).toInt();
        };
        // An OLD row goes in for both taxpayers. Only the row of the taxpayer being synced may
        // change, which shows the replacement is limited to one taxpayer.
        Exec("INSERT INTO " + table + " (djxh, zsxmdm) VALUES (:1, 'OLD')", {kDjxh});
        Exec("INSERT INTO " + table + " (djxh, zsxmdm) VALUES (:1, 'OLD')", {kEmptyDjxh});

        UseTaxpayer(kDjxh);
        // The fault is set to hit one request, so the second sync below gets the simulator's
        // normal answer for the same taxpayer.
        ASSERT_TRUE(gSim->Fault({{"serviceId", c.sid}, {"kind", "empty"}, {"times", 1}}));
        c.sync(FService);
        EXPECT_EQ(count(kDjxh), 1) << "an empty answer keeps what is stored";

        // With the normal answer the OLD row is gone and at least one platform row has taken its
        // place.
        c.sync(FService);
        EXPECT_GE(count(kDjxh), 1);
        EXPECT_TRUE(Column("SELECT zsxmdm FROM " + table + " WHERE djxh=:1", {kDjxh}).indexOf("OLD") < 0);

        // For this taxpayer the answer has no rows, unlike the empty answer above. So its OLD row,
        // untouched by the earlier runs for kDjxh, is now removed.
        UseTaxpayer(kEmptyDjxh);
        c.sync(FService);
        EXPECT_EQ(count(kEmptyDjxh), 0) << "an answer without rows empties the table";
    }
    // A child the answer leaves out leaves its property empty (declarations
    // due have no declaration date yet).
    EXPECT_EQ(
        Column("SELECT DISTINCT COALESCE(nssbrq, '') || '/' || sbqx FROM t_ysbqc WHERE djxh=:1 ORDER BY 1",
               {kDjxh}),
        QStringList({"/2026-12-15", "2026-10-20/2026-10-24"}));
}

// A reply that is not a taxML document, or whose bytes are not of its own
// encoding, is refused before anything is written: it is never "no rows",
// and the replaced tables keep what they hold.
TEST_F(SynchronizeServiceTest, ReplacedTablesKeepTheirRowsWhenTheReplyIsNotTaxMl) {
    // Each table gets one KEEP row, and every bad reply must leave it as the only row of kDjxh.
    const struct {
        const char* sid;
        const char* table;
        const char* keyColumn;
        std::function<void(TSynchronizeService&)> sync;
    } syncs[] = {
        {"SWZJ.HXZG.RD.CXSFZRDXX", "t_taxpayer_tax_items", "rdpzuuid",
         [](TSynchronizeService& s) { s.SyncSfzRdxx(nullptr); }},
        {"SWZJ.HXZG.SB.CXNSRYSB", "t_ysbqc", "zsxmdm",
         [](TSynchronizeService& s) { s.SyncShouldDeclareTaxes(); }},
        {"SWZJ.HXZG.ZS.CXNSRWQJQSFXX", "t_nsrwqjxx", "zsxmdm",
         [](TSynchronizeService& s) { s.SyncUnpaidTaxes(); }},
    };
    // Each reply is paired with a text fragment that the thrown message must contain. The last
    // reply is well-formed taxML except for byte 0xFF, which is never valid in UTF-8.
    const struct {
        const char* name;
        QByteArray reply;
        const char* message;
    } replies[] = {
        {"another namespace", "<taxML xmlns=\"urn:other\"><ysbqcGrid/></taxML>", "不是税务报文"},
        {"no namespace", "<taxML><sfzrdxxGrid/><nsrwqjxxGrid/></taxML>", "不是税务报文"},
        {"another root", "<reply xmlns=\"urn:ovra:taxml\"><ret_code>0</ret_code></reply>", "不是税务报文"},
        {"web page",
         "<!DOCTYPE html>\n<html><head><title>登录</title></head><body>请先登录<br></body></html>", "网页"},
        {"bytes not of the encoding",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><taxML xmlns=\"urn:ovra:taxml\"><ret_code>\xFF</ret_code>"
         "</taxML>",
         "编码"},
    };
    for (const auto& s : syncs) {
        const QString table = QLatin1String(s.table);
        Exec(QStringLiteral("INSERT INTO %1 (%2, djxh) VALUES ('KEEP', :1)")
                 .arg(table, QLatin1String(s.keyColumn)),
             {kDjxh});
        for (const auto& r : replies) {
            SCOPED_TRACE(std::string(s.table) + ", " + r.name);
            // The test relies on the double handing back a queued reply for the next request to
            // that service id, so each sync below consumes one of these replies.
            FRemote->Replies[QLatin1String(s.sid)] << r.reply;
            // A sync that returns normally is a failure. An exception of another type is not
            // caught here and also fails the test.
            try {
                s.sync(FService);
                ADD_FAILURE() << "the reply was read";
            } catch (const ETambException& e) {
                EXPECT_TRUE(e.Message().contains(QString::fromUtf8(r.message))) << e.Message().toStdString();
            }
            EXPECT_EQ(
                Column(
                    QStringLiteral("SELECT %1 FROM %2 WHERE djxh=:1").arg(QLatin1String(s.keyColumn), table),
                    {kDjxh}),
                QStringList{"KEEP"});
        }
    }
    // After all fifteen refused replies, no transaction may be left open on the shared database.
    EXPECT_FALSE(P().InTransaction());
}

// Replies are read in the encoding they declare.
TEST_F(SynchronizeServiceTest, RepliesAreReadInTheirDeclaredEncoding) {
    const QByteArray row = "<XXFW00303FxxxVO><fxqbid>%1</fxqbid><xxbt>%2</xxbt></XXFW00303FxxxVO>";
    // QByteArray::replace changes the array in place, so the const template is copied before its
    // placeholders are filled.
    auto reply = [&](const char* encoding, const QByteArray& id, const QByteArray& title) {
        return QByteArray("<?xml version=\"1.0\" encoding=\"") + encoding +
               "\"?><taxML xmlns=\"urn:ovra:taxml\"><XXFW00303FxqbGrid>" +
               QByteArray(row).replace("%1", id).replace("%2", title) + "</XXFW00303FxqbGrid></taxML>";
    };
    const QString sid = QStringLiteral("DZSWJ.ZHGLXT.XXFW.WDXX.QUERYFXQBXX");
    // Two replies are queued and two syncs follow, one reply each. Each title is given as raw
    // bytes and is expected to be stored as the text those bytes form in the encoding the reply
    // declares.
    FRemote->Replies[sid] << reply("GBK", "R1", "\xCB\xB0\xCE\xF1") << reply("ISO-8859-1", "R2", "Caf\xE9");
    FService.SyncRiskMessage();
    FService.SyncRiskMessage();
    EXPECT_EQ(Column("SELECT fxbt FROM t_riskMessage WHERE fxqbid IN ('R1', 'R2') ORDER BY fxqbid"),
              QStringList({QStringLiteral("税务"), QStringLiteral("Café")}));
}

TEST_F(SynchronizeServiceTest, NoticesAndShortMessagesInsertOnlyNewRowsAndWaitAMinuteBetweenRuns) {
    struct Case {
        const char* sid;
        const char* key;
        const char* table;
        const char* idColumn;
        const char* titleColumn;
        const char* dateColumn;
        std::function<void(TSynchronizeService&)> sync;
        // The newest stored date before the first run is this row's 2026-09-01. That is why the
        // first request must carry it as fbrqq.
        const char* storedId;    // a row the platform also sends, stored with another title and an older date
        const char* newestAfter; // the newest stored date once the platform's rows are in
    } cases[] = {
        {"SWZJ.DZSWJ.TZGG.QUERYTZGGXX", "LAST_SYNC_NOTICE_TIME", "t_notices", "tzggid", "tzzy", "fbrq",
         [](TSynchronizeService& s) { s.SyncNotice(); }, "TZ2026120001", "2026-11-15 10:00:00"},
        {"SWZJ.DZSWJ.XXXT.QUERYXX", "LAST_SYNC_SHORT_MSG_TIME", "t_messages", "id", "xxbt", "sendon",
         [](TSynchronizeService& s) { s.SyncShortMessage(); }, "XX202611010001", "2026-11-20 14:30:12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const QString table = QLatin1String(c.table);
        // The stored row is already marked read (ydbz 1) and has a local title, so any change made
        // by the sync would show.
        Exec(QStringLiteral("INSERT INTO %1 (%2, djxh, %3, %4, ydbz) VALUES (:1, :2, '本地标题', '2026-09-01 "
                            "00:00:00', 1)")
                 .arg(table, QLatin1String(c.idColumn), QLatin1String(c.titleColumn),
                      QLatin1String(c.dateColumn)),
             {c.storedId, kDjxh});

        c.sync(FService);
        ASSERT_EQ(CallsTo(c.sid).size(), 1);
        EXPECT_TRUE(CallsTo(c.sid)[0].contains("<djxh>" + kDjxh + "</djxh>"));
        EXPECT_TRUE(CallsTo(c.sid)[0].contains("<fbrqq>2026-09-01 00:00:00</fbrqq>"))
            << CallsTo(c.sid)[0].toStdString();
        // Three rows: the stored one plus the platform's other rows. The platform's copy of the
        // stored id adds no second row.
        EXPECT_EQ(Column("SELECT COUNT(1) FROM " + table + " WHERE djxh=:1", {kDjxh})[0].toInt(), 3);
        EXPECT_EQ(Column(QStringLiteral("SELECT %1 FROM %2 WHERE %3=:1")
                             .arg(QLatin1String(c.titleColumn), table, QLatin1String(c.idColumn)),
                         {c.storedId}),
                  QStringList{"本地标题"})
            << "a stored row is never changed";
        TDateTime next;
        ASSERT_TRUE(TDateTime::TryParse(TPersisterSessionDataUtils::GetValue(c.key, kDjxh), next));
        // The next allowed time must lie about a minute ahead. The 50 to 61 second window leaves
        // room for the time the sync and these checks take.
        EXPECT_GT(next, TDateTime::Now().AddSeconds(50));
        EXPECT_LE(next, TDateTime::Now().AddSeconds(61));

        c.sync(FService);
        EXPECT_EQ(CallsTo(c.sid).size(), 1) << "a second run inside the minute sends nothing";

        // The rewind lets the third run send at once. Its request asks from the newest date now
        // stored, and the count staying at 3 shows nothing was inserted twice.
        RewindThrottle(c.key);
        c.sync(FService);
        ASSERT_EQ(CallsTo(c.sid).size(), 2);
        EXPECT_TRUE(CallsTo(c.sid)[1].contains("<fbrqq>" + QLatin1String(c.newestAfter) + "</fbrqq>"))
            << CallsTo(c.sid)[1].toStdString();
        EXPECT_EQ(Column("SELECT COUNT(1) FROM " + table + " WHERE djxh=:1", {kDjxh})[0].toInt(), 3);
    }
    // New rows are unread; remote dates are read by their first 19
    // characters; a handling period that is no number reads as 0.
    EXPECT_EQ(Column("SELECT ydbz || '/' || sendon FROM t_messages WHERE id='XX202611050002'"),
              QStringList{"0/2026-11-20 14:30:12"});
    // Only the rows the sync inserted are listed, since the stored row keeps its local values.
    EXPECT_EQ(Column("SELECT tzggid || '/' || ydbz || '/' || fbrq || '/' || blqx1 FROM t_notices WHERE "
                     "tzggid<>'TZ2026120001' "
                     "ORDER BY tzggid"),
              QStringList({"TZ2026090003/0/2026-09-20 17:00:00/0", "TZ2026110002/0/2026-11-15 10:00:00/0"}));
}

TEST_F(SynchronizeServiceTest, ManyNoticesAreStoredOnceEachWithTheirOwnValues) {
    // This taxpayer's 121 seeded notices contain N007 twice, so 120 distinct ids and 120 rows show
    // the repeat is stored once.
    UseTaxpayer(kEmptyDjxh);
    FService.SyncNotice();
    EXPECT_EQ(
        Column("SELECT COUNT(DISTINCT tzggid) || '/' || COUNT(1) FROM t_notices WHERE djxh=:1", {kEmptyDjxh}),
        QStringList{"120/120"});
    // The sampled rows cover the start, the middle and the wrap-around of the seed values. For
    // N119 the minute is 59 and the handling date is the 8th. The seed's 2026/02/08 08:00 is
    // stored as 2026-02-08 08:00:00.
    EXPECT_EQ(Column("SELECT tzggid || '|' || tzzy || '|' || fbrq || '|' || blqx1 || '|' || blsj || '|' || "
                     "ydbz FROM t_notices "
                     "WHERE tzggid IN ('N000', 'N049', 'N050', 'N119') ORDER BY tzggid"),
              QStringList({"N000|通知0|2026-01-01 00:00:00|0|2026-02-01 08:00:00|0",
                           "N049|通知49|2026-01-01 00:49:00|49|2026-02-22 08:00:00|0",
                           "N050|通知50|2026-01-01 00:50:00|50|2026-02-23 08:00:00|0",
                           "N119|通知119|2026-01-01 00:59:00|119|2026-02-08 08:00:00|0"}));
}

TEST_F(SynchronizeServiceTest, AFailedRunLeavesTheOldRowsAndTheThrottleAsTheyWere) {
    // A database failure half-way through the writes, and a remote failure
    // before them.
    Exec("INSERT INTO t_notices (tzggid, djxh, tzzy, fbrq, ydbz) VALUES ('KEEP', :1, '旧通知', '2020-01-01 "
         "00:00:00', '0')",
         {kDjxh});
    Exec("INSERT INTO t_taxpayer_tax_items (rdpzuuid, djxh, yxbz) VALUES ('KEEP', :1, 'Y')", {kDjxh});
    // The trigger aborts the insert of one of the platform's notices, so the failure comes in the
    // middle of the writes rather than before them.
    Exec("CREATE TRIGGER fail_notice BEFORE INSERT ON t_notices WHEN NEW.tzggid = 'TZ2026110002' "
         "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    // For the tax items the KEEP row is expected to survive even though a replace removes the
    // taxpayer's rows first. That only holds if the removal is undone together with the failed
    // insert.
    Exec("CREATE TRIGGER fail_item BEFORE INSERT ON t_taxpayer_tax_items WHEN NEW.rdpzuuid = 'TOMORROW' "
         "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");

    EXPECT_THROW(FService.SyncNotice(), ETambException);
    EXPECT_THROW(FService.SyncSfzRdxx(nullptr), ETambException);
    EXPECT_EQ(Column("SELECT tzggid FROM t_notices"), QStringList{"KEEP"});
    EXPECT_EQ(Column("SELECT rdpzuuid FROM t_taxpayer_tax_items"), QStringList{"KEEP"});
    // An empty value means a failed run set no wait time, so the next run is not held back.
    EXPECT_TRUE(TPersisterSessionDataUtils::GetValue("LAST_SYNC_NOTICE_TIME", kDjxh).isEmpty());
    EXPECT_FALSE(P().InTransaction());

    Exec("DROP TRIGGER fail_notice");
    // An HTTP failure on one request means the sync fails before any write.
    ASSERT_TRUE(gSim->Fault({{"serviceId", "SWZJ.DZSWJ.TZGG.QUERYTZGGXX"}, {"kind", "http"}, {"times", 1}}));
    EXPECT_THROW(FService.SyncNotice(), ETambException);
    EXPECT_TRUE(TPersisterSessionDataUtils::GetValue("LAST_SYNC_NOTICE_TIME", kDjxh).isEmpty());

    // The next call is not held back and succeeds.
    FService.SyncNotice();
    // KEEP plus the platform's three notices for kDjxh.
    EXPECT_EQ(Column("SELECT COUNT(1) FROM t_notices")[0].toInt(), 4);
}

// Notices are written while their reply is read: a reply that breaks after
// whole batches of rows writes none of them. A row without some children
// stores empty texts.
TEST_F(SynchronizeServiceTest, ABrokenNoticeReplyWritesNothingEvenAfterWholeBatches) {
    QByteArray head = "<taxML xmlns=\"urn:ovra:taxml\"><TzggGrid>";
    // Row B120 is appended after these 120 complete rows. In the first reply it has byte 0xFF,
    // which is invalid in UTF-8. In the second the reply ends in the middle of an element.
    for (int i = 0; i < 120; ++i)
        head += "<TzggGridlb><tzid>B" + QByteArray::number(i) +
                "</tzid><tzzy>t</tzzy><cjsj>2026-01-01 00:00:00</cjsj></TzggGridlb>";
    const QString sid = QStringLiteral("SWZJ.DZSWJ.TZGG.QUERYTZGGXX");
    FRemote->Replies[sid]
        << head + "<TzggGridlb><tzid>B120</tzid><tzzy>\xFF</tzzy></TzggGridlb></TzggGrid></taxML>"
        << head + "<TzggGridlb><tzid>";
    // The two iterations consume the two queued replies in order.
    for (const char* broken : {"bytes not of the encoding", "cut off"}) {
        SCOPED_TRACE(broken);
        EXPECT_THROW(FService.SyncNotice(), ETambException);
        EXPECT_EQ(Column("SELECT COUNT(1) FROM t_notices WHERE tzggid LIKE 'B%'"), QStringList{"0"});
        EXPECT_TRUE(TPersisterSessionDataUtils::GetValue("LAST_SYNC_NOTICE_TIME", kDjxh).isEmpty());
        EXPECT_FALSE(P().InTransaction());
    }

    FRemote->Replies[sid]
        << "<taxML "
           "xmlns=\"urn:ovra:taxml\"><TzggGrid><TzggGridlb><tzid>B1</tzid></TzggGridlb></TzggGrid></taxML>";
    FService.SyncNotice();
    // The row sent with only its id stores empty texts. quote('') yields two quote characters, so
    // tzzy and tzfl give four quotes in total, and the missing handling period reads as 0.
    EXPECT_EQ(Column("SELECT quote(tzzy) || quote(tzfl) || quote(blqx1) FROM t_notices WHERE tzggid='B1'"),
              QStringList{"''''0"});
}

// The reply is read while earlier rows are written: a write that fails at
// the first row of a long reply ends the reading too, and nothing stays.
TEST_F(SynchronizeServiceTest, AWriteFailureEndsTheReadingOfALongReply) {
    QByteArray reply = "<taxML xmlns=\"urn:ovra:taxml\"><TzggGrid>";
    // Five thousand rows make the reply long enough that reading and writing overlap.
    for (int i = 0; i < 5000; ++i)
        reply += "<TzggGridlb><tzid>L" + QByteArray::number(i) + "</tzid><tzzy>t</tzzy></TzggGridlb>";
    reply += "</TzggGrid></taxML>";
    const QString sid = QStringLiteral("SWZJ.DZSWJ.TZGG.QUERYTZGGXX");
    // The reply is queued twice: once for the failing run and once for the run after the trigger
    // is dropped.
    FRemote->Replies[sid] << reply << reply;
    Exec("CREATE TRIGGER fail_first BEFORE INSERT ON t_notices WHEN NEW.tzggid = 'L0' "
         "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    EXPECT_THROW(FService.SyncNotice(), ETambException);
    EXPECT_EQ(Column("SELECT COUNT(1) FROM t_notices"), QStringList{"0"});
    EXPECT_FALSE(P().InTransaction());

    Exec("DROP TRIGGER fail_first");
    FService.SyncNotice();
    // Once the trigger is gone the same reply stores all 5000 ids.
    EXPECT_EQ(Column("SELECT COUNT(DISTINCT tzggid) FROM t_notices"), QStringList{"5000"});
}

TEST_F(SynchronizeServiceTest, RiskWarningsFollowTheSwitchAndSkipRowsWithoutAnId) {
    // With the switch at "N", no request of any kind goes out.
    TApp::GetContext().GetSettings().SetValue(QStringLiteral("FXTS_SWITCH"), QStringLiteral("N"));
    FService.SyncRiskMessage();
    EXPECT_TRUE(FRemote->Calls.isEmpty());

    TApp::GetContext().GetSettings().SetValue(QStringLiteral("FXTS_SWITCH"), QStringLiteral("Y"));
    // The stored warning has a local title and is marked read; the sync must keep both.
    Exec("INSERT INTO t_riskMessage (fxqbid, djxh, fxbt, ydbz) VALUES ('FX2026110001', :1, '本地', '1')",
         {kDjxh});
    FService.SyncRiskMessage();
    ASSERT_EQ(CallsTo("DZSWJ.ZHGLXT.XXFW.WDXX.QUERYFXQBXX").size(), 1);
    // Exactly these two rows must remain: the stored one unchanged, and one new unread row for the
    // current taxpayer.
    EXPECT_EQ(
        Column(
            "SELECT fxqbid || '/' || fxbt || '/' || ydbz || '/' || djxh FROM t_riskMessage ORDER BY fxqbid"),
        QStringList({"FX2026100002/申报比对异常提示/0/" + kDjxh, "FX2026110001/本地/1/" + kDjxh}));
}

TEST_F(SynchronizeServiceTest, FaqItemsAreOverwrittenAndCoursewaresOnlyAdded) {
    // A stored item marked "Y" is not found by the last-update lookup, which
    // asks for "true": the request carries an empty date.
    Exec("INSERT INTO t_faq_items (uuid, faqtitle, updatedate, available) VALUES ('FAQ0001', '旧标题', "
         "'2030-01-01', 'Y')");
    Exec("INSERT INTO t_coursewares (uuid, kjmc, updatedate) VALUES ('KJ0001', '旧课件', '2020-01-01 "
         "00:00:00.000')");

    FService.SyncFaq();
    FService.SyncCoursewares();

    // The courseware request uses the stored update date cut to its first 19 characters:
    // "2020-01-01 00:00:00.000" becomes "2020-01-01 00:00:00".
    EXPECT_EQ(CallsTo("SWZJ.DZSWJ.XXFW.ZSK.CJWTGLCXWBJK"), QStringList{"<update_date></update_date>"});
    EXPECT_EQ(CallsTo("DZSWJ.XXFW.SWXT.DZKJGL"),
              QStringList{"<update_date>2020-01-01 00:00:00</update_date>"});
    // The stored FAQ item is overwritten with the platform's values.
    EXPECT_EQ(
        Column("SELECT faqtitle || '/' || mbtype || '/' || available FROM t_faq_items WHERE uuid='FAQ0001'"),
        QStringList{"忘记网上办税密码怎么办？/01/Y"});
    EXPECT_EQ(Column("SELECT COUNT(1) FROM t_faq_items")[0].toInt(), 8); // every question of the demo world
    // Coursewares are only added: KJ0001 keeps its old name while KJ0002 is inserted.
    EXPECT_EQ(Column("SELECT kjmc FROM t_coursewares WHERE uuid='KJ0001'"), QStringList{"旧课件"});
    EXPECT_EQ(Column("SELECT category || '/' || type FROM t_coursewares WHERE uuid='KJ0002'").size(), 1);
}

TEST_F(SynchronizeServiceTest, TaxpayerRecordIsRefreshedFromThePlatform) {
    // The id and security_login_id are local values. The check below expects them unchanged while
    // the name and other fields come from the platform.
    Exec("INSERT INTO t_taxpayers (id, djxh, nsrsbh, nsrmc, enabled, security_login_id) "
         "VALUES (:1, :1, '91440300MA5F8Q1K2X', '旧名称', 1, 'yunfan01')",
         {kDjxh});

    FService.SyncTaxpayerBasicData(kDjxh);
    EXPECT_EQ(
        Column(
            "SELECT id || '/' || nsrmc || '/' || zgswskfj_dm || '/' || fddbrxm || '/' || security_login_id "
            "FROM t_taxpayers WHERE djxh=:1",
            {kDjxh}),
        QStringList{kDjxh + "/云帆数码科技有限公司/14403050100/陈远帆/yunfan01"});

    // A taxpayer not kept here is not asked for.
    EXPECT_NO_THROW(FService.SyncTaxpayerBasicData(QStringLiteral("999")));

    // The platform's refusal reaches the caller as a business error.
    Exec("UPDATE t_taxpayers SET nsrmc='旧名称' WHERE djxh=:1", {kDjxh});
    ASSERT_TRUE(gSim->Fault({{"serviceId", "TAXPAYER/FetchTaxpayerById"},
                             {"kind", "business"},
                             {"message", "账户已注销"},
                             {"times", 1}}));
    // Only EBizException is caught here. Its message must be the simulator's text unchanged.
    try {
        FService.SyncTaxpayerBasicData(kDjxh);
        ADD_FAILURE() << "no error";
    } catch (const EBizException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("账户已注销"));
    }
    EXPECT_EQ(Column("SELECT nsrmc FROM t_taxpayers WHERE djxh=:1", {kDjxh}), QStringList{"旧名称"});

    // The registration at the other authority goes to the session.
    Exec("UPDATE t_taxpayers SET ssdabh='44030012345', kzztdjlx_dm='1110', swjg_dm='14403050000' WHERE "
         "djxh=:1",
         {kDjxh});
    // The request body is built from the three stored columns, in this order.
    FService.SyncTaxpayerBasicDataGS();
    EXPECT_EQ(
        CallsTo("DZSWJ.ZHGLXT.ZXBS.QUERYDFJGNSRXX"),
        QStringList{"<ssdabh>44030012345</ssdabh><kzztdjlxDm>1110</kzztdjlxDm><swjgDm>14403050000</swjgDm>"});
    // The answer's values are written to session keys, not to the database.
    ISession& session = TApp::GetContext().GetSession();
    EXPECT_EQ(session.GetValue("NSRXX_DJXH_GS").toString(), QStringLiteral("20114403000100012345"));
    EXPECT_EQ(session.GetValue("NSRXX_ZGSWJGDM_GS").toString(), QStringLiteral("24403050000"));
}

TEST_F(SynchronizeServiceTest, AProcessKilledInTheMiddleOfASyncLeavesThePreviousRows) {
    // These rows must outlive the child's sync, which is killed while its transaction has removed
    // them and started inserting.
    for (const char* id : {"PREV1", "PREV2", "PREV3"})
        Exec("INSERT INTO t_taxpayer_tax_items (rdpzuuid, djxh, yxbz) VALUES (:1, :2, 'Y')", {id, kDjxh});

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child reads this test's database directory and the simulator's address from the
    // environment, since it is a separate process that runs only the SyncKillChild test.
    env.insert(QStringLiteral("OVRA_SYNC_KILL_DIR"), FDir.path());
    env.insert(QStringLiteral("OVRA_SYNC_KILL_URL"), gSim->Url());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SyncKillChild.*")});
    QByteArray out;
    // Output is collected until the child prints its marker. If 60 seconds pass with no new
    // output, the assertion below fails with everything read so far.
    while (!out.contains("IN_TX") && child.waitForReadyRead(60000))
        out += child.readAllStandardOutput();
    ASSERT_TRUE(out.contains("IN_TX")) << out.toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    // The database must be intact and must show the state before the child's transaction.
    EXPECT_EQ(Column("PRAGMA integrity_check"), QStringList{"ok"});
    EXPECT_EQ(Column("SELECT rdpzuuid FROM t_taxpayer_tax_items WHERE djxh=:1 ORDER BY 1", {kDjxh}),
              QStringList({"PREV1", "PREV2", "PREV3"}));
    // The database takes the next sync as usual.
    FService.SyncSfzRdxx(nullptr);
    EXPECT_EQ(Column("SELECT rdpzuuid FROM t_taxpayer_tax_items WHERE djxh=:1 ORDER BY 1", {kDjxh}),
              QStringList({"ENDOFTODAY", "OPEN", "TOMORROW"}));
}

// The child of the test above: it runs only when that test starts this
// executable for it, and stops for good after the second insert of its
// transaction, the old rows already deleted.
TEST(SyncKillChild, StopsInTheMiddleOfItsTransaction) {
    const QString dir = qEnvironmentVariable("OVRA_SYNC_KILL_DIR");
    // Without the variable this is a normal test run, so the test skips itself.
    if (dir.isEmpty())
        GTEST_SKIP() << "run by AProcessKilledInTheMiddleOfASyncLeavesThePreviousRows";
    // The child points at the parent's test directory, so both work on the same database file.
    TApp::Configure(QString(), dir, QString());
    TDatabase::ResetDefault();
    // The gateway address is set directly from the environment, since the child has no simulator
    // object of its own.
    TApp::GetContext().GetSettings().SetValue(QString::fromLatin1(TRemoteSettings::GatewayUrl),
                                              qEnvironmentVariable("OVRA_SYNC_KILL_URL"));
    TApp::GetContext().GetSession().SetCurrentTaxpayer({kDjxh, kDjxh, QString(), QString()});
    int inserts = 0;
    // The observer sees each SQL text before it runs. The count starts after the delete, so at the
    // second insert the transaction holds deletions and one new row.
    TDatabase::Default()->Persister().SetObserver([&](const QString& sql) {
        if (sql.startsWith(QLatin1String("INSERT INTO t_taxpayer_tax_items")) && ++inserts == 2) {
            // stdout is a pipe to the parent, so the marker is flushed; otherwise it could stay in
            // the buffer.
            std::printf("IN_TX\n");
            std::fflush(stdout);
            // pause() returns after any handled signal, so the loop keeps the process waiting with
            // its transaction open until the parent kills it.
            for (;;)
                pause();
        }
    });
    TSynchronizeService().SyncSfzRdxx(nullptr);
    // Reaching this line means the observer never stopped the sync, so the test fails.
    FAIL() << "the sync ran to its end";
}
