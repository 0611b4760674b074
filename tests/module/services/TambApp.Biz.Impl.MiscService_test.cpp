// The miscellaneous service: notices and risk messages against a scripted
// platform; the certificate key against taxsim and the demo soft key;
// practice data and personal income tax records.
#include "ServiceTestSupport.h"
#include "TaxRemoteDouble.h"
#include "TaxSimProcess.h"
#include "TestSupport.h"

#include "Tamb.Corvil.h"
#include "Tamb.Http.h"
#include "Tamb.Log.h"
#include "TambApp.Biz.Impl.MiscService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <httplib.h>

#include <functional>
#include <mutex>
#include <thread>

// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// GetTaxpayerIdByCertSerialNo is expected to return this value for DemoSerial, both from taxsim
// and from the cache.
const QString Yunfan = QStringLiteral("10114403000100012345"); // bound to the demo key 4F5652410001
const QString YunfanNo = QStringLiteral("91440300MA5F8Q1K2X");
const QString Linji = QStringLiteral("10114403000100099001"); // no key bound
const QString DemoSerial = QStringLiteral("4F5652410001");
// The serial that IsCaRevoked sends when TKey::Other is plugged, as the request body check in the
// revocation test shows.
const QString RevokedSerial = QStringLiteral("4F5652410002");
// Expected both when a serial number differs from the bound key's and when the local certificate's
// taxpayer number does not match the taxpayer.
const QString OtherTaxpayersKey =
    QStringLiteral("您插入的优Key不是当前纳税人所绑定的Key不一致,请插入正确的优Key");

// Service ids that the double records calls under. BodiesTo(id) returns what was sent to each.
const QString SidSerial = QStringLiteral("SWZJ.DZSWJ.JSPT.XTKJ.QUERYDJXHBYXLH");
const QString SidCheck = QStringLiteral("SWZJ.DZSWJ.JSPT.XTKJ.LNUSERKEYCHECK");
const QString SidVerify = QStringLiteral("SWZJ.DZSWJ.JSPT.XTKJ.LNUSERKEYVERIFY");
const QString SidPerson = QStringLiteral("SWZJ.GSGL.SB.CXZRRDJXXWBXT");
const QString SidDeclarations = QStringLiteral("SWZJ.GSGL.SB.CXSBQK");

// Wraps a fragment in the taxML root element used for every scripted reply.
QString TaxMl(const QString& AInner) {
    return QStringLiteral("<taxML xmlns=\"urn:ovra:taxml\">") + AInner + QStringLiteral("</taxML>");
}

// Writes one application setting; the key settings below are all written through it.
void Set(const char* AKey, const QString& AValue) {
    TApp::GetContext().GetSettings().SetValue(QString::fromLatin1(AKey), AValue);
}

// The soft key with this certificate and private key; a missing file is an
// unplugged key.
void UseKey(const QString& ACert = QStringLiteral("ukey/token.crt"),
            const QString& AKey = QStringLiteral("ukey/token.key")) {
    // Resets TCorvilTools before the four key settings are rewritten, which lets a single test
    // switch keys from case to case.
    TCorvilTools::Reset();
    Set("CA_KEY_PROVIDER", QStringLiteral("soft"));
    Set("CA_TRUST_FILE", QStringLiteral("ukey/ca.crt"));
    Set("CA_SOFT_CERT_FILE", ACert);
    Set("CA_SOFT_KEY_FILE", AKey);
}

// The keys the tests plug in: the demo key bound to 云帆, the key of
// another taxpayer (revoked), the demo certificate with that other key's
// private key, no key at all, and a certificate without a taxpayer number.
enum class TKey { Demo, Other, Mismatched, Unplugged, WithoutNumber };

// Maps each TKey to certificate and key files. Unplugged names a certificate that the tests treat
// as absent, and WithoutNumber takes its files from outside the ukey folder.
void UseKey(TKey AKey) {
    switch (AKey) {
    case TKey::Demo:
        return UseKey();
    case TKey::Other:
        return UseKey(QStringLiteral("ukey/token2.crt"), QStringLiteral("ukey/token2.key"));
    case TKey::Mismatched:
        return UseKey(QStringLiteral("ukey/token.crt"), QStringLiteral("ukey/token2.key"));
    case TKey::Unplugged:
        return UseKey(QStringLiteral("ukey/none.crt"));
    case TKey::WithoutNumber:
        return UseKey(QStringLiteral("sollent.dll"), QStringLiteral(OVRA_TAXSIM_KEYS_DIR "/sollent.key"));
    }
}

// True if any character lies in U+4E00..U+9FFF. Tests use it to require a Chinese message rather
// than a raw technical error.
bool Chinese(const QString& AText) {
    return std::any_of(AText.begin(), AText.end(),
                       [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

// The message exactly; an expectation ending in '*' asks only for its
// beginning, in Chinese.
void ExpectMessage(const QString& AMessage, const QString& AExpected) {
    // For example, "未检测到优Key*" accepts any Chinese message that starts with 未检测到优Key. A lone "*"
    // chops to an empty prefix, so any message with a Chinese character passes.
    if (AExpected.endsWith(QLatin1Char('*'))) {
        EXPECT_TRUE(AMessage.startsWith(AExpected.chopped(1)) && Chinese(AMessage)) << AMessage.toStdString();
    } else {
        EXPECT_EQ(AMessage, AExpected);
    }
}

// Every line the logs receive while it lives.
class TLogCapture {
public:
    // The mutex guards FLines because the observer and All() may run on different threads. The
    // destructor removes the observer.
    TLogCapture() {
        TLoggerUtils::SetObserver([this](const QString&, const QString& text) {
            std::lock_guard<std::mutex> l(FLock);
            FLines << text;
        });
    }
    ~TLogCapture() { TLoggerUtils::SetObserver(nullptr); }
    QString All() {
        std::lock_guard<std::mutex> l(FLock);
        return FLines.join(QLatin1Char('\n'));
    }

private:
    std::mutex FLock;
    QStringList FLines;
};

// A stand-in for the revocation service on loopback: records what it is
// sent and answers with the reply it is given.
class TRevocationStandIn {
public:
    // Answers every POST path with the current FReply and records each body. bind_to_any_port
    // takes a free loopback port, and the constructor spins until the listener thread runs, so
    // Url() is usable once construction returns.
    TRevocationStandIn() {
        FServer.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> l(FLock);
            FBodies << QString::fromStdString(req.body);
            res.set_content(FReply, "application/json");
        });
        FPort = FServer.bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
        while (!FServer.is_running())
            std::this_thread::yield();
    }
    // stop makes listen_after_bind return, so the join cannot hang.
    ~TRevocationStandIn() {
        FServer.stop();
        FThread.join();
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/ca/revocation").arg(FPort); }
    // Locked because the handler reads FReply on the server thread.
    void Reply(const QByteArray& AReply) {
        std::lock_guard<std::mutex> l(FLock);
        FReply = AReply.toStdString();
    }
    QStringList Bodies() {
        std::lock_guard<std::mutex> l(FLock);
        return FBodies;
    }

private:
    httplib::Server FServer;
    int FPort = 0;
    std::thread FThread;
    std::mutex FLock;
    std::string FReply;
    QStringList FBodies;
};

} // namespace

// ------------------------------------------------------------------ against a scripted platform

class MiscServiceTest : public ServiceTest {
protected:
    // Swaps in the scripted remote double and seeds three risk messages: F1 with ydbz 1, F2 with
    // ydbz 0, and F3 with ydbz 0 under another djxh.
    void SetUp() override {
        ServiceTest::SetUp();
        FRemote = std::make_shared<TTaxRemoteDouble>();
        ServiceLocator::Override<ITaxRemoteService>(FRemote);
        const QString sql = QStringLiteral("INSERT INTO t_riskMessage (fxqbid, djxh, fxbt, fbsj, fxnr, fsr, "
                                           "ydbz) VALUES (:1, :2, :3, :4, :5, :6, :7)");
        for (const QVariantList& row :
             {QVariantList{"F1", Djxh(), "发票风险", "2024-03-01 10:00:00", "请核实进项发票", "稽查局", "1"},
              QVariantList{"F2", Djxh(), "申报风险", "2024-03-02 10:00:00", "逾期未申报", "征管科", "0"},
              QVariantList{"F3", "other", "他人风险", "2024-03-03 10:00:00", "x", "y", "0"}})
            P().ExecuteNoneQuery(sql, row);
    }
    static QString Djxh() { return QStringLiteral("10112101000012345678"); }
    std::shared_ptr<TTaxRemoteDouble> FRemote;
    TMiscService FService;
};

TEST_F(MiscServiceTest, NoticeTypeFillsTheRecordOfTheCurrentTaxpayer) {
    struct Case {
        const char* given;
        const char* id;
        const char* title;
    } cases[] = {
        {"F1", "F1", "发票风险"}, // by id, read or not
        {"", "F2", "申报风险"},   // the first unread one
        {"F3", "", ""},           // another taxpayer's
        {"nope", "", ""},
    };
    // NoticeType always answers an empty string and fills the map. A given id of the current djxh
    // fills the row; an empty id takes F2, the first with ydbz 0; any other id leaves all five
    // keys empty.
    for (const auto& c : cases) {
        THashMap map;
        map.Put(QStringLiteral("fxqbid"), QString::fromLatin1(c.given));
        EXPECT_EQ(FService.NoticeType(map), QString());
        EXPECT_EQ(map.GetString(QStringLiteral("fxqbid")), QString::fromLatin1(c.id)) << c.given;
        EXPECT_EQ(map.GetString(QStringLiteral("fxbt")), QString::fromUtf8(c.title)) << c.given;
        // The same five keys, in this order, even when nothing matched.
        EXPECT_EQ(map.Keys(), (QStringList{"fxqbid", "fxbt", "fbsj", "fxnr", "fsr"}));
    }
    // Once every row is marked read, an empty id finds nothing.
    P().ExecuteNoneQuery(QStringLiteral("UPDATE t_riskMessage SET ydbz='1'"));
    THashMap none;
    FService.NoticeType(none);
    EXPECT_EQ(none.GetString(QStringLiteral("fxqbid")), QString());
    EXPECT_EQ(none.GetString(QStringLiteral("fsr")), QString());
}

TEST_F(MiscServiceTest, ReadFlagsAreSetOnlyForTheTaxpayersRow) {
    P().ExecuteNoneQuery(
        QStringLiteral("INSERT INTO t_notices (tzggid, djxh, tzzy, ydbz) VALUES ('N1', :1, 't', '0')"),
        QVariant(Djxh()));
    P().ExecuteNoneQuery(
        QStringLiteral("INSERT INTO t_notices (tzggid, djxh, tzzy, ydbz) VALUES ('N1', 'other', 't', '0')"));
    // Two N1 rows with different djxh exist, and only the one given is flagged.
    FService.readNotice(QStringLiteral("N1"), Djxh());
    FService.readRiskMessage(QStringLiteral("F2"), Djxh());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(1) FROM t_notices WHERE ydbz='1'")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(1) FROM t_notices WHERE djxh='other' AND ydbz='0'")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(1) FROM t_riskMessage WHERE fxqbid='F2' AND ydbz='1'")), 1);
}

TEST_F(MiscServiceTest, SendNoticeDataReportsAndRemovesOnKind02EvenWhenTheCallFails) {
    // Kind 03 posts the id with ywxtDm 01 and kzlxDm 03, answers risk_success and keeps the local
    // row.
    EXPECT_EQ(FService.SendNoticeData(QStringLiteral("03"), QStringLiteral("F1")),
              QStringLiteral("risk_success"));
    ASSERT_EQ(FRemote->Calls.size(), 1);
    EXPECT_EQ(FRemote->Calls[0].first, QStringLiteral("DZSWJ.ZHGLXT.XXFW.WDXX.SAVEFXQBXX"));
    EXPECT_EQ(FRemote->Calls[0].second,
              QStringLiteral("<fxqbid>F1</fxqbid><ywxtDm>01</ywxtDm><ywhjDm></ywhjDm><kzlxDm>03</kzlxDm>"));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(1) FROM t_riskMessage WHERE fxqbid='F1'")), 1);

    // With kind 02 the failure message is returned, yet F1 is still deleted locally while F3
    // stays.
    FRemote->FailMessage = QStringLiteral("网络连接失败");
    EXPECT_EQ(FService.SendNoticeData(QStringLiteral("02"), QStringLiteral("F1")),
              QStringLiteral("网络连接失败"));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(1) FROM t_riskMessage WHERE fxqbid='F1'")), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(1) FROM t_riskMessage WHERE fxqbid='F3'")), 1);
}

TEST_F(MiscServiceTest, SendNoticeDataDoesNotTakeAWebPageForTheReply) {
    // An HTML page as the reply is reported as a web page (网页) rather than parsed.
    FRemote->Replies[QStringLiteral("DZSWJ.ZHGLXT.XXFW.WDXX.SAVEFXQBXX")]
        << QByteArray("<!DOCTYPE html><html><body>维护中</body></html>");
    EXPECT_TRUE(
        FService.SendNoticeData(QStringLiteral("03"), QStringLiteral("F1")).contains(QStringLiteral("网页")));
}

TEST_F(MiscServiceTest, GetTaxpayerIdByNoFindsTheLocalTaxpayer) {
    P().ExecuteNoneQuery(
        QStringLiteral("INSERT OR REPLACE INTO t_taxpayers (id, djxh, nsrsbh) VALUES (:1, :1, :2)"),
        QVariantList{Yunfan, YunfanNo});
    QString error = QStringLiteral("stale");
    EXPECT_EQ(FService.GetTaxpayerIdByNo(YunfanNo, error), Yunfan);
    EXPECT_EQ(error, QString());
    // Text shaped like an SQL condition matches no row and is not an error.
    EXPECT_EQ(FService.GetTaxpayerIdByNo(QStringLiteral("' OR ''='"), error), QString());
    EXPECT_EQ(error, QString());

    // Renaming the table makes the lookup fail. The id is then empty and the error carries its
    // fixed prefix.
    P().ExecuteNoneQuery(QStringLiteral("ALTER TABLE t_taxpayers RENAME TO t_taxpayers_away"));
    EXPECT_EQ(FService.GetTaxpayerIdByNo(YunfanNo, error), QString());
    EXPECT_TRUE(error.startsWith(QStringLiteral("查询登记序号失败,"))) << error.toStdString();
}

// ------------------------------------------------------------------ practice data

class TrialDataTest : public MiscServiceTest {
protected:
    // Every table practice data live in, in the order they are emptied.
    static QStringList Tables() {
        // 6 named tables, 26 source tables and 10 more, 42 in all. Their order is the delete order
        // that the test compares against.
        QStringList t{"t_notices",
                      "t_tax_declare_duty_infos",
                      "t_tax_declare_infos",
                      "t_tax_declare_payment_vouchers",
                      "xt_persister_session_data",
                      "t_tax_tripartite_agreements"};
        for (const char* s :
             {"bdcjbxx",    "bdcxmdjbgdjmx", "cbqkxx",     "cjjzsymx", "clqkxx",       "czjzsymx",
              "dczwxx",     "dwjzxx",        "fbgcqk",     "fwsyxx",   "grsds_jmssx",  "grsds_kjgrsdsbgb",
              "grsds_ssxd", "jsqxmxx",       "jzghxkz",    "jzygcxm",  "sgxkzxx",      "syjfbfqk",
              "tdsyxx",     "tdsyysxx",      "tdxx_jzbdc", "thjjfgqk", "wcjyhdssglzm", "xsxkz",
              "ydghxx",     "ysjmxx"})
            t << QStringLiteral("t_tax_declare_source_") + QLatin1String(s);
        t << "t_tax_declare_tydkdjmx_infos"
          << "t_tax_declare_unpaid_infos"
          << "t_tax_declare_vehicle_ship_dkdszy"
          << "t_tax_declare_vehicle_ship_infos"
          << "t_tax_declare_vehicle_ship_nsrjbxx"
          << "t_tax_declare_vehicle_ship_yhjszy"
          << "t_tax_declare_wtdz_mxxx"
          << "t_tax_declare_wtdz_nsrjbxx"
          << "t_tax_declare_wtdz_swsxzy"
          << "t_tax_declare_wtdz_yhzszy";
        return t;
    }
    // One row per table. t_notices and the session table have their own columns, and every other
    // table shares the id, djxh, data shape.
    void SetUp() override {
        MiscServiceTest::SetUp();
        for (const QString& table : Tables()) {
            if (table == QLatin1String("t_notices"))
                P().ExecuteNoneQuery(QStringLiteral("INSERT INTO t_notices (tzggid, djxh) VALUES ('N1', :1)"),
                                     Djxh());
            else if (table == QLatin1String("xt_persister_session_data"))
                P().ExecuteNoneQuery(
                    QStringLiteral("INSERT INTO xt_persister_session_data (scope, data_key, data_value) "
                                   "VALUES (:1, 'PRACTICE', 'x')"),
                    Djxh());
            else
                P().ExecuteNoneQuery(QStringLiteral("INSERT INTO ") + table +
                                         QStringLiteral(" (id, djxh, data) VALUES ('1', :1, '{}')"),
                                     Djxh());
        }
    }
    // A null value leaves no IS_TRIAL_MODE row at all, while an empty string stores an empty val.
    // The first test uses both.
    void TrialMode(const QString& AValue) {
        P().ExecuteNoneQuery(QStringLiteral("DELETE FROM xt_helper_data WHERE id='IS_TRIAL_MODE'"));
        if (!AValue.isNull())
            P().ExecuteNoneQuery(
                QStringLiteral("INSERT INTO xt_helper_data (id, val) VALUES ('IS_TRIAL_MODE', :1)"), AValue);
    }
    QString Mode() {
        return P()
            .Query(QStringLiteral("SELECT val FROM xt_helper_data WHERE id='IS_TRIAL_MODE'"))
            ->Fields(0)
            .AsString();
    }
    // Tables of the list that still hold rows.
    QStringList Filled() {
        QStringList out;
        for (const QString& table : Tables())
            if (Count(QStringLiteral("SELECT COUNT(1) FROM ") + table) > 0)
                out << table;
        return out;
    }
};

TEST_F(TrialDataTest, OnlyPracticeDataAreClearedEveryTableInOrder) {
    // No row, N, lower-case y and empty: none counts as practice mode. The call still answers 300,
    // yet every table keeps its row.
    for (const QString& mode : {QString(), QStringLiteral("N"), QStringLiteral("y"), QStringLiteral("")}) {
        TrialMode(mode);
        QString error = QStringLiteral("stale");
        EXPECT_EQ(FService.CleanTrialBusinessData(error), 300) << mode.toStdString();
        EXPECT_EQ(error, QString());
        EXPECT_EQ(Filled(), Tables()) << "nothing is deleted outside practice mode: " << mode.toStdString();
    }

    TrialMode(QStringLiteral("Y"));
    QStringList deletes;
    // Collects each DELETE statement; mid(12) strips "DELETE FROM " and leaves the table name.
    P().SetObserver([&](const QString& sql) {
        if (sql.startsWith(QLatin1String("DELETE FROM ")))
            deletes << sql.mid(12);
    });
    QString error;
    EXPECT_EQ(FService.CleanTrialBusinessData(error), 300);
    P().SetObserver(nullptr);
    EXPECT_EQ(error, QString());
    // One delete per table in exactly the Tables() order, after which the mode is set back to N.
    EXPECT_EQ(deletes, Tables());
    EXPECT_EQ(Filled(), QStringList());
    EXPECT_EQ(Mode(), QStringLiteral("N"));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(1) FROM t_riskMessage")), 3) << "other tables are kept";
}

TEST_F(TrialDataTest, OneFailingDeleteRollsBackEveryTable) {
    TrialMode(QStringLiteral("Y"));
    // The last table refuses, after all others have been emptied.
    P().ExecuteNoneQuery(QStringLiteral("CREATE TRIGGER keep_row BEFORE DELETE ON t_tax_declare_wtdz_yhzszy "
                                        "BEGIN SELECT RAISE(ABORT, 'row is locked'); END"));
    TLogCapture log;
    QString error;
    // 999 signals the failure. The error is also logged, every table keeps its row, the mode stays
    // Y and no transaction is left open, so all earlier deletes were rolled back.
    EXPECT_EQ(FService.CleanTrialBusinessData(error), 999);
    EXPECT_TRUE(error.startsWith(QStringLiteral("清理练习数据失败,"))) << error.toStdString();
    EXPECT_TRUE(log.All().contains(error));
    EXPECT_EQ(Filled(), Tables());
    EXPECT_EQ(Mode(), QStringLiteral("Y"));
    EXPECT_FALSE(P().InTransaction());
}

// ------------------------------------------------------------------ personal income tax, scripted

TEST_F(MiscServiceTest, PersonalIncomeTaxPeriodIsTheYearUpToTheMonthBeforeTheDeclaration) {
    // The person query yields djxh P1, which the declarations query must then use.
    FRemote->Replies[SidPerson] << TaxMl(
        QStringLiteral("<zrrxxgrid><zrrxxlb><djxh>P1</djxh></zrrxxlb></zrrxxgrid>"));
    // The period runs from 1 January of the declaration year to the end of the month before it.
    // For example, 2026-02-01 08:00:00 gives 2026-01-01 to 2026-01-31 with the time ignored, and
    // January gives the whole previous year.
    const struct {
        const char* date;
        const char* from;
        const char* to;
    } cases[] = {
        {"2026-01-05", "2025-01-01", "2025-12-31"}, // January: the whole year before
        {"2025-12-31 23:59:59.0", "2025-01-01", "2025-11-30"},
        {"2024-03-15", "2024-01-01", "2024-02-29"}, // a leap year's February
        {"2026-02-01 08:00:00", "2026-01-01", "2026-01-31"},
        {"", "2020-02-02", "2020-03-03"}, // no date: the period asked for
    };
    QString rows;
    // Each date is used both as yzpzxh and as sbrq1, so the rows come back in case order.
    for (const auto& c : cases)
        rows += QStringLiteral("<sbqkxxmx><yzpzxh>%1</yzpzxh><sbrq1>%1</sbrq1></sbqkxxmx>")
                    .arg(QLatin1String(c.date));
    FRemote->Replies[SidDeclarations]
        << TaxMl(QStringLiteral("<sbqkxx>") + rows + QStringLiteral("</sbqkxx>"));

    // ZJZLDM is sent as the number 201 and must come back as the string "201".
    const QString json = FService.GetPersonalIncomeTax(
        QString(),
        QStringLiteral(R"({"XM":"王五","ZJHM":"1","ZJZLDM":201,"DJRQQ":"2020-02-02","DJRQZ":"2020-03-03"})"));
    const QJsonArray out = QJsonDocument::fromJson(json.toUtf8()).array();
    ASSERT_EQ(out.size(), int(std::size(cases))) << json.toStdString();
    for (int i = 0; i < out.size(); ++i) {
        const QJsonObject o = out[i].toObject();
        EXPECT_EQ(o.value("SSQJQ_1").toString(), QLatin1String(cases[i].from)) << cases[i].date;
        EXPECT_EQ(o.value("SSQJZ_1").toString(), QLatin1String(cases[i].to)) << cases[i].date;
        EXPECT_EQ(o.value("TZFZJZLHM").toString(), QStringLiteral("201")) << "a number sent as a number";
    }
    // One declarations request, carrying P1 from the person reply and the DJRQQ/DJRQZ range.
    EXPECT_EQ(FRemote->BodiesTo(SidDeclarations),
              QStringList{"<djxh>P1</djxh><sbrqq>2020-02-02</sbrqq><sbrqz>2020-03-03</sbrqz>"});
}

TEST_F(MiscServiceTest, PersonalIncomeTaxFailuresAreAnsweredWithTheirMessage) {
    // A name with a quote and markup characters, to check how it is escaped in the request body.
    const QString conditions = QStringLiteral(R"({"XM":"O'Neil <&>","ZJHM":"1","ZJZLDM":"201"})");
    const struct {
        const char* what;
        QString conditions;
        QString personReply;
        QString declarationsReply;
        const char* message;
    } cases[] = {
        {"conditions that are not an object", QStringLiteral("[1]"), {}, {}, "查询条件格式不正确"},
        {"conditions that are not JSON", QStringLiteral("XM=1"), {}, {}, "查询条件格式不正确"},
        {"a web page", conditions, QStringLiteral("<html><body>维护中</body></html>"), {}, "网页"},
        {"a broken document", conditions, QStringLiteral("<taxML xmlns=\"urn:ovra:taxml\"><zrr"), {}, "格式"},
        {"a declaration date that is no date", conditions,
         TaxMl(QStringLiteral("<zrrxxgrid><zrrxxlb><djxh>P1</djxh></zrrxxlb></zrrxxgrid>")),
         TaxMl(QStringLiteral("<sbqkxx><sbqkxxmx><sbrq1>2026-13-45</sbrq1></sbqkxxmx></sbqkxx>")),
         "2026-13-45"},
    };
    // Replies are cleared per case so no scripted answer carries over.
    for (const auto& c : cases) {
        FRemote->Replies.clear();
        if (!c.personReply.isNull())
            FRemote->Replies[SidPerson] << c.personReply;
        if (!c.declarationsReply.isNull())
            FRemote->Replies[SidDeclarations] << c.declarationsReply;
        const QString out = FService.GetPersonalIncomeTax(QString(), c.conditions);
        // Each failure must contain its fragment and read as Chinese, not as a raw exception text.
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.message)) && Chinese(out))
            << c.what << ": " << out.toStdString();
    }
    FRemote->Replies.clear();
    // A transport failure comes back as its message alone.
    FRemote->FailMessage = QStringLiteral("网络通讯失败");
    EXPECT_EQ(FService.GetPersonalIncomeTax(QString(), conditions), QStringLiteral("网络通讯失败"));
    // The name reaches the platform as text.
    EXPECT_EQ(
        FRemote->BodiesTo(SidPerson).last(),
        QStringLiteral("<djxh></djxh><zjzlDm>201</zjzlDm><zjhm>1</zjhm><xm>O&apos;Neil &lt;&amp;&gt;</xm>"
                       "<nsrsbh></nsrsbh>"));
}

// ------------------------------------------------------------------ against taxsim and the demo key

class MiscServiceTaxSim : public ServiceTest {
protected:
    // One taxsim process serves the whole suite. A start failure is kept in gError and reported by
    // each SetUp.
    static void SetUpTestSuite() {
        gSim = new TTaxSimProcess;
        gStarted = gSim->Start(gError);
    }
    static void TearDownTestSuite() {
        delete gSim;
        gSim = nullptr;
    }
    // Resets taxsim state and faults and routes calls through it. The double wraps the real remote
    // service, so calls are recorded and scripted replies take precedence.
    void SetUp() override {
        ServiceTest::SetUp();
        ASSERT_TRUE(gStarted) << gError.toStdString();
        ASSERT_TRUE(gSim->Reset() && gSim->ClearFaults());
        gSim->UseAsGateway();
        Set(TRemoteSettings::Timeout, QStringLiteral("30"));
        Set(TRemoteSettings::TlsTrustFile, QString());
        UseKey();
        FRemote = std::make_shared<TTaxRemoteDouble>(ServiceLocator::GetService<ITaxRemoteService>());
        ServiceLocator::Override<ITaxRemoteService>(FRemote);
        TApp::GetContext().GetSession().SetValue(QStringLiteral("PRODUCTION_MODE"), QString());
    }
    // Restores the production mode and the demo key, which the tests change.
    void TearDown() override {
        TApp::GetContext().GetSession().SetValue(QStringLiteral("PRODUCTION_MODE"), QString());
        UseKey();
        ServiceTest::TearDown();
    }
    int CachedKeys() { return Count(QStringLiteral("SELECT COUNT(1) FROM t_taxpayer_ca")); }
    void Taxpayer(const QString& ADjxh, const QString& ANsrsbh) {
        P().ExecuteNoneQuery(
            QStringLiteral("INSERT OR REPLACE INTO t_taxpayers (id, djxh, nsrsbh) VALUES (:1, :1, :2)"),
            QVariantList{ADjxh, ANsrsbh});
    }
    // Platform failures each test meets: an error status, a dropped
    // connection, a broken document and a platform that does not answer in time.
    void Fail(const QString& ASid, const char* AKind) {
        const bool late = QLatin1String(AKind) == QLatin1String("delay");
        if (late)
            Set(TRemoteSettings::Timeout, QStringLiteral("1"));
        ASSERT_TRUE(gSim->Fault(
            QJsonObject{{"serviceId", ASid}, {"kind", AKind}, {"ms", late ? 3000 : 0}, {"times", 1}}));
    }

    static inline TTaxSimProcess* gSim = nullptr;
    static inline bool gStarted = false;
    static inline QString gError;
    std::shared_ptr<TTaxRemoteDouble> FRemote;
    TMiscService FService;
};

TEST_F(MiscServiceTaxSim, SerialNumberIsAskedOnceThenAnsweredFromTheCache) {
    // A cached serial number is answered from t_taxpayer_ca with no remote call.
    P().ExecuteNoneQuery(
        QStringLiteral("INSERT INTO t_taxpayer_ca (ca_serial_no, taxpayer_id) VALUES ('CACHED', '42')"));
    QString error = QStringLiteral("stale");
    EXPECT_EQ(FService.GetTaxpayerIdByCertSerialNo(QStringLiteral("CACHED"), error), QStringLiteral("42"));
    EXPECT_EQ(error, QString());
    EXPECT_TRUE(FRemote->Calls.isEmpty()) << "a cached serial number needs no remote call";

    // The first demo lookup asks taxsim and the second uses the cache, so one body is sent and one
    // row cached.
    EXPECT_EQ(FService.GetTaxpayerIdByCertSerialNo(DemoSerial, error), Yunfan);
    EXPECT_EQ(error, QString());
    EXPECT_EQ(FService.GetTaxpayerIdByCertSerialNo(DemoSerial, error), Yunfan);
    EXPECT_EQ(FRemote->BodiesTo(SidSerial), QStringList{"<xlh>4F5652410001</xlh>"});
    EXPECT_EQ(
        Count(QStringLiteral("SELECT COUNT(1) FROM t_taxpayer_ca WHERE ca_serial_no=:1 AND taxpayer_id=:2"),
              {DemoSerial, Yunfan}),
        1);
}

TEST_F(MiscServiceTaxSim, SerialNumberFailuresCacheNothing) {
    const QString unbound = QStringLiteral("优Key未绑定纳税人或者插入的是无效的优Key");
    const QString unknown = QStringLiteral("插入的优Key设备不正确,证书未绑定纳税人");
    const struct {
        const char* what;
        const char* fault;
        QString scripted;
        QString serial;
        QString message;
    } cases[] = {
        {"a key the platform does not know", nullptr, QString(), QStringLiteral("0BAD"), unknown},
        {"an error status", "http", QString(), DemoSerial, unbound},
        {"a broken reply", "malformed", QString(), DemoSerial, unbound},
        {"a platform that does not answer in time", "delay", QString(), DemoSerial, unbound},
        {"success without a registration number", nullptr,
         TaxMl(QStringLiteral("<ret_code>0</ret_code><ret_msg/><djxh/>")), DemoSerial, unbound},
        {"a value that is markup", nullptr, QString(), QStringLiteral("<x>&"), unknown},
    };
    // Each case restores the timeout that a delay fault lowered. No case may cache a row, and
    // fault cases must also log the prefixed failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fault)
            Fail(SidSerial, c.fault);
        if (!c.scripted.isNull())
            FRemote->Replies[SidSerial] << c.scripted;
        TLogCapture log;
        QString error;
        EXPECT_EQ(FService.GetTaxpayerIdByCertSerialNo(c.serial, error), QString());
        EXPECT_EQ(error, c.message);
        if (c.fault) {
            EXPECT_TRUE(log.All().contains(QStringLiteral("通过证书序列号获取登记序号失败,")))
                << log.All().toStdString();
        }
        EXPECT_EQ(CachedKeys(), 0);
        Set(TRemoteSettings::Timeout, QStringLiteral("30"));
    }
    // The markup serial reaches the platform escaped.
    EXPECT_EQ(FRemote->BodiesTo(SidSerial).last(), QStringLiteral("<xlh>&lt;x&gt;&amp;</xlh>"));
}

TEST_F(MiscServiceTaxSim, ChallengeIsAnsweredOnlyByTheKeyBoundToTheTaxpayer) {
    // A challenge taxsim really issued, with another random text beside it.
    const QString issued =
        QString::fromUtf8(FRemote->CallServiceBytes(SidCheck, "<djxh>" + Yunfan + "</djxh>", false));
    const QString strRnd =
        issued.section(QStringLiteral("<strRnd>"), 1).section(QStringLiteral("</strRnd>"), 0, 0);
    ASSERT_FALSE(strRnd.isEmpty()) << issued.toStdString();
    QString otherRnd = issued;
    otherRnd.replace(QStringLiteral("<strRnd>") + strRnd, QStringLiteral("<strRnd>0") + strRnd);

    // reply and fail return deferred actions, so the scripting happens after the loop clears Calls
    // and Replies.
    auto reply = [this](const QString& ASid, const QString& AReply) {
        return [=, this] { FRemote->Replies[ASid] << AReply; };
    };
    auto fail = [this](const char* AKind) { return [=, this] { Fail(SidCheck, AKind); }; };
    const struct {
        const char* what;
        TKey key;
        QString serial, djxh;
        std::function<void()> arrange;
        QString message;
        bool verified; // the platform was asked to verify a signature
    } cases[] = {
        {"the bound key", TKey::Demo, DemoSerial, Yunfan, nullptr, QString(), true},
        {"another serial number than the bound key's", TKey::Demo, RevokedSerial, Yunfan, nullptr,
         OtherTaxpayersKey, false},
        {"a taxpayer without a key", TKey::Demo, DemoSerial, Linji, nullptr,
         QStringLiteral("您插入的优Key设备不正确,纳税人未绑定优Key"), false},
        {"another taxpayer's key", TKey::Other, DemoSerial, Yunfan, nullptr,
         QStringLiteral("优Key解密失败：数据不是为本优Key的证书加密的"), false},
        {"a private key that is not the certificate's", TKey::Mismatched, DemoSerial, Yunfan, nullptr,
         QStringLiteral("优Key私钥与证书不匹配"), false},
        {"an unplugged key", TKey::Unplugged, DemoSerial, Yunfan, nullptr, QStringLiteral("未检测到优Key*"),
         false},
        {"a challenge whose text differs from what it encrypts", TKey::Demo, DemoSerial, Yunfan,
         reply(SidCheck, otherRnd), QStringLiteral("您插入的优Key设备不正确"), false},
        {"a signature the platform refuses", TKey::Demo, DemoSerial, Yunfan,
         reply(SidVerify, TaxMl(QStringLiteral("<value>FALSE</value>"))),
         QStringLiteral("CA校验不通过，请确认是否插入了正确的优Key设备"), true},
        {"a platform that accepts in capitals", TKey::Demo, DemoSerial, Yunfan,
         reply(SidVerify, TaxMl(QStringLiteral("<value>TRUE</value>"))), QString(), true},
        {"a platform that does not answer in time", TKey::Demo, DemoSerial, Yunfan, fail("delay"),
         QStringLiteral("*"), false},
        {"a broken reply", TKey::Demo, DemoSerial, Yunfan, fail("malformed"), QStringLiteral("*"), false},
    };
    // Calls and replies are cleared so BodiesTo(SidVerify) counts only this case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UseKey(c.key);
        FRemote->Calls.clear();
        FRemote->Replies.clear();
        if (c.arrange)
            c.arrange();
        // A verify request is sent only once the local key has answered the challenge, which is
        // why a refused or capitalised answer still counts as verified.
        ExpectMessage(FService.VerifyCA(c.serial, c.djxh), c.message);
        EXPECT_EQ(FRemote->BodiesTo(SidVerify).size(), c.verified ? 1 : 0);
        Set(TRemoteSettings::Timeout, QStringLiteral("30"));
    }
}

TEST_F(MiscServiceTaxSim, LocalKeyCheckComparesTheCertificatesTaxpayerNumber) {
    const QString beichen = QStringLiteral("10112101000012345678");
    const QString beichenNo = QStringLiteral("91210100MA0XK7QW3R");
    Taxpayer(Yunfan, YunfanNo);
    Taxpayer(beichen, beichenNo);
    // Each message applies to both VerifyCA(djxh) and VerifyCAByTaxpayerNo. A certificate without
    // a taxpayer number passes for any taxpayer.
    const struct {
        const char* what;
        TKey key;
        const char* trust;
        QString djxh, nsrsbh;
        QString message; // of both checks
    } cases[] = {
        {"the taxpayer's key", TKey::Demo, nullptr, Yunfan, YunfanNo, QString()},
        {"another taxpayer's key", TKey::Demo, nullptr, beichen, beichenNo, OtherTaxpayersKey},
        {"a taxpayer not stored here", TKey::Demo, nullptr, QStringLiteral("nobody"), QString(),
         OtherTaxpayersKey},
        {"a certificate without a taxpayer number", TKey::WithoutNumber, "", QStringLiteral("nobody"),
         QStringLiteral("anything"), QString()},
        {"an unplugged key", TKey::Unplugged, nullptr, Yunfan, YunfanNo, QStringLiteral("未检测到优Key*")},
        {"a key of an untrusted issuer", TKey::Demo, "sollent.dll", Yunfan, YunfanNo,
         QStringLiteral("优Key证书不是受信任的证书机构签发的*")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UseKey(c.key);
        // Applied after UseKey, because UseKey rewrites CA_TRUST_FILE.
        if (c.trust)
            Set("CA_TRUST_FILE", QString::fromLatin1(c.trust));
        ExpectMessage(FService.VerifyCA(c.djxh), c.message);
        ExpectMessage(FService.VerifyCAByTaxpayerNo(c.nsrsbh), c.message);
    }
}

TEST_F(MiscServiceTaxSim, RevocationIsAskedOnlyInProductionAndTheRevokedDemoKeyIsReported) {
    TRevocationStandIn standIn;
    Set("CA_SUPPORT_URL", standIn.Url());
    // Empty, lower-case prod, PRODUCTION and TEST are all outside production, so IsCaRevoked
    // answers false with no request.
    for (const char* mode : {"", "prod", "PRODUCTION", "TEST"}) {
        TApp::GetContext().GetSession().SetValue(QStringLiteral("PRODUCTION_MODE"),
                                                 QString::fromLatin1(mode));
        QString error = QStringLiteral("stale");
        EXPECT_FALSE(FService.IsCaRevoked(error)) << mode;
        EXPECT_EQ(error, QString()) << mode;
    }
    EXPECT_TRUE(standIn.Bodies().isEmpty()) << "outside production nothing is asked";

    // The real service over TLS, with the installation's credentials.
    TTaxSimProcess tlsSim;
    QString started;
    ASSERT_TRUE(tlsSim.Start(started, QString(), true)) << started.toStdString();
    Set(TRemoteSettings::TlsTrustFile, QStringLiteral("sollent.dll"));
    Set("CA_SUPPORT_URL", tlsSim.TlsRevocationUrl());
    TApp::GetContext().GetSession().SetValue(QStringLiteral("PRODUCTION_MODE"), QStringLiteral("PROD"));
    // With PROD set, the demo key is reported as not revoked and the other key as revoked, both
    // without error.
    for (const auto& [key, revoked] : {std::pair{TKey::Demo, false}, std::pair{TKey::Other, true}}) {
        UseKey(key);
        QString error;
        EXPECT_EQ(FService.IsCaRevoked(error), revoked);
        EXPECT_EQ(error, QString());
    }

    // No key: nothing to ask about.
    Set("CA_SUPPORT_URL", standIn.Url());
    UseKey(TKey::Unplugged);
    QString error;
    EXPECT_FALSE(FService.IsCaRevoked(error));
    EXPECT_EQ(error, QStringLiteral("请插入CA优Key设备"));
    EXPECT_TRUE(standIn.Bodies().isEmpty());
}

TEST_F(MiscServiceTaxSim, RevocationAnswersThatCannotBeTrustedAreNoAnswer) {
    // A genuine answer of the service for the revoked demo key.
    THttpClient http;
    http.SetPassPhrase(QStringLiteral("8pqtt5mm^K2771"));
    http.SetKeyFile(TestSupport::RootDir() + QStringLiteral("/halvern.dll"));
    http.SetCertFile(TestSupport::RootDir() + QStringLiteral("/dremmick.dll"));
    const QJsonObject genuine = http.PostJSON(
        gSim->RevocationUrl(), QStringLiteral("{\"sid\":1,\"data\":{\"sn\":\"4F5652410002\"}}"));
    QJsonObject result = genuine.value("result").toObject();
    ASSERT_TRUE(result.value("revoked").toBool());
    // A copy of the genuine result with one member replaced, wrapped again as a reply.
    auto with = [&](const char* AMember, const QJsonValue& AValue) {
        QJsonObject r = result;
        r.insert(QLatin1String(AMember), AValue);
        return QJsonDocument(QJsonObject{{"result", r}}).toJson(QJsonDocument::Compact);
    };
    const QString untrusted = QStringLiteral("服务端返回的数据不可信任");
    const struct {
        const char* what;
        QByteArray reply;
        QString message;
        bool revoked;
    } cases[] = {
        {"the genuine answer", QJsonDocument(genuine).toJson(), QString(), true},
        {"a random text that does not match", with("rnd", result.value("rnd").toString() + "0"), untrusted,
         false},
        {"an answer without its random text", with("rnd", QString()), untrusted, false},
        {"a sealed text of another key",
         with("encryptRnd", QString::fromLatin1(QByteArray(256, 'x').toBase64())), QStringLiteral("*"),
         false},
        {"a sealed text that is not base64", with("encryptRnd", QStringLiteral("@@@")), QStringLiteral("*"),
         false},
        {"an error", R"({"error":"证书服务维护中","result":{"revoked":false}})",
         QStringLiteral("证书服务维护中"), false},
        {"an error without words", R"({"error":{}})", QStringLiteral("*"), false},
        {"not JSON", "<html>维护中</html>", QStringLiteral("*"), false},
    };
    TRevocationStandIn standIn;
    Set("CA_SUPPORT_URL", standIn.Url());
    TApp::GetContext().GetSession().SetValue(QStringLiteral("PRODUCTION_MODE"), QStringLiteral("PROD"));
    UseKey(TKey::Other);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        standIn.Reply(c.reply);
        QString error;
        EXPECT_EQ(FService.IsCaRevoked(error), c.revoked);
        ExpectMessage(error, c.message);
    }
    // The request body names the plugged key's serial number.
    EXPECT_EQ(standIn.Bodies().value(0), QStringLiteral("{\"sid\":1,\"data\":{\"sn\":\"4F5652410002\"}}"));

    // A service that does not answer in time.
    Set("CA_SUPPORT_URL", gSim->RevocationUrl());
    Fail(QStringLiteral("CA_REVOCATION"), "delay");
    QString error;
    EXPECT_FALSE(FService.IsCaRevoked(error));
    EXPECT_TRUE(error.contains(QStringLiteral("超时"))) << error.toStdString();
}

// The session taxpayer supplies the NSRMC value in each row. %1 leaves room for one extra
// condition member.
TEST_F(MiscServiceTaxSim, PersonalIncomeTaxDeclarationsOfANaturalPerson) {
    TSessionTaxpayer t;
    t.Id = t.djxh = Yunfan;
    t.nsrmc = QStringLiteral("云帆数码科技有限公司");
    TApp::GetContext().GetSession().SetCurrentTaxpayer(t);
    const QString conditions = QStringLiteral(
        R"({"XM":"李娜","ZJHM":"440304199203156789","ZJZLDM":"201","DJRQQ":"2026-01-01","DJRQZ":"2026-12-31"%1})");

    const QString row = QStringLiteral(
        R"({"YZPZXH":"%1","YZPZZLDM":"%2","TZFXM":"李娜","TZFZJZLHM":"201","TZFZJHM":"440304199203156789",)"
        R"("SSQJQ_1":"%3","SSQJZ_1":"%4","SBRQ1":"%5","YBTSEHJ":"%6","NSRMC":"云帆数码科技有限公司"})");
    const QString withholding = QStringLiteral("个人所得税扣缴申报表");
    const QString january =
        row.arg("10024426000000020000", withholding, "2025-01-01", "2025-12-31", "2026-01-12", "2310.00");
    const QString april =
        row.arg("10024426000000020001", QStringLiteral("个人所得税经营所得纳税申报表（A表）"), "2026-01-01",
                "2026-03-31", "2026-04-12", "860.00");
    const QString undated =
        row.arg("10024426000000020002", withholding, "2026-01-01", "2026-12-31", "", "415.00");
    // Three declarations come back in taxsim's order, an undated one included, each carrying the
    // session taxpayer's name.
    EXPECT_EQ(FService.GetPersonalIncomeTax(QStringLiteral("ignored"), conditions.arg(QString())),
              QLatin1Char('[') + january + QLatin1Char(',') + april + QLatin1Char(',') + undated +
                  QLatin1Char(']'));
    // The person query sends empty djxh and nsrsbh, while the declarations query uses the djxh
    // that taxsim returned for the person.
    EXPECT_EQ(FRemote->BodiesTo(SidPerson).value(0),
              QStringLiteral("<djxh></djxh><zjzlDm>201</zjzlDm><zjhm>440304199203156789</zjhm><xm>李娜</"
                             "xm><nsrsbh></nsrsbh>"));
    EXPECT_EQ(FRemote->BodiesTo(SidDeclarations).value(0),
              QStringLiteral(
                  "<djxh>10214403000000654321</djxh><sbrqq>2026-01-01</sbrqq><sbrqz>2026-12-31</sbrqz>"));

    // With SBBD given, only the A表 declaration is kept.
    EXPECT_EQ(
        FService.GetPersonalIncomeTax(QString(), conditions.arg(QStringLiteral(R"(,"SBBD":"BDA0610100")"))),
        QLatin1Char('[') + april + QLatin1Char(']'));

    // An unknown person gives "[]" and no declarations request.
    FRemote->Calls.clear();
    EXPECT_EQ(FService.GetPersonalIncomeTax(
                  QString(), QStringLiteral(R"({"XM":"无此人","ZJHM":"110101190001010000","ZJZLDM":"201"})")),
              QStringLiteral("[]"));
    EXPECT_TRUE(FRemote->BodiesTo(SidDeclarations).isEmpty());

    // An http fault on the declarations service yields a Chinese message naming the service id.
    Fail(SidDeclarations, "http");
    const QString failed = FService.GetPersonalIncomeTax(QString(), conditions.arg(QString()));
    EXPECT_TRUE(failed.contains(SidDeclarations) && Chinese(failed)) << failed.toStdString();
}
