// The "misc" actions as the bridge calls them. The synchronizations run the
// real service against taxsim; the other actions read a fresh database or
// go through faked services, and the page is a recording view.
#include "RecordingView.h"
#include "ServiceTestSupport.h"
#include "TaxSimProcess.h"
#include "TestSupport.h"

#include "Tamb.App.h"
#include "Tamb.Container.h"
#include "Tamb.Data.Persister.h"
#include "Tamb.NativeAction.h"
#include "Tamb.Task.h"
#include "Tamb.UI.Sciter.h"
#include "Tamb.Log.h"
#include "Tamb.UI.SkinForm.h"
#include "TambApp.App.MiscActions.h"
#include "TambApp.Biz.Impl.SynchronizeService.h"
#include "TambApp.Biz.Intf.MiscService.h"
#include "TambApp.Biz.Intf.TaxpayerService.h"

#include <QCoreApplication>
#include <QDate>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// The taxpayer whose data taxsim serves; SetUp makes it the session's current taxpayer.
const QString kDjxh = QStringLiteral("10114403000100012345");
} // namespace

// Runs against taxsim with the real synchronization service and a database created fresh for each
// test.
class MiscActionsTest : public ::testing::Test {
protected:
    // The "misc" actions are registered once and one taxsim process serves the suite; a failed
    // start is reported by each SetUp.
    static void SetUpTestSuite() {
        RegisterNativeAction(QStringLiteral("misc"), TMiscWebActions::staticMetaObject);
        gSim = new TTaxSimProcess;
        gStarted = gSim->Start(gError);
    }
    static void TearDownTestSuite() { delete gSim; }
    void SetUp() override {
        ASSERT_TRUE(gStarted) << gError.toStdString();
        ASSERT_TRUE(gSim->Reset());
        gSim->UseAsGateway();
        // Configure points at this test's FDir and ResetDefault follows it, so the default
        // database is a new one for this test.
        TApp::Configure(QString(), FDir.path(), QString());
        TDatabase::ResetDefault();
        // The current taxpayer must be set before any action runs, since the synchronizations work
        // on it.
        TApp::GetContext().GetSession().SetCurrentTaxpayer({kDjxh, kDjxh, QString(), QString()});
        ServiceLocator::Override<ISynchronizeService>(std::make_shared<TSynchronizeService>());
    }
    void TearDown() override {
        // Removing the overrides and resetting the database keeps this suite's services and data
        // out of the next test.
        ServiceLocator::RemoveOverrides();
        TDatabase::ResetDefault();
    }
    static QVariant Call(const QString& action, const QVariantList& args) {
        return TNativeActionRegistry::Invoke(QStringLiteral("misc"), action, args);
    }
    // Runs a query and returns its first column as an integer, meant for COUNT(1).
    int Count(const QString& sql) {
        return TDatabase::Default()->Persister().Query(sql)->Fields(0).AsInteger();
    }

    static inline TTaxSimProcess* gSim = nullptr;
    static inline bool gStarted = false;
    static inline QString gError;
    QTemporaryDir FDir;
};

TEST_F(MiscActionsTest, SyncTaxItemsShowsItsProgressOnThePageThenCompletes) {
    TRecordingView view;
    // The view handle goes in as a double, the form in which the page passes numbers.
    const QVariant answer = Call(QStringLiteral("SyncTaxItems"), {double(view.Handle())});
    EXPECT_TRUE(answer.toString().startsWith(QStringLiteral("task:")));

    // The seeded taxpayer has four tax items, one of them no longer valid.
    EXPECT_EQ(view.Settle(),
              QStringList({"progress(message,同步税费种认定信息)", "progress(start,5)", "progress(update,1)",
                           "progress(update,2)", "progress(update,3)", "progress(update,4)",
                           "progress(update,5)", "progress(complete,)", "complete()"}));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(1) FROM t_taxpayer_tax_items WHERE djxh='") + kDjxh + "'"),
              3);
}

TEST_F(MiscActionsTest, FailuresReachThePageAsTheBareMessage) {
    // A stale name is stored first, so a successful sync shows up as the name being replaced.
    TDatabase::Default()->Persister().ExecuteNoneQuery(
        QStringLiteral("INSERT INTO t_taxpayers (id, djxh, nsrmc, enabled) VALUES (:1, :1, '旧名称', 1)"),
        QVariant(kDjxh));
    // The business fault applies once: only the next call to this service fails.
    ASSERT_TRUE(gSim->Fault({{"serviceId", "TAXPAYER/FetchTaxpayerById"},
                             {"kind", "business"},
                             {"message", "账户已注销"},
                             {"times", 1}}));
    TRecordingView view;
    Call(QStringLiteral("SyncTaxpayerBasicData"), {double(view.Handle()), kDjxh});
    // The page gets the service's message alone, with no prefix.
    EXPECT_EQ(view.Settle(), QStringList{"complete(账户已注销)"});

    // A new view per call, so each Settle returns only that call's answers.
    TRecordingView again;
    Call(QStringLiteral("SyncTaxpayerBasicData"), {double(again.Handle()), kDjxh});
    // The fault is used up, so this call succeeds and the stored name is replaced.
    EXPECT_EQ(again.Settle(), QStringList{"complete()"});
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(1) FROM t_taxpayers WHERE nsrmc='云帆数码科技有限公司'")),
              1);

    // A tax-item failure: the page still hears "complete", with the message.
    ASSERT_TRUE(gSim->Fault({{"serviceId", "SWZJ.HXZG.RD.CXSFZRDXX"}, {"kind", "malformed"}, {"times", 1}}));
    TRecordingView items;
    Call(QStringLiteral("SyncTaxItems"), {double(items.Handle())});
    const QStringList calls = items.Settle();
    ASSERT_FALSE(calls.isEmpty());
    // Progress calls may come first; only the last call is checked to be a complete carrying a
    // message.
    EXPECT_TRUE(calls.last().startsWith(QStringLiteral("complete(")));
    EXPECT_NE(calls.last(), QStringLiteral("complete()"));
}

// ---- without the platform -------------------------------------------------

namespace {

// kBeichen is the ServiceTest session's current taxpayer and kYunfan one the tests insert.
const QString kBeichen = QStringLiteral("10112101000012345678");
const QString kYunfan = QStringLiteral("10114403000100012345");

// Records every call; the operations raise FFail when it is set, otherwise
// answer with the scripted values.
class TFakeTaxpayerService final : public ITaxpayerService {
public:
    // Records the page's three values and answers FImported.
    QJsonObject ImportTaxpayer(const QString& no, const QString& login, const QString& password) override {
        Hit(QStringList{"ImportTaxpayer", no, login, password}.join(' '));
        return FImported;
    }
    // The members below that only answer empty or do nothing are not reached by these tests.
    QJsonObject ImportTaxpayer(const QString&, QString&) override { return {}; }
    void SaveTaxpayer(const TTaxpayer&) override {}
    bool SaveTaxpayerEx(const QString&, const QString&) override { return false; }
    QJsonObject RemoteLogin(const QString&, const TTaxpayer&) override { return {}; }
    QJsonObject RemoteLogin(const TTaxpayer&, const QString&, const QString&) override { return {}; }
    void ModifyWebUserNameAndPassword(const QString& id, const QString& user, const QString& password) override {
        Hit(QStringList{"ModifyWebUserNameAndPassword", id, user, password}.join(' '));
    }
    // Records the call, hands FMessage out and returns FOk, so a case can fail with or without a
    // message.
    bool ModifyRemoteWebUserPassword(const QString& id, const QString& oldPassword, const QString& newPassword,
                                     QString& message) override {
        Hit(QStringList{"ModifyRemoteWebUserPassword", id, oldPassword, newPassword}.join(' '));
        message = FMessage;
        return FOk;
    }
    void SetupLocalSecurityInfo(TTaxpayer&, const QString&) override {}
    // Records the call, hands FMessage out and returns FCode as the action's error code.
    int ModifyTaxpayerNoAndWebUserName(const QString& id, const QString& no, const QString& login,
                                       const QString& password, QString& message) override {
        Hit(QStringList{"ModifyTaxpayerNoAndWebUserName", id, no, login, password}.join(' '));
        message = FMessage;
        return FCode;
    }

    // Returns a copy under the lock, because the calls are recorded on a task's thread.
    QStringList Calls() {
        QMutexLocker l(&FLock);
        return FCalls;
    }
    QString FFail, FMessage;
    QJsonObject FImported;
    bool FOk = true;
    int FCode = 0;

private:
    // The call is recorded before any throw, so failing calls are also checked; the lock is
    // released before the exception leaves.
    void Hit(const QString& call) {
        {
            QMutexLocker l(&FLock);
            FCalls << call;
        }
        if (!FFail.isEmpty())
            throw ETambException(FFail);
    }
    QMutex FLock;
    QStringList FCalls;
};

// Only SyncSfzRdxx and SyncTaxpayerBasicData can fail; the rest do nothing.
class TFakeSynchronizeService final : public ISynchronizeService {
public:
    void SyncSfzRdxx(std::shared_ptr<IProgressReceiver>) override { Fail(); }
    void SyncNotice() override {}
    void SyncRiskMessage() override {}
    void SyncFaq() override {}
    void SyncShortMessage() override {}
    void SyncShouldDeclareTaxes() override {}
    void SyncUnpaidTaxes() override {}
    void SyncEmployees(const QString&, int, int) override {}
    void SyncTaxpayerBasicData(const QString&) override { Fail(); }
    void SyncCoursewares() override {}
    void SyncTaxpayerBasicDataGS() override {}
    QString FFail;

private:
    void Fail() {
        if (!FFail.isEmpty())
            throw ETambException(FFail);
    }
};

// Answers empty everywhere except GetPersonalIncomeTax, which echoes its inputs.
class TFakeMiscService final : public IMiscService {
public:
    QString GetTaxpayerIdByCertSerialNo(const QString&, QString&) override { return {}; }
    QString VerifyCA(const QString&, const QString&) override { return {}; }
    QString VerifyCA(const QString&) override { return {}; }
    QString VerifyCAByTaxpayerNo(const QString&) override { return {}; }
    bool IsCaRevoked(QString&) override { return false; }
    QString GetTaxpayerIdByNo(const QString&, QString&) override { return {}; }
    void readNotice(const QString&, const QString&) override {}
    void readRiskMessage(const QString&, const QString&) override {}
    QString NoticeType(THashMap&) override { return {}; }
    QString SendNoticeData(const QString&, const QString&) override { return {}; }
    int CleanTrialBusinessData(QString&) override { return 300; }
    // Builds a JSON array from the djxh and the conditions, e.g. the current djxh and {"XM":...}
    // give ["1011...",{"XM":...}], so the test sees which taxpayer the action passed.
    QString GetPersonalIncomeTax(const QString& djxh, const QString& conditions) override {
        return QStringLiteral("[\"%1\",%2]").arg(djxh, conditions);
    }
};

// Records the shell's switches; a set FFail rejects them.
class TFakeShell final : public IShell {
public:
    // Records the switch with its id and password, then rejects it when FFail is set.
    void SwitchTaxpayer(const QString& id, const QString& password) override {
        FCalls << "SwitchTaxpayer " + id + " " + password;
        if (!FFail.isEmpty())
            throw ETambException(FFail);
    }
    void AfterUserSwitched() override {}
    QStringList FCalls;
    QString FFail;
};

} // namespace

// Uses ServiceTest's database with its current taxpayer; the taxpayer, synchronization and misc
// services are all fakes.
class MiscActionsLocal : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // Registering in each SetUp as well as in MiscActionsTest lets this suite run on its own.
        RegisterNativeAction(QStringLiteral("misc"), TMiscWebActions::staticMetaObject);
        ServiceLocator::Override<ITaxpayerService>(FTaxpayers);
        ServiceLocator::Override<ISynchronizeService>(FSync);
        ServiceLocator::Override<IMiscService>(std::make_shared<TFakeMiscService>());
    }
    void TearDown() override {
        // The modal seam and the shell are cleared so a later test does not reach this test's
        // fakes.
        TModalSeam::Clear();
        TApp::SetShell(nullptr);
        ServiceTest::TearDown();
    }
    static QVariant Call(const QString& action, const QVariantList& args = {}) {
        return TNativeActionRegistry::Invoke(QStringLiteral("misc"), action, args);
    }
    void Exec(const QString& sql, const QVariantList& args = {}) { P().ExecuteNoneQuery(sql, args); }
    // A tax item of a taxpayer: main (zfsbz "0") or surtax of rdzsuuid.
    void AddTaxItem(const QString& id, const QString& djxh, const QString& zfsbz, const QString& rdzsuuid,
                    const QString& zsxm, const QString& zspm, const QString& yxbz = QStringLiteral("Y")) {
        // Every item gets the same validity, period codes, rate and entry date; only ids,
        // taxpayer, main or surtax flag, tax codes and validity flag vary.
        Exec(QStringLiteral("INSERT INTO t_taxpayer_tax_items (rdpzuuid, djxh, zfsbz, rdzsuuid, zsxmdm, zspmdm, "
                            "rdyxqq, rdyxqz, nsqxdm, sbqxdm, jkqxdm, zsdlfsdm, slhdwse, lrrq, yxbz) VALUES "
                            "(:1, :2, :3, :4, :5, :6, '2019-01-01 00:00:00', '9999-12-31 00:00:00', '08', '04', "
                            "'04', '0', '0.13', '2019-01-05 09:12:00', :7)"),
             {id, djxh, zfsbz, rdzsuuid, zsxm, zspm, yxbz});
    }

    // Kept as members so each test can set the fakes' answers after SetUp has installed them.
    std::shared_ptr<TFakeTaxpayerService> FTaxpayers = std::make_shared<TFakeTaxpayerService>();
    std::shared_ptr<TFakeSynchronizeService> FSync = std::make_shared<TFakeSynchronizeService>();
};

TEST_F(MiscActionsLocal, SynchronousActionsAnswerFromTheLocalData) {
    // A stored password and key are set so the detail can be checked for leaving them out.
    Exec(QStringLiteral("UPDATE t_taxpayers SET security_password='ENCRYPTED', security_key='KEY' WHERE djxh=:1"),
         {kBeichen});
    // kYunfan is enabled and listed; the second taxpayer is disabled, so GetTaxpayers leaves it
    // out.
    Exec(QStringLiteral("INSERT INTO t_taxpayers (id, djxh, nsrsbh, nsrmc, address, enabled) VALUES "
                        "(:1, :1, '91440300MA5F8Q1K2X', '云帆数码科技有限公司', '南山区科苑路15号', 1), "
                        "('10114403000100056789', '10114403000100056789', '91440300MA5G3R7L9T', "
                        "'青禾餐饮管理有限公司', '福田区', 0)"),
         {kYunfan});
    Exec(QStringLiteral("INSERT INTO xt_user (id, login_id, name, password, status) VALUES "
                        "('u2', 'zhang', '张三', '', '0')"));
    // This year's March has its own days; the April record is last year's, so April falls back to
    // days 1 to 15.
    const int year = QDate::currentDate().year();
    Exec(QStringLiteral("INSERT INTO t_tax_collection_days (year, month, days) VALUES (:1, 3, '1,2,3,18'), "
                        "(:2, 4, '9,10')"),
         {year, year - 1});
    ISettings& settings = TApp::GetContext().GetSettings();
    // The old HALL_VERSION is kept and restored at the end, since settings outlive the test.
    const QString hall = settings.GetValue("HALL_VERSION");
    settings.SetValue("HALL_VERSION", "1");
    settings.SetValue("PROXY_PASSWORD", "proxy-secret");
    settings.SetValue("CA_PKCS11_PIN", "1234");
    ISession& session = TApp::GetContext().GetSession();

    struct TCase {
        const char* action;
        QVariantList args;
        QVariant expected;
        QString requirePassword; // the session's switchTaxpayerRequirePassword
    };
    const TCase cases[] = {
        // Enabled taxpayers by name, the session's current one marked; a
        // removed one is not listed.
        {"GetTaxpayers", {},
         QStringLiteral("[{\"address\":\"南山区科苑路15号\",\"current\":false,\"id\":\"10114403000100012345\","
                        "\"name\":\"云帆数码科技有限公司\",\"no\":\"91440300MA5F8Q1K2X\"},"
                        "{\"address\":\"辽宁省沈阳市浑南区智慧四街18号\",\"current\":true,"
                        "\"id\":\"10112101000012345678\",\"name\":\"沈阳北辰精密机械有限公司\","
                        "\"no\":\"91210100MA0XK7QW3R\"}]")},
        {"GetUsers", {},
         QStringLiteral("[{\"current\":false,\"id\":\"u2\",\"loginId\":\"zhang\",\"name\":\"张三\"},"
                        "{\"current\":true,\"id\":\"admin\",\"loginId\":\"admin\",\"name\":\"系统管理员\"}]")},
        {"GetTaxpayerDetail", {QStringLiteral("10199999999999999999")}, QStringLiteral("{}")},
        {"SwitchTaxpayerRequirePassword", {}, true, QStringLiteral("Y")},
        {"SwitchTaxpayerRequirePassword", {}, false, QStringLiteral("y")},
        {"SwitchTaxpayerRequirePassword", {}, false, QString()},
        // Only this year's record counts; without one, the first fifteen days.
        {"GetTaxDays", {3}, QStringLiteral("1,2,3,18")},
        {"GetTaxDays", {4}, QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15")},
        {"GetDictItemText", {QStringLiteral("dm_gy_zsxm"), QStringLiteral("10101")}, QStringLiteral("增值税")},
        {"GetDictItemText", {QStringLiteral("dm_gy_zsxm"), QStringLiteral("nope")}, QString()},
        {"IsHallVersion", {}, true},
        {"GetPersonalIncomeTaxData", {QStringLiteral("{\"XM\":\"张伟\"}")},
         QStringLiteral("[\"10112101000012345678\",{\"XM\":\"张伟\"}]")},
        {"GetAppSettingOption", {QStringLiteral("FXTS_SWITCH")}, QStringLiteral("Y")},
        // Secrets of the settings never reach a page.
        {"GetAppSettingOption", {QStringLiteral("PROXY_PASSWORD")}, QString()},
        {"GetAppSettingOption", {QStringLiteral("CA_PKCS11_PIN")}, QString()},
        {"GetAppSettingOption", {QStringLiteral(" proxy_password ")}, QString()},
    };
    for (const TCase& c : cases) {
        // Most cases leave switchTaxpayerRequirePassword empty; the three that set it show only an
        // exact "Y" gives true, "y" and empty give false.
        session.SetValue(QStringLiteral("switchTaxpayerRequirePassword"), c.requirePassword);
        const QVariant answer = Call(QString::fromLatin1(c.action), c.args);
        // The type is checked on its own, so a string answer cannot pass where a bool or an empty
        // QString is expected.
        EXPECT_EQ(answer.typeId(), c.expected.typeId()) << c.action;
        EXPECT_EQ(answer, c.expected) << c.action << " " << answer.toString().toStdString();
    }

    // The record's properties by name, without the stored password and key.
    const QJsonObject detail =
        QJsonDocument::fromJson(Call("GetTaxpayerDetail", {kBeichen}).toString().toUtf8()).object();
    EXPECT_EQ(detail.value("nsrmc").toString(), QStringLiteral("沈阳北辰精密机械有限公司"));
    EXPECT_EQ(detail.value("securityLoginId").toString(), QStringLiteral("beichen"));
    EXPECT_EQ(detail.value("enabled").toBool(), true);
    EXPECT_FALSE(detail.contains("securityPassword"));
    EXPECT_FALSE(detail.contains("securityKey"));

    // The changed settings are put back by hand.
    settings.SetValue("HALL_VERSION", hall);
    settings.SetValue("PROXY_PASSWORD", QString());
    settings.SetValue("CA_PKCS11_PIN", QString());
}

TEST_F(MiscActionsLocal, RemovingOnlyDisablesTheRecordAndReportsFailuresInTheLog) {
    // Removing only disables: the row stays with enabled=0.
    EXPECT_EQ(Call("RemoveTaxpayer", {kBeichen}), QVariant(true));
    EXPECT_EQ(Count("SELECT COUNT(1) FROM t_taxpayers WHERE djxh=:1 AND enabled=0", {kBeichen}), 1);
    // The current taxpayer stays current.
    EXPECT_EQ(TApp::GetContext().GetSession().GetCurrentTaxpayer().djxh, kBeichen);
    // With the current taxpayer disabled, no enabled taxpayer is left to list.
    EXPECT_EQ(Call("GetTaxpayers").toString(), QStringLiteral("[]"));

    QStringList logged;
    // The observer collects log lines while the unknown id is removed, and is cleared right after.
    TLoggerUtils::SetObserver([&](const QString&, const QString& text) { logged << text; });
    EXPECT_EQ(Call("RemoveTaxpayer", {QStringLiteral("10199999999999999999")}), QVariant(false));
    TLoggerUtils::SetObserver(nullptr);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().startsWith(QStringLiteral("删除企业失败,"))) << logged.first().toStdString();
    // The failure is logged once and shows no dialog.
    EXPECT_TRUE(TestSupport::TakeDialogs().isEmpty());
}

TEST_F(MiscActionsLocal, SwitchingAsksThePageToCloseAndGoesThroughTheShell) {
    TFakeShell shell;
    TApp::SetShell(&shell);
    TRecordingView view;
    // The action answers nothing (an invalid QVariant); the page is asked to close and the shell
    // gets the id and the password.
    EXPECT_FALSE(Call("SwitchTaxpayer", {double(view.Handle()), kYunfan, QStringLiteral("pw")}).isValid());
    EXPECT_EQ(view.Settle(), QStringList{"closeMe()"});
    EXPECT_EQ(shell.FCalls, QStringList{"SwitchTaxpayer 10114403000100012345 pw"});

    // A switch the shell refuses reaches the page as the action's failure.
    shell.FFail = QStringLiteral("密码错误，无法切换纳税人");
    // The shell's refusal comes out of the call as an ETambException with the shell's message;
    // reaching ADD_FAILURE means nothing was thrown.
    try {
        Call("SwitchTaxpayer", {double(view.Handle()), kYunfan, QStringLiteral("bad")});
        ADD_FAILURE() << "no failure";
    } catch (const ETambException& e) {
        EXPECT_EQ(e.Message(), shell.FFail);
    }
}

TEST_F(MiscActionsLocal, TasksCompleteWithTheirTextOrObject) {
    struct TCase {
        const char* action;
        QVariantList args; // after the view handle
        QString fail;      // the service raises this
        bool ok;
        int code;
        QString message; // the service's out message
        QString complete;
    };
    const QVariantList import{QStringLiteral("91440300MA5F8Q1K2X"), QStringLiteral("yunfan01"),
                              QStringLiteral("Yf@123456")};
    const QVariantList login{kYunfan, QStringLiteral("yunfan01"), QStringLiteral("pw")};
    const QVariantList password{kYunfan, QStringLiteral("old"), QStringLiteral("new")};
    const QVariantList number{kYunfan, QStringLiteral("91440300MA5F8Q1K2Y"), QStringLiteral("yunfan01"),
                              QStringLiteral("pw")};
    const TCase cases[] = {
        {"StartImportTaxpayerTask", import, {}, true, 0, {},
         QStringLiteral("complete({\"taxpayerId\":\"10114403000100012345\",\"taxpayerName\":\"云帆数码科技有限公司\","
                        "\"taxpayerNo\":\"91440300MA5F8Q1K2X\"})")},
        {"StartImportTaxpayerTask", import, QStringLiteral("纳税人基础信息已经存在，不能重复导入"), true, 0, {},
         QStringLiteral("complete({\"error\":\"纳税人基础信息已经存在，不能重复导入\"})")},
        {"ModifyWebUserNameAndPassword", login, {}, true, 0, {}, QStringLiteral("complete()")},
        {"ModifyWebUserNameAndPassword", login, QStringLiteral("注册用户名或密码错误"), true, 0, {},
         QStringLiteral("complete(注册用户名或密码错误)")},
        {"ModifyWebUserPassword", password, {}, true, 0, {}, QStringLiteral("complete()")},
        {"ModifyWebUserPassword", password, {}, false, 0, QStringLiteral("原密码错误"),
         QStringLiteral("complete(原密码错误)")},
        {"ModifyWebUserPassword", password, {}, false, 0, {}, QStringLiteral("complete(修改电子税务局密码失败)")},
        {"ModifyTaxpayerNo", number, {}, true, 0, {}, QStringLiteral("complete({\"error\":\"\",\"errorCode\":0})")},
        {"ModifyTaxpayerNo", number, {}, true, 2, QStringLiteral("密码输入错误"),
         QStringLiteral("complete({\"error\":\"密码输入错误\",\"errorCode\":2})")},
        {"ModifyTaxpayerNo", number, {}, true, 999, QStringLiteral("数据库已锁定"),
         QStringLiteral("complete({\"error\":\"数据库已锁定\",\"errorCode\":999})")},
        {"ModifyTaxpayerNo", number, QStringLiteral("连接超时"), true, 0, {},
         QStringLiteral("complete({\"error\":\"连接超时\",\"errorCode\":1000})")},
        {"SyncTaxItems", {}, QStringLiteral("网络不可用"), true, 0, {}, QStringLiteral("complete(网络不可用)")},
        {"SyncTaxpayerBasicData", {kYunfan}, QStringLiteral("账户已注销"), true, 0, {},
         QStringLiteral("complete(账户已注销)")},
    };
    FTaxpayers->FImported = QJsonObject{{"djxh", kYunfan},
                                        {"nsrsbh", "91440300MA5F8Q1K2X"},
                                        {"nsrmc", QStringLiteral("云帆数码科技有限公司")},
                                        {"address", QStringLiteral("南山区")}};
    for (const TCase& c : cases) {
        // Both fakes raise the same text, so each case fails or succeeds whichever service its
        // action uses.
        FTaxpayers->FFail = FSync->FFail = c.fail;
        FTaxpayers->FOk = c.ok;
        FTaxpayers->FCode = c.code;
        FTaxpayers->FMessage = c.message;
        TRecordingView view;
        // The view handle always comes first, then the case's own arguments.
        QVariantList args{double(view.Handle())};
        args.append(c.args);
        const QVariant ticket = Call(QString::fromLatin1(c.action), args);
        EXPECT_TRUE(ticket.toString().startsWith(QStringLiteral("task:"))) << c.action;
        EXPECT_EQ(view.Settle(), QStringList{c.complete}) << c.action;
    }
    // Each service call got the page's values in order.
    const QStringList calls = FTaxpayers->Calls();
    // The recorded lines are the arguments joined by spaces, so each shows the page's values in
    // order.
    EXPECT_TRUE(calls.contains("ImportTaxpayer 91440300MA5F8Q1K2X yunfan01 Yf@123456"));
    EXPECT_TRUE(calls.contains("ModifyWebUserNameAndPassword 10114403000100012345 yunfan01 pw"));
    EXPECT_TRUE(calls.contains("ModifyRemoteWebUserPassword 10114403000100012345 old new"));
    EXPECT_TRUE(calls.contains("ModifyTaxpayerNoAndWebUserName 10114403000100012345 91440300MA5F8Q1K2Y yunfan01 pw"));
}

TEST_F(MiscActionsLocal, ShowTaxCalculatorOpensEachCalculatorModally) {
    QStringList opened;
    TModalSeam::Set([&](QDialog& d) {
        opened << QString::fromLatin1(d.metaObject()->className()) + " " + d.windowTitle();
        return int(QDialog::Rejected);
    });
    // Fourteen indices from -1 to 12 open twelve dialogs, so two of them open nothing; the rest
    // open one dialog each, in index order.
    for (int i = -1; i <= 12; ++i)
        EXPECT_FALSE(Call("ShowTaxCalculator", {i}).isValid());
    EXPECT_EQ(opened, QStringList({"TYysjsqForm 营业税计算器", "TYhsjsqForm 印花税计算器", "TFcsfForm 房产税费计算器",
                                   "TSfznjForm 税费滞纳金计算器", "TYgzsfForm 营改增税负测算",
                                   "TGsjsqForm 个税计算器", "TSybxForm 失业保险计算器", "TYbaoForm 医疗保险计算器",
                                   "TYlbxForm 养老保险计算器", "TGsbxForm 工伤保险计算器", "TSyubxForm 生育险计算器",
                                   "TGjjjcForm 公积金缴存计算器"}));
}

TEST_F(MiscActionsLocal, TaxItemsGroupSurtaxesUnderTheirMainTax) {
    // VAT with its city-construction surtax, corporate income tax, and two
    // surtaxes whose main tax (stamp duty) is no longer valid.
    AddTaxItem("M1", kBeichen, "0", "", "10101", "101014001");
    AddTaxItem("S1", kBeichen, "1", "M1", "10109", "101090101");
    AddTaxItem("M2", kBeichen, "0", "", "10104", "101040001");
    AddTaxItem("M3", kBeichen, "0", "", "10111", "101110200", "N");
    AddTaxItem("S3", kBeichen, "1", "M3", "10109", "101090102");
    AddTaxItem("S4", kBeichen, "1", "M3", "10109", "101090103");
    AddTaxItem("X1", kYunfan, "0", "", "10101", "101014001");

    // The text of this answer is compared with an answer for an empty key below.
    const QString text = Call("GetTaxItems", {QStringLiteral("whatever")}).toString();
    // The search key is not used.
    EXPECT_EQ(Call("GetTaxItems", {QString()}).toString(), text);
    const QJsonArray groups = QJsonDocument::fromJson(text.toUtf8()).array();
    QStringList shape;
    // Each group becomes "id:items" for a main tax, or "group " plus its rdzsuuid when the group
    // has no id of its own.
    for (const QJsonValue& g : groups) {
        QStringList items;
        for (const QJsonValue& i : g["items"].toArray())
            items << i["id"].toString();
        shape << (g.toObject().contains("id") ? g["id"].toString() : "group " + g["rdzsuuid"].toString()) + ":" +
                     items.join(',');
    }
    // Every surtax without its main tax gets a group of its own.
    EXPECT_EQ(shape, QStringList({"M1:S1", "M2:", "group 000000:S3", "group 000000:S4"}));

    // Codes are shown by their names: the entry date loses its time, the rate comes from slhdwse,
    // and the period and method codes become their labels.
    const QJsonObject vat = groups.at(0).toObject();
    EXPECT_EQ(vat["isMaster"], true);
    EXPECT_EQ(vat["zfsbz"], QStringLiteral("主税"));
    EXPECT_EQ(vat["zsxmMc"], QStringLiteral("增值税"));
    EXPECT_EQ(vat["rdrq"], QStringLiteral("2019-01-05"));
    EXPECT_EQ(vat["sldwse"], QStringLiteral("0.13"));
    EXPECT_EQ(vat["nsqxMc"], QStringLiteral("季"));
    EXPECT_EQ(vat["sbqxMc"], QStringLiteral("期满之日起30日内"));
    EXPECT_EQ(vat["zsdlfsMc"], QStringLiteral("自行申报"));
    const QJsonObject surtax = vat["items"].toArray().at(0).toObject();
    EXPECT_EQ(surtax["isMaster"], false);
    EXPECT_EQ(surtax["zfsbz"], QStringLiteral("附税"));
    EXPECT_EQ(surtax["masterId"], QStringLiteral("M1"));
    EXPECT_EQ(surtax["zspmMc"], QStringLiteral("市区（增值税附征）"));
    // A surtax carries masterId and has no items member of its own.
    EXPECT_FALSE(surtax.contains("items"));

    // A taxpayer without tax items gets an empty array.
    UseTaxpayer(QStringLiteral("10199999999999999999"));
    EXPECT_EQ(Call("GetTaxItems", {QString()}).toString(), QStringLiteral("[]"));
}
