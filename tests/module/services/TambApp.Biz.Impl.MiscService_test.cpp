#include "ServiceTestSupport.h"
#include "TaxRemoteDouble.h"
#include "TambApp.Biz.Impl.MiscService.h"

class MiscServiceTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        FRemote = std::make_shared<TTaxRemoteDouble>();
        ServiceLocator::Override<ITaxRemoteService>(FRemote);
        const QString sql = QStringLiteral(
            "INSERT INTO t_riskMessage (fxqbid, djxh, fxbt, fbsj, fxnr, fsr, ydbz) VALUES (:1, :2, :3, :4, :5, :6, :7)");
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
    for (const auto& c : cases) {
        THashMap map;
        map.Put(QStringLiteral("fxqbid"), QString::fromLatin1(c.given));
        EXPECT_EQ(FService.NoticeType(map), QString());
        EXPECT_EQ(map.GetString(QStringLiteral("fxqbid")), QString::fromLatin1(c.id)) << c.given;
        EXPECT_EQ(map.GetString(QStringLiteral("fxbt")), QString::fromUtf8(c.title)) << c.given;
        EXPECT_EQ(map.Keys(), (QStringList{"fxqbid", "fxbt", "fbsj", "fxnr", "fsr"}));
    }
    P().ExecuteNoneQuery(QStringLiteral("UPDATE t_riskMessage SET ydbz='1'"));
    THashMap none;
    FService.NoticeType(none);
    EXPECT_EQ(none.GetString(QStringLiteral("fxqbid")), QString());
    EXPECT_EQ(none.GetString(QStringLiteral("fsr")), QString());
}

TEST_F(MiscServiceTest, ReadFlagsAreSetOnlyForTheTaxpayersRow) {
    P().ExecuteNoneQuery(QStringLiteral("INSERT INTO t_notices (tzggid, djxh, tzzy, ydbz) VALUES ('N1', :1, 't', '0')"),
                         QVariant(Djxh()));
    P().ExecuteNoneQuery(QStringLiteral("INSERT INTO t_notices (tzggid, djxh, tzzy, ydbz) VALUES ('N1', 'other', 't', '0')"));
    FService.readNotice(QStringLiteral("N1"), Djxh());
    FService.readRiskMessage(QStringLiteral("F2"), Djxh());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(1) FROM t_notices WHERE ydbz='1'")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(1) FROM t_notices WHERE djxh='other' AND ydbz='0'")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(1) FROM t_riskMessage WHERE fxqbid='F2' AND ydbz='1'")), 1);
}

TEST_F(MiscServiceTest, SendNoticeDataReportsAndRemovesOnKind02EvenWhenTheCallFails) {
    EXPECT_EQ(FService.SendNoticeData(QStringLiteral("03"), QStringLiteral("F1")), QStringLiteral("risk_success"));
    ASSERT_EQ(FRemote->Calls.size(), 1);
    EXPECT_EQ(FRemote->Calls[0].first, QStringLiteral("DZSWJ.ZHGLXT.XXFW.WDXX.SAVEFXQBXX"));
    EXPECT_EQ(FRemote->Calls[0].second,
              QStringLiteral("<fxqbid>F1</fxqbid><ywxtDm>01</ywxtDm><ywhjDm></ywhjDm><kzlxDm>03</kzlxDm>"));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(1) FROM t_riskMessage WHERE fxqbid='F1'")), 1);

    FRemote->FailMessage = QStringLiteral("网络连接失败");
    EXPECT_EQ(FService.SendNoticeData(QStringLiteral("02"), QStringLiteral("F1")), QStringLiteral("网络连接失败"));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(1) FROM t_riskMessage WHERE fxqbid='F1'")), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(1) FROM t_riskMessage WHERE fxqbid='F3'")), 1);
}

TEST_F(MiscServiceTest, SendNoticeDataDoesNotTakeAWebPageForTheReply) {
    FRemote->Replies[QStringLiteral("DZSWJ.ZHGLXT.XXFW.WDXX.SAVEFXQBXX")]
        << QByteArray("<!DOCTYPE html><html><body>维护中</body></html>");
    EXPECT_TRUE(
        FService.SendNoticeData(QStringLiteral("03"), QStringLiteral("F1")).contains(QStringLiteral("网页")));
}
