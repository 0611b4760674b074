// The "comm" actions as the bridge calls them: lists read from the local
// tables of a fresh database, the forum's writes and refreshes through faked
// services, and what the page hears through "complete".
#include "RecordingView.h"
#include "ServiceTestSupport.h"
#include "TestSupport.h"

#include "Tamb.NativeAction.h"
#include "Tamb.Task.h"
#include "Tamb.UI.Sciter.h"
#include "Tamb.UI.SkinForm.h"
#include "TambApp.App.CommActions.h"
#include "TambApp.Biz.Intf.MiscService.h"
#include "TambApp.Biz.Intf.SqhdService.h"
#include "TambApp.Biz.Intf.SynchronizeService.h"
#include "TambApp.Frame.Registration.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <tuple>

namespace {

// The tests treat kMe as the taxpayer currently logged in: rows stored under it are expected in
// the results, and rows under kOther never are.
const QString kMe = QStringLiteral("10112101000012345678");
const QString kOther = QStringLiteral("10112101000099999999");

// Records the calls it gets; fails each of them with FFail when set.
class TCallLog {
public:
    // The call is logged before the failure is thrown, so a failing call still counts in the
    // tests' call totals; the lock covers only the append and is released before throwing.
    void Hit(const QString& call) {
        {
            QMutexLocker l(&FLock);
            FCalls << call;
        }
        if (!FFail.isEmpty())
            throw ETambException(FFail);
    }
    // Returns a copy taken under the lock, so callers can read the log while task threads keep
    // appending.
    QStringList Calls() {
        QMutexLocker l(&FLock);
        return FCalls;
    }
    // Empty means each call succeeds; otherwise every logged call throws an ETambException with
    // this text, which the actions under test build into their failure messages.
    QString FFail;

private:
    QMutex FLock;
    QStringList FCalls;
};

// Only the methods the comm actions reach are logged; the rest do nothing. Arguments are logged as
// compact JSON, in which QJsonDocument writes keys in sorted order, so the tests can compare whole
// strings.
class TFakeSqhd final : public ISqhdService, public TCallLog {
public:
    bool CreateIAskQuestion(const QJsonObject& b) override {
        Hit("CreateIAskQuestion " + QString::fromUtf8(QJsonDocument(b).toJson(QJsonDocument::Compact)));
        return true;
    }
    void SyncMyIAskQuestions(const QString& c) override { Hit("SyncMyIAskQuestions " + c); }
    void SyncOthersIAskQuestions(const QString& c) override { Hit("SyncOthersIAskQuestions " + c); }
    void loadWytw(const THashMap&) override {}
    void RemoveWytw(const THashMap&) override {}
    void RemoveMyIAskQuestion(const QString& id) override { Hit("RemoveMyIAskQuestion " + id); }
    int sendWljd(const THashMap&, QString&) override { return 0; }
    void AnswerIAskQuestion(const QJsonObject& d) override {
        Hit("AnswerIAskQuestion " + QString::fromUtf8(QJsonDocument(d).toJson(QJsonDocument::Compact)));
    }
    void SyncIAskQuestionAnswers(const QString& id) override { Hit("SyncIAskQuestionAnswers " + id); }
    int sendAdopt(const THashMap&) override { return 0; }
    void AcceptIAskQuestionAnswer(const QString& q, const QString& a) override {
        Hit("AcceptIAskQuestionAnswer " + q + " " + a);
    }
    void GetQueryQuestion(TObjectListEx<TIAskQuestion>&, const QString&, const QString&, int, int, int, int,
                          int, int&, int&) override {}
    // Logs the page, the page size and the criteria, then returns a single question "o1" with two
    // answers and pages = records = 1, which the others-questions test expects back, converted.
    void FindIAskQuestions(TObjectListEx<TIAskQuestion>& items, int pageNow, int pageSize,
                           const QJsonObject& c, int& pages, int& records) override {
        Hit(QStringLiteral("FindIAskQuestions %1 %2 ").arg(pageNow).arg(pageSize) +
            QString::fromUtf8(QJsonDocument(c).toJson(QJsonDocument::Compact)));
        auto* q = items.Add(std::make_unique<TIAskQuestion>());
        q->uuid = "o1";
        q->title = QStringLiteral("别人的问题");
        q->qtype = "02";
        q->answercount = 2;
        q->CreatedOn = TDateTime::FromDate(2026, 3, 4, 10, 0, 0);
        pages = records = 1;
    }
    void UpdateTzggYdZt(const QString&) override {}
    void UpdateReadFlag(const TShortMessage&) override {}
    void getWdxxDlxx(TObjectListEx<TMessageCategory>&, const QString&) override {}
    bool BatchUpdateWdxxYdzt(const QStringList&) override { return false; }
};

// Every sync method the comm actions call records its name and can be made to fail; the others are
// no-ops.
class TFakeSync final : public ISynchronizeService, public TCallLog {
public:
    void SyncSfzRdxx(std::shared_ptr<IProgressReceiver>) override { Hit("SyncSfzRdxx"); }
    void SyncNotice() override { Hit("SyncNotice"); }
    void SyncRiskMessage() override { Hit("SyncRiskMessage"); }
    void SyncFaq() override { Hit("SyncFaq"); }
    void SyncShortMessage() override { Hit("SyncShortMessage"); }
    void SyncShouldDeclareTaxes() override {}
    void SyncUnpaidTaxes() override {}
    void SyncEmployees(const QString&, int, int) override {}
    void SyncTaxpayerBasicData(const QString&) override {}
    void SyncCoursewares() override {}
    void SyncTaxpayerBasicDataGS() override {}
};

class TFakeMisc final : public IMiscService, public TCallLog {
public:
    QString GetTaxpayerIdByCertSerialNo(const QString&, QString&) override { return {}; }
    QString VerifyCA(const QString&, const QString&) override { return {}; }
    QString VerifyCA(const QString&) override { return {}; }
    QString VerifyCAByTaxpayerNo(const QString&) override { return {}; }
    bool IsCaRevoked(QString&) override { return false; }
    QString GetTaxpayerIdByNo(const QString&, QString&) override { return {}; }
    void readNotice(const QString&, const QString&) override {}
    void readRiskMessage(const QString& id, const QString& djxh) override {
        Hit("readRiskMessage " + id + " " + djxh);
    }
    // Knows only the warning "r1".
    QString NoticeType(THashMap& map) override {
        const QString id = map.GetString("fxqbid");
        Hit("NoticeType " + id);
        map.Put("fxqbid", id == QLatin1String("r1") ? id : QString());
        map.Put("fxbt", QStringLiteral("发票风险提示"));
        map.Put("fxnr", QStringLiteral("请核对本月开票数据"));
        return QString();
    }
    // The text returned here is what OpenRiskMessage passes back to the page.
    QString SendNoticeData(const QString& kzlx, const QString& id) override {
        Hit("SendNoticeData " + kzlx + " " + id);
        return QStringLiteral("risk_success");
    }
    int CleanTrialBusinessData(QString&) override { return 300; }
    QString GetPersonalIncomeTax(const QString&, const QString&) override { return {}; }
};

// Parses an action's string result; anything that is not a JSON array gives an empty array, so a
// wrong result shows up as a list mismatch.
QJsonArray Array(const QVariant& v) {
    return QJsonDocument::fromJson(v.toString().toUtf8()).array();
}
QJsonObject Object(const QVariant& v) {
    return QJsonDocument::fromJson(v.toString().toUtf8()).object();
}
// Keeps the order of the array, so the tests check both which rows come back and in what order.
QStringList Ids(const QJsonArray& a) {
    QStringList out;
    for (const auto& v : a)
        out << v.toObject().value("id").toString();
    return out;
}
// Builds timestamps relative to today in the stored text format, so the time-window checks hold
// whenever the tests run.
QString Day(int offset, const QString& time) {
    return QDate::currentDate().addDays(offset).toString("yyyy-MM-dd") + " " + time;
}

} // namespace

class CommActionsTest : public ServiceTest {
protected:
    static void SetUpTestSuite() { TambFrame::RegisterModule(); }
    void SetUp() override {
        ServiceTest::SetUp();
        // Each test gets a new fixture, and so new fakes with empty logs; the overrides make the
        // comm actions reach them instead of real services.
        ServiceLocator::Override<ISqhdService>(FSqhd);
        ServiceLocator::Override<ISynchronizeService>(FSync);
        ServiceLocator::Override<IMiscService>(FMisc);
        // Drains any dialogs already queued, so the empty check at the end of the task test sees
        // only its own.
        TestSupport::TakeDialogs();
    }
    void TearDown() override {
        TModalSeam::Clear();
        ServiceTest::TearDown();
    }
    // Invokes an action in the "comm" group through the native action registry, the same way the
    // page bridge reaches it.
    static QVariant Call(const QString& action, const QVariantList& args = {}) {
        return TNativeActionRegistry::Invoke(QStringLiteral("comm"), action, args);
    }
    void Exec(const QString& sql, const QVariantList& args) { P().ExecuteNoneQuery(sql, args); }
    // The session user is copied, changed and written back; only the nickname differs.
    void SetNickName(const QString& nick) {
        TSessionUser u = TApp::GetContext().GetSession().GetCurrentUser();
        u.NickName = nick;
        TApp::GetContext().GetSession().SetCurrentUser(u);
    }
    // A null adopted id is stored as SQL NULL, while "" is stored as an empty string; the tab
    // checks below expect neither to count as adopted. The username and category "02" are fixed
    // for every row.
    void AddQuestion(const QString& id, const QString& user, int status, int answers, const QString& adopted,
                     const QString& created, const QString& updated) {
        Exec("INSERT INTO t_iask_questions (uuid, username, usercode, title, detail, qtype, adoptauuid, "
             "answercount,"
             " qstatus, createdon, updatedon) VALUES (:1, '小王', :2, :3, '详情', '02', :4, :5, :6, :7, :8)",
             {id, user, QStringLiteral("问题") + id, adopted.isNull() ? QVariant() : QVariant(adopted),
              answers, status, created, updated});
    }

    std::shared_ptr<TFakeSqhd> FSqhd = std::make_shared<TFakeSqhd>();
    std::shared_ptr<TFakeSync> FSync = std::make_shared<TFakeSync>();
    std::shared_ptr<TFakeMisc> FMisc = std::make_shared<TFakeMisc>();
};

TEST_F(CommActionsTest, NoticesFromTheEndOfYesterdayUnreadFirstNewestFirst) {
    const QString insert =
        "INSERT INTO t_notices (tzggid, djxh, tzzy, fbrq, blsj, ydbz) VALUES (:1, :2, :3, :4, :5, :6)";
    // The cutoff is the end of yesterday: the row whose blsj is one second before midnight is
    // dropped, and the one at 23:59:59 stays.
    Exec(insert, {"old", kMe, "expired", Day(-9, "09:00:00"), Day(-1, "23:59:58"), "0"});
    Exec(insert, {"edge", kMe, "edge", Day(-8, "09:00:00"), Day(-1, "23:59:59"), "1"});
    Exec(insert, {"read-new", kMe, "read", Day(-2, "09:00:00"), Day(5, "00:00:00"), "1"});
    Exec(insert,
         {"unread-old", kMe, QStringLiteral("增值税申报提醒"), Day(-7, "09:00:00"), Day(1, "00:00:00"), "0"});
    Exec(insert, {"unread-new", kMe, "new", Day(-1, "09:00:00"), Day(1, "00:00:00"), "0"});
    Exec(insert, {"not-mine", kOther, "other", Day(-1, "09:00:00"), Day(1, "00:00:00"), "0"});

    // Unread notices come first, then read ones, each group newest fbrq first; the row under
    // kOther never appears.
    const QStringList all{"unread-new", "unread-old", "read-new", "edge"};
    // A limit of 0, a negative limit, and a limit above the row count all return every row, while
    // 2 returns the first two in the same order.
    for (int limit : {0, -1, 9})
        EXPECT_EQ(Ids(Array(Call("GetNotices", {limit}))), all) << limit;
    EXPECT_EQ(Ids(Array(Call("GetNotices", {2}))), all.mid(0, 2));

    // createdOn is cut to the date of fbrq, and the "0" in ydbz becomes read = false.
    const QJsonObject second = Array(Call("GetNotices", {0})).at(1).toObject();
    EXPECT_EQ(second, (QJsonObject{{"id", "unread-old"},
                                   {"title", QStringLiteral("增值税申报提醒")},
                                   {"read", false},
                                   {"createdOn", QDate::currentDate().addDays(-7).toString("yyyy-MM-dd")}}));
    EXPECT_TRUE(Array(Call("GetNotices", {0})).at(3).toObject().value("read").toBool());
}

TEST_F(CommActionsTest, RiskWarningsAndShortMessages) {
    const QString risk =
        "INSERT INTO t_riskMessage (fxqbid, djxh, fxbt, fbsj, ydbz) VALUES (:1, :2, :3, :4, :5)";
    Exec(risk, {"r-read", kMe, "a", "2026-05-03 10:00:00", "1"});
    Exec(risk, {"r-old", kMe, "b", "2020-01-01 10:00:00", "0"});
    Exec(risk, {"r-new", kMe, QStringLiteral("发票风险"), "2026-05-01 10:00:00", "0"});
    Exec(risk, {"r-other", kOther, "c", "2026-05-01 10:00:00", "0"});
    // Here too unread comes first: the two unread warnings, newest first, come before the read one
    // even though the read one is the newest; the warning under kOther is left out.
    EXPECT_EQ(Ids(Array(Call("GetRiskMessages", {0}))), QStringList({"r-new", "r-old", "r-read"}));
    // Unlike notices, a risk warning keeps the full time of fbsj in createdOn.
    EXPECT_EQ(Array(Call("GetRiskMessages", {1})).at(0).toObject(),
              (QJsonObject{{"id", "r-new"},
                           {"title", QStringLiteral("发票风险")},
                           {"read", false},
                           {"createdOn", "2026-05-01 10:00:00"}}));

    const QString msg = "INSERT INTO t_messages (id, djxh, xxbt, xxnr, fsjgmc, sendon, ydbz) VALUES (:1, :2, "
                        ":3, :4, :5, :6, :7)";
    Exec(msg, {"m1", kMe, QStringLiteral("缴款提醒"), QStringLiteral("请于15日前缴款"),
               QStringLiteral("第一税务所"), "2026-04-02 08:30:05", 0});
    Exec(msg, {"m2", kMe, "later", "b", "s", "2026-04-09 08:00:00", 1});
    Exec(msg, {"m3", kOther, "x", "b", "s", "2026-04-10 08:00:00", 0});
    // Short messages are ordered by sendon alone, newest first, so read m2 comes before unread m1;
    // a limit of -1 returns them all.
    EXPECT_EQ(Ids(Array(Call("GetShortMessages", {-1}))), QStringList({"m2", "m1"}));
    EXPECT_EQ(Array(Call("GetShortMessages", {1})).size(), 1);
    // In the list, sendOn is cut to the date; the detail below keeps the full time and adds the
    // body and sender.
    EXPECT_EQ(
        Array(Call("GetShortMessages", {0})).at(1).toObject(),
        (QJsonObject{
            {"id", "m1"}, {"title", QStringLiteral("缴款提醒")}, {"sendOn", "2026-04-02"}, {"read", false}}));

    // Reading marks the message read; a second read answers the same.
    const QVariant first = Call("ReadShortMessage", {"m1"});
    EXPECT_EQ(Object(first), (QJsonObject{{"title", QStringLiteral("缴款提醒")},
                                          {"body", QStringLiteral("请于15日前缴款")},
                                          {"sendOn", "2026-04-02 08:30:05"},
                                          {"sender", QStringLiteral("第一税务所")}}));
    // The first read sets ydbz to 1 in the stored row.
    EXPECT_EQ(Count("SELECT ydbz FROM t_messages WHERE id='m1'"), 1);
    // A second read of the same message returns exactly the same text as the first.
    EXPECT_EQ(Call("ReadShortMessage", {"m1"}), first);
    EXPECT_TRUE(Array(Call("GetShortMessages", {0})).at(1).toObject().value("read").toBool());
    // An id with no row answers with an empty JSON object.
    EXPECT_EQ(Call("ReadShortMessage", {"gone"}).toString(), "{}");

    // One broadcast reaches two taxpayers under the same number: each sees and
    // marks only their own copy.
    Exec(msg, {"m3", kMe, QStringLiteral("我的"), "mine", "s", "2026-04-11 08:00:00", 0});
    EXPECT_EQ(Object(Call("ReadShortMessage", {"m3"})).value("title").toString(), QStringLiteral("我的"));
    EXPECT_EQ(Count("SELECT ydbz FROM t_messages WHERE id='m3' AND djxh='" + kMe + "'"), 1);
    EXPECT_EQ(Count("SELECT ydbz FROM t_messages WHERE id='m3' AND djxh='" + kOther + "'"), 0);
    // The other taxpayer's copy keeps its own content as well as its unread flag.
    EXPECT_EQ(Count("SELECT COUNT(1) FROM t_messages WHERE xxbt='x' AND djxh='" + kOther + "'"), 1);
}

TEST_F(CommActionsTest, MyQuestionsByTab) {
    AddQuestion("q-plain", kMe, 2, 0, QString(), "2026-01-03 09:00:00", "2026-01-03 09:00:00");
    AddQuestion("q-answered", kMe, 2, 2, QString(), "2026-01-01 09:00:00", "2026-02-01 09:00:00");
    AddQuestion("q-adopted", kMe, 2, 1, "a9", "2026-01-02 09:00:00", "2026-01-05 09:00:00");
    AddQuestion("q-new", kMe, 1, 0, "", "2026-01-04 09:00:00", "2026-01-04 09:00:00");
    AddQuestion("q-removed", kMe, 4, 3, "a1", "2026-01-05 09:00:00", "2026-03-01 09:00:00");
    AddQuestion("q-others", kOther, 2, 1, "a2", "2026-01-06 09:00:00", "2026-03-01 09:00:00");

    // Tab 0 lists all of my questions by creation time, newest first. Tab 1 lists those with
    // answers, by last update. Tab 2 lists those without answers. Tab 3 lists those with an
    // adopted answer. The row with status 4 and the row under kOther never appear.
    const struct {
        int tab;
        QStringList ids;
    } cases[] = {
        {0, {"q-new", "q-plain", "q-adopted", "q-answered"}},
        {1, {"q-answered", "q-adopted"}}, // by the time of the last answer
        {2, {"q-new", "q-plain"}},
        {3, {"q-adopted"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ids(Array(Call("GetIAskQuestions", {c.tab}))), c.ids) << c.tab;
    // An unknown tab number returns the same set as tab 0; only the membership is checked, so the
    // list is sorted first.
    QStringList any = Ids(Array(Call("GetIAskQuestions", {7})));
    any.sort();
    EXPECT_EQ(any, QStringList({"q-adopted", "q-answered", "q-new", "q-plain"}));

    const QJsonArray all = Array(Call("GetIAskQuestions", {0}));
    // With two answers the state text carries the count; status 2 and status 1 map to different
    // status texts, and qtype "02" gives the category name.
    EXPECT_EQ(all.at(3).toObject(), (QJsonObject{{"answerCount", 2},
                                                 {"answerState", QStringLiteral("已回答(2)")},
                                                 {"status", QStringLiteral("审核通过")},
                                                 {"categoryName", QStringLiteral("申报纳税")},
                                                 {"id", "q-answered"},
                                                 {"title", QStringLiteral("问题q-answered")},
                                                 {"createdOn", "2026-01-01"}}));
    EXPECT_EQ(all.at(0).toObject().value("answerState").toString(), QStringLiteral("未回答"));
    EXPECT_EQ(all.at(0).toObject().value("status").toString(), QStringLiteral("待审核"));
}

TEST_F(CommActionsTest, OthersQuestionsCategoriesAndDetail) {
    // Other people's questions come from the service, not from the local table: one request for
    // page 1 of 1000, filtered by category, findType "others", status 2 and my user code.
    EXPECT_EQ(Array(Call("GetOtherAskQuestions", {"02"})),
              QJsonArray({QJsonObject{{"id", "o1"},
                                      {"title", QStringLiteral("别人的问题")},
                                      {"answerCount", 2},
                                      {"answerState", QStringLiteral("已回答(2)")},
                                      {"categoryName", QStringLiteral("申报纳税")},
                                      {"createdOn", "2026-03-04"}}}));
    EXPECT_EQ(FSqhd->Calls(), QStringList{"FindIAskQuestions 1 1000 "
                                          "{\"categoryId\":\"02\",\"findType\":\"others\",\"status\":2,"
                                          "\"userCode\":\"" +
                                          kMe + "\"}"});

    // Categories are a fixed list of seven, from "01" to "99", each as a value and text pair.
    const QJsonArray categories = Array(Call("GetIAskQuestionCategories"));
    ASSERT_EQ(categories.size(), 7);
    EXPECT_EQ(categories.at(0).toObject(),
              (QJsonObject{{"value", "01"}, {"text", QStringLiteral("税收政策")}}));
    EXPECT_EQ(categories.at(6).toObject().value("value").toString(), "99");

    AddQuestion("q1", kOther, 2, 3, "a-adopted", "2026-01-02 09:10:11", "2026-01-05 09:00:00");
    const QString ans =
        "INSERT INTO t_iask_answers (uuid, quuid, usercode, username, detail, isadopt, createdon)"
        " VALUES (:1, 'q1', :2, :3, :4, :5, :6)";
    Exec(ans, {"a-late", kMe, QStringLiteral("老李"), "late", "N", "2026-01-04 08:00:00"});
    Exec(ans, {"a-early", kMe, QStringLiteral("老李"), "early", "N", "2026-01-03 08:00:00"});
    Exec(ans,
         {"a-adopted", kMe, QStringLiteral("小张"), QStringLiteral("按月申报"), "Y", "2026-01-05 08:00:00"});
    // The adopted answer comes first, then the rest from oldest to newest, so "a-early" comes
    // before "a-late" though it was inserted after it.
    const QJsonObject detail = Object(Call("GetIAskQuestionDetail", {"q1"}));
    // isMine compares the question's usercode with the current taxpayer: false for kMe here, and
    // true once the test switches to kOther.
    EXPECT_EQ(detail.value("isMine"), false);
    EXPECT_EQ(detail.value("createdOn").toString(), "2026-01-02 09:10:11");
    EXPECT_EQ(detail.value("username").toString(), QStringLiteral("小王"));
    EXPECT_EQ(Ids(detail.value("answers").toArray()), QStringList({"a-adopted", "a-early", "a-late"}));
    EXPECT_EQ(detail.value("answers").toArray().at(0).toObject(),
              (QJsonObject{{"id", "a-adopted"},
                           {"accepted", true},
                           {"answeredOn", "2026-01-05 08:00:00"},
                           {"username", QStringLiteral("小张")},
                           {"detail", QStringLiteral("按月申报")}}));
    UseTaxpayer(kOther);
    EXPECT_EQ(Object(Call("GetIAskQuestionDetail", {"q1"})).value("isMine"), true);
    // An unknown question id answers with an empty JSON array.
    EXPECT_EQ(Call("GetIAskQuestionDetail", {"nope"}).toString(), "[]");
}

// Each task calls its one operation and reports "" or its own failure text.
TEST_F(CommActionsTest, TasksCompleteWithTheirTexts) {
    SetNickName(QStringLiteral("小王"));
    const struct {
        QString action;
        QVariantList args; // after the view handle
        QString call;
        QString failure;
    } cases[] = {
        {"SyncNotices", {}, "SyncNotice", QStringLiteral("刷新通知公告信息失败，网络中断")},
        {"SyncRiskMessage", {}, "SyncRiskMessage", QStringLiteral("刷新风险推送信息失败，网络中断")},
        {"SyncShortMessages", {}, "SyncShortMessage", QStringLiteral("刷新我的消息信息失败，网络中断")},
        {"SyncMyIAskQuestions",
         {},
         "SyncMyIAskQuestions " + kMe,
         QStringLiteral("刷新问题信息失败，网络中断")},
        {"SyncOthersIAskQuestions",
         {},
         "SyncOthersIAskQuestions " + kMe,
         QStringLiteral("刷新问题信息失败，网络中断")},
        {"SyncIAskQuestionAnswers",
         {"q1"},
         "SyncIAskQuestionAnswers q1",
         QStringLiteral("获取问题解答信息失败，网络中断")},
        {"AcceptIAskQuestionAnswer",
         {"q1", "a1"},
         "AcceptIAskQuestionAnswer q1 a1",
         QStringLiteral("采纳答案失败,[网络中断],请稍候再试")},
        {"AnswerIAskQuestion",
         {"q1", "a<b"},
         "AnswerIAskQuestion "
         "{\"answers\":\"a<b\",\"nickName\":\"小王\",\"questionUUID\":\"q1\",\"userCode\":\"" +
             kMe + "\"}",
         QStringLiteral("解答问题失败[ 网络中断 ], 请稍候再试")},
        {"CreateIAskQuestion",
         {"{\"title\":\"标题\",\"detail\":\"内容\",\"type\":\"03\"}"},
         "CreateIAskQuestion {\"detail\":\"内容\",\"title\":\"标题\",\"type\":\"03\",\"ucode\":\"" + kMe +
             "\",\"uname\":\"小王\"}",
         QStringLiteral("提交问题失败，网络中断")},
    };
    for (const auto& c : cases) {
        // Each action runs twice, once succeeding and once with both fakes failing with the same
        // text, so the failure path is checked whichever service the action uses.
        for (const QString& fail : {QString(), QStringLiteral("网络中断")}) {
            FSqhd->FFail = FSync->FFail = fail;
            TRecordingView view;
            // The call count is taken before the call, so each run must add exactly one call,
            // whether it fails or not.
            const int before = FSqhd->Calls().size() + FSync->Calls().size();
            // The view handle goes first in the argument list; the action returns a "task:" id at
            // once, and its result comes later through the view.
            const QVariant answer = Call(c.action, QVariantList{view.Handle()} + c.args);
            EXPECT_TRUE(answer.toString().startsWith("task:")) << c.action.toStdString();
            // Exactly one complete() reaches the page: empty on success, or the action's own
            // failure text with the service's message embedded.
            EXPECT_EQ(view.Settle(),
                      QStringList{"complete(" + (fail.isEmpty() ? QString() : c.failure) + ")"})
                << c.action.toStdString();
            const QStringList calls = FSqhd->Calls() + FSync->Calls();
            ASSERT_EQ(calls.size(), before + 1) << c.action.toStdString();
            EXPECT_TRUE(calls.contains(c.call))
                << c.action.toStdString() << " " << calls.join(" | ").toStdString();
        }
    }
    // Failures reach the page only through complete(); none of them opens a dialog.
    EXPECT_TRUE(TestSupport::TakeDialogs().isEmpty());
}

TEST_F(CommActionsTest, NicknameAskedForBeforePostingCancelledEndsTheAction) {
    SetNickName(QString());
    int shown = 0;
    // The seam counts the nickname prompts and cancels each one by returning 0.
    TModalSeam::Set([&](QDialog&) {
        ++shown;
        return 0;
    });
    for (const auto& [action, args, text] :
         {std::tuple{QString("AnswerIAskQuestion"), QVariantList{"q1", "x"},
                     QStringLiteral("未设置昵称,回答问题失败")},
          std::tuple{QString("CreateIAskQuestion"), QVariantList{"{\"title\":\"t\"}"},
                     QStringLiteral("未设置昵称,提交问题失败")}}) {
        TRecordingView view;
        const QVariant answer = Call(action, QVariantList{view.Handle()} + args);
        // A cancelled prompt ends the action before any task starts, so it returns no value and
        // reports its own text instead.
        EXPECT_FALSE(answer.isValid()) << action.toStdString();
        EXPECT_EQ(view.Settle(), QStringList{"complete(" + text + ")"});
    }
    EXPECT_EQ(shown, 2);
    // With the prompt cancelled, the service is never called.
    EXPECT_TRUE(FSqhd->Calls().isEmpty());

    // Given in the editor, the new nickname goes with the answer.
    TModalSeam::Set([&](QDialog& d) {
        // The editor's field and button are found by object name; the padded nickname checks that
        // it is trimmed before it is sent.
        d.findChild<QLineEdit*>("txtNickName")->setText(QStringLiteral("  小李 "));
        d.findChild<QPushButton*>("btnSubmit")->click();
        // The result is whatever the submit button set on the dialog.
        return d.result();
    });
    TRecordingView view;
    Call("AnswerIAskQuestion", {view.Handle(), "q1", "x"});
    EXPECT_EQ(view.Settle(), QStringList{"complete()"});
    ASSERT_EQ(FSqhd->Calls().size(), 1);
    EXPECT_TRUE(FSqhd->Calls().at(0).contains(QStringLiteral("\"nickName\":\"小李\"")));
}

TEST_F(CommActionsTest, RiskWarningOpenedAndItsHandlingReported) {
    auto& settings = TApp::GetContext().GetSettings();
    settings.SetValue("FXTS_SWITCH", "N");
    // With the switch off, no warning opens and the misc service is never called.
    EXPECT_EQ(Call("isRiskMessage").toString(), "N");
    EXPECT_EQ(Call("OpenRiskMessage", {"r1", 0}).toString(), "risk_null");
    EXPECT_TRUE(FMisc->Calls().isEmpty());

    settings.SetValue("FXTS_SWITCH", "Y");
    EXPECT_EQ(Call("isRiskMessage").toString(), "Y");
    int shown = 0;
    TModalSeam::Set([&](QDialog& d) {
        ++shown;
        d.findChild<QCheckBox*>("checkBox")->setChecked(true); // read, not to be shown again
        return 1;
    });
    // NoticeType blanks any id other than "r1", so an unknown id answers "risk_null" without
    // showing a dialog.
    EXPECT_EQ(Call("OpenRiskMessage", {"unknown", 0}).toString(), "risk_null");
    EXPECT_EQ(shown, 0);
    // For "r1" the dialog is shown once, the seam ticks its checkbox and returns 1, and the action
    // then returns what SendNoticeData returned.
    EXPECT_EQ(Call("OpenRiskMessage", {"r1", 0}).toString(), "risk_success");
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(FMisc->Calls().contains("SendNoticeData 03 r1")) << FMisc->Calls().join(" | ").toStdString();
    // The handling is reported last, after the dialog has closed.
    EXPECT_EQ(FMisc->Calls().last(), "SendNoticeData 03 r1");
}
