// The "lambda" actions as the bridge calls them: the key check with the
// demo soft key against taxsim's revocation service, the personal-income-
// tax client started from the registry file (the stand-in program, a
// script in place of the downloader, programs missing or not executable),
// and the social-insurance site through taxsim's back end, with the
// desktop's "open" recorded through the shell seam.
#include "RecordingView.h"
#include "ServiceTestSupport.h"
#include "TaxSimProcess.h"
#include "TestSupport.h"

#include "Tamb.App.h"
#include "Tamb.Container.h"
#include "Tamb.Corvil.h"
#include "Tamb.Data.Persister.h"
#include "Tamb.NativeAction.h"
#include "Tamb.Process.h"
#include "Tamb.Registry.h"
#include "Tamb.Task.h"
#include "Tamb.UI.Dialogs.h"
#include "TambApp.App.LambdaActions.h"
#include "TambApp.Biz.Impl.MiscService.h"
#include "TambApp.Remote.Impl.LambdaService.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>
#include <QUrl>
#include <cerrno>
#include <gtest/gtest.h>
#include <httplib.h>

namespace {
const QString kYunfan = QStringLiteral("10114403000100012345");  // the demo key's taxpayer, ssoType "1"
const QString kQinghe = QStringLiteral("10114403000100056789");  // its key is revoked, ssoType "0"
const QString kBeichen = QStringLiteral("10112101000012345678"); // ssoType "0"

// Writes an application setting; the key check, the installer path and the social-insurance mode
// read these.
void Set(const char* AKey, const QString& AValue) {
    TApp::GetContext().GetSettings().SetValue(QString::fromLatin1(AKey), AValue);
}
// Writes a session value; the flag actions and the entry actions read these.
void SetSession(const char* AKey, const QString& AValue) {
    TApp::GetContext().GetSession().SetValue(QString::fromLatin1(AKey), AValue);
}
// Switches to the soft key provider with the given certificate and key files after
// TCorvilTools::Reset; the trust file is the same for every case.
void UseKey(const QString& ACert, const QString& AKey) {
    TCorvilTools::Reset();
    Set("CA_KEY_PROVIDER", QStringLiteral("soft"));
    Set("CA_TRUST_FILE", QStringLiteral("ukey/ca.crt"));
    Set("CA_SOFT_CERT_FILE", ACert);
    Set("CA_SOFT_KEY_FILE", AKey);
}
// Parses a JSON object from text; bad text yields an empty object, so member checks fail instead
// of crashing.
QJsonObject Json(const QString& AText) {
    return QJsonDocument::fromJson(AText.toUtf8()).object();
}
// Creates the parent folders, writes the whole text, then sets permissions; the comma expression
// closes the file and yields true so the chain reaches setPermissions, and any failed step makes
// the result false.
bool WriteFile(const QString& APath, const QByteArray& AText, QFile::Permissions APermissions) {
    QDir().mkpath(QFileInfo(APath).absolutePath());
    QFile f(APath);
    return f.open(QIODevice::WriteOnly) && f.write(AText) == AText.size() && (f.close(), true) &&
           f.setPermissions(APermissions);
}
// Owner and user may execute; the tests switch a file between this and kPlain to make starting it
// succeed or fail with EACCES.
const QFile::Permissions kExecutable =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::ExeUser;
// No execute bit: starting such a file fails with the system's "permission denied" reason.
const QFile::Permissions kPlain = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser;
} // namespace

class LambdaActionsTest : public ServiceTest {
protected:
    // Runs once for the suite: the "lambda" actions are registered and one taxsim process is
    // started; a start failure is kept in gError and reported by every SetUp rather than here.
    static void SetUpTestSuite() {
        RegisterNativeAction(QStringLiteral("lambda"), TLambdaWebActions::staticMetaObject);
        gSim = new TTaxSimProcess;
        gStarted = gSim->Start(gError);
    }
    static void TearDownTestSuite() { delete gSim; }
    void SetUp() override {
        // The root path is read before ServiceTest::SetUp so TearDown can restore it after
        // ThePersonalIncomeTaxClientOrItsInstaller changes it.
        FRoot = TTambApp::GetRootPath();
        ServiceTest::SetUp();
        // Without a running taxsim every test stops here with the start error.
        ASSERT_TRUE(gStarted) << gError.toStdString();
        // Each test starts from taxsim's initial data and with no faults left over from an earlier
        // test.
        ASSERT_TRUE(gSim->Reset());
        ASSERT_TRUE(gSim->ClearFaults());
        // The previous configuration directory is kept for TearDown while this test uses the
        // temporary FConfig.
        FConfigBefore = TApp::GetConfigDir();
        TApp::Configure(QString(), QString(), FConfig.path());
        TApp::Reset();
        UseTaxpayer(kYunfan);
        gSim->UseAsGateway();
        // The key check asks taxsim's revocation service, not a real one.
        Set("CA_SUPPORT_URL", gSim->RevocationUrl());
        // The two taxpayers the key and social-insurance cases look up by djxh.
        P().ExecuteNoneQuery(
            QStringLiteral("INSERT INTO t_taxpayers (id, djxh, nsrsbh, nsrmc, enabled) VALUES "
                           "('10114403000100012345','10114403000100012345','91440300MA5F8Q1K2X',"
                           "'云帆数码科技有限公司',1), ('10114403000100056789','10114403000100056789',"
                           "'91440300MA5G3R7L9T','青禾餐饮管理有限公司',1)"));
        // The real services are used here, so the entry actions reach taxsim through them.
        ServiceLocator::Override<IMiscService>(std::make_shared<TMiscService>());
        ServiceLocator::Override<ILambdaRemoteService>(std::make_shared<TLambdaRemoteService>());
        // The desktop "open" is replaced by a recorder; the mutex guards the list because Opened()
        // reads it from the test thread while tasks may add to it.
        TShellUtils::SetOpener([this](const QString& a) {
            QMutexLocker l(&FLock);
            FOpened << a;
        });
        // Every flag the actions read is emptied so no test sees a value left by another.
        for (const char* key :
             {"allowPayment", "allowDeclare", "isCAUser", "declareCheckCA", "payCheckCA", "pitDeclareOn",
              "SWSSOEnabled", "nsrdzdah", "startFromStbClient", "PRODUCTION_MODE"})
            SetSession(key, QString());
    }
    void TearDown() override {
        // Waiting for idle tasks first keeps a late task from calling the opener, which captures
        // this fixture, after it is gone.
        TTaskExecutor::WaitForIdle();
        TShellUtils::SetOpener(nullptr);
        TApp::Configure(FRoot, QString(), FConfigBefore);
        TApp::Reset();
        qunsetenv("OVRA_PIT_CLIENT_MARK");
        ServiceTest::TearDown();
    }
    // Invokes an action through the native action registry the way the page does.
    static QVariant Call(const QString& action, const QVariantList& args = {}) {
        return TNativeActionRegistry::Invoke(QStringLiteral("lambda"), action, args);
    }
    // Runs an asynchronous action; what the page heard, and whether a task was submitted.
    QStringList Run(const QString& action, bool* submitted = nullptr) {
        TRecordingView view;
        // Comparing the executor's submitted count before and after tells whether the action
        // queued a task.
        const qint64 before = TTaskExecutor::SubmittedCount();
        const QVariant answer = Call(action, {double(view.Handle())});
        const QStringList calls = view.Settle();
        const bool taskRan = TTaskExecutor::SubmittedCount() != before;
        // The answer starts with "task:" exactly when a task was submitted, so the returned ticket
        // and the executor must agree.
        EXPECT_EQ(taskRan, answer.toString().startsWith(QStringLiteral("task:")));
        if (submitted)
            *submitted = taskRan;
        return calls;
    }
    QStringList Opened() {
        // Returns a copy taken under the lock, so callers may index it while a task could still
        // append.
        QMutexLocker l(&FLock);
        return FOpened;
    }
    // The page a recorded address leads to.
    QString Fetch(const QString& AAddress) {
        const QUrl url(AAddress);
        // Host and port come from the address and the request keeps the path and query fully
        // encoded, so the token reaches taxsim as sent; a failed request gives an empty string.
        httplib::Client client(url.host().toStdString(), url.port());
        auto res = client.Get(
            url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded).toStdString());
        return res ? QString::fromStdString(res->body) : QString();
    }

    // Shared by all tests of the suite: one taxsim process, its start result and its error text.
    static inline TTaxSimProcess* gSim = nullptr;
    static inline bool gStarted = false;
    static inline QString gError;
    QTemporaryDir FConfig;
    QString FRoot, FConfigBefore;
    QMutex FLock;
    QStringList FOpened;
};

// The table shows AllowSubmitDeclaration is true unless allowDeclare is "N", CheckCAOnDeclare
// needs both declareCheckCA and isCAUser "Y", and CheckCAOnPayment is true when payCheckCA is "Y"
// even for isCAUser "N".
TEST_F(LambdaActionsTest, FlagsComeFromTheSession) {
    struct TCase {
        const char* action;
        QList<std::pair<const char*, const char*>> session;
        bool expected;
    } cases[] = {
        {"AllowPayment", {}, false},
        {"AllowPayment", {{"allowPayment", "Y"}}, true},
        {"AllowSubmitDeclaration", {}, true},
        {"AllowSubmitDeclaration", {{"allowDeclare", "N"}}, false},
        {"CheckCAOnDeclare", {{"declareCheckCA", "Y"}}, false},
        {"CheckCAOnDeclare", {{"declareCheckCA", "Y"}, {"isCAUser", "Y"}}, true},
        {"CheckCAOnPayment", {{"payCheckCA", "Y"}, {"isCAUser", "N"}}, true},
        {"CheckCAOnPayment", {{"isCAUser", "Y"}}, false},
    };
    for (const TCase& c : cases) {
        // The five flags are emptied before each case so a value set by the previous case does not
        // decide this one.
        for (const char* key : {"allowPayment", "allowDeclare", "isCAUser", "declareCheckCA", "payCheckCA"})
            SetSession(key, QString());
        for (const auto& [k, v] : c.session)
            SetSession(k, QString::fromLatin1(v));
        EXPECT_EQ(Call(QString::fromLatin1(c.action)).toBool(), c.expected) << c.action;
    }
}

// A missing key and a key of another taxpayer are answered at once with no task; every other case
// submits a task, and only the revoked key ends with a message.
TEST_F(LambdaActionsTest, CheckCAWithTheSoftKey) {
    struct TCase {
        const char* what;
        QString cert, key, taxpayer, mode;
        QString expected;
        bool submitted;
    } cases[] = {
        {"no key: answered at once", "ukey/none.crt", "ukey/none.key", kYunfan, "PROD",
         QStringLiteral("请插入CA优Key设备"), false},
        {"the key of another taxpayer", "ukey/token2.crt", "ukey/token2.key", kYunfan, "PROD",
         QStringLiteral("您插入的优Key不是当前纳税人所绑定的Key不一致,请插入正确的优Key"), false},
        {"outside production: no revocation check", "ukey/token.crt", "ukey/token.key", kYunfan, "",
         QString(), true},
        {"production, a valid key", "ukey/token.crt", "ukey/token.key", kYunfan, "PROD", QString(), true},
        {"production, the demo's key of its current taxpayer", "ukey/token3.crt", "ukey/token3.key", kBeichen,
         "PROD", QString(), true},
        {"production, a revoked key", "ukey/token2.crt", "ukey/token2.key", kQinghe, "PROD",
         QStringLiteral("CA证书已经吊销，请插入正确的CA设备"), true},
    };
    for (const TCase& c : cases) {
        UseKey(c.cert, c.key);
        UseTaxpayer(c.taxpayer);
        // An empty mode stands for outside production, where the revocation service is not asked.
        SetSession("PRODUCTION_MODE", c.mode);
        bool submitted = false;
        const QStringList calls = Run(QStringLiteral("CheckCA"), &submitted);
        ASSERT_EQ(calls.size(), 1) << c.what;
        // An empty expected text gives "complete()", the success answer.
        EXPECT_EQ(calls.first(), QStringLiteral("complete(%1)").arg(c.expected)) << c.what;
        EXPECT_EQ(submitted, c.submitted) << c.what;
    }
}

TEST_F(LambdaActionsTest, ThePersonalIncomeTaxClientOrItsInstaller) {
    QTemporaryDir root, pit;
    TApp::Configure(root.path(), QString(), QString());
    const QString mark = root.path() + "/started.txt";
    qputenv("OVRA_PIT_CLIENT_MARK", QFile::encodeName(mark));
    const QString installer = root.path() + "/resources/other/wendlow.exe";
    const QByteArray script = "#!/bin/sh\necho wendlow >> \"$OVRA_PIT_CLIENT_MARK\"\n";
    const QString program = pit.path() + "/Brennock_SH.exe";
    // The path comes from the OVRA_PIT_CLIENT build definition; the file is copied into the
    // registered folder as the program to start.
    const QString standIn = QStringLiteral(OVRA_PIT_CLIENT);
    // Writes a registry file with one section whose DS_InstalledPath is the given folder; the
    // ASSERT inside the lambda only leaves the lambda.
    auto registry = [&](const QString& path) {
        ASSERT_TRUE(WriteFile(TRegistry::FileName(),
                              "[SOFTWARE/Vestrel/Fennick_DS3.0]\nDS_InstalledPath=" + path.toUtf8() + "\n",
                              kPlain));
    };
    auto started = [&] {
        QFile f(mark);
        const QString text = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        QFile::remove(mark);
        return text;
    };
    // The system's text for EACCES, the reason expected when a file without the execute bit is
    // started.
    const QString denied = TProcessUtils::SystemErrorText(EACCES);

    // With pitDeclareOn "N" the action answers at once, so submitted must come back false.
    SetSession("pitDeclareOn", QStringLiteral("N"));
    bool submitted = true;
    EXPECT_EQ(Run(QStringLiteral("PersonalIncomeTaxDeclareEntry"), &submitted),
              QStringList{"complete(此功能暂未开放)"});
    EXPECT_FALSE(submitted);
    SetSession("pitDeclareOn", QStringLiteral("Y"));

    // Not installed and no installer: the key is created on the way.
    EXPECT_EQ(Run(QStringLiteral("PersonalIncomeTaxDeclareEntry")),
              QStringList{"complete(启动个税申报客户端安装程序失败,安装文件不存在)"});
    // After that failed attempt the registry file already holds the section, though nothing was
    // installed.
    QFile reg(TRegistry::FileName());
    ASSERT_TRUE(reg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(reg.readAll().contains("[SOFTWARE/Vestrel/Fennick_DS3.0]"));
    reg.close();

    // Not installed: the downloader starts.
    ASSERT_TRUE(WriteFile(installer, script, kExecutable));
    EXPECT_EQ(Run(QStringLiteral("PersonalIncomeTaxDeclareEntry")), QStringList{"complete()"});
    // The script ran once and appended "wendlow".
    EXPECT_EQ(started(), QStringLiteral("wendlow\n"));
    // Without the execute bit the installer cannot start, and the message ends with the system's
    // reason.
    ASSERT_TRUE(QFile::setPermissions(installer, kPlain));
    EXPECT_EQ(Run(QStringLiteral("PersonalIncomeTaxDeclareEntry")),
              QStringList{"complete(启动个税申报客户端安装程序失败," + denied + ")"});

    // Registered in a folder without the program: no fallback to the installer.
    ASSERT_TRUE(QFile::setPermissions(installer, kExecutable));
    // The folder is registered but holds no program, so the not-installed message comes back and
    // the installer is not started, which the empty mark file shows.
    registry(pit.path() + "/");
    EXPECT_EQ(Run(QStringLiteral("PersonalIncomeTaxDeclareEntry")),
              QStringList{"complete(未安装个税客户端软件，请联系系统运维人员解决)"});
    EXPECT_EQ(started(), QString());

    // Installed: the stand-in client starts (with the path alone as its command line).
    ASSERT_TRUE(QFile::copy(standIn, program)) << standIn.toStdString();
    EXPECT_EQ(Run(QStringLiteral("PersonalIncomeTaxDeclareEntry")), QStringList{"complete()"});
    EXPECT_EQ(started(), "started " + program + " 1\n");

    // A program that cannot be started: the system's reason.
    ASSERT_TRUE(QFile::setPermissions(program, kPlain));
    EXPECT_EQ(Run(QStringLiteral("PersonalIncomeTaxDeclareEntry")),
              QStringList{"complete(启动个税申报客户端程序失败," + denied + ")"});
}

TEST_F(LambdaActionsTest, TheTokenIsFormUrlEncoded) {
    // Letters, digits and "*-._" stay as they are.
    EXPECT_EQ(TLambdaWebActions::HTTPEncode(QStringLiteral("AZaz09*-._")), QStringLiteral("AZaz09*-._"));
    // A space becomes "+" and "+", "/", "=", "&", "%", "?" become "%" with two upper-case hex
    // digits, e.g. "/" gives "%2F".
    EXPECT_EQ(TLambdaWebActions::HTTPEncode(QStringLiteral("a b+/=&%?")),
              QStringLiteral("a+b%2B%2F%3D%26%25%3F"));
    // Non-ASCII text is encoded byte by byte from UTF-8: "令" is three bytes, hence three escapes.
    EXPECT_EQ(TLambdaWebActions::HTTPEncode(QStringLiteral("令牌 é")),
              QStringLiteral("%E4%BB%A4%E7%89%8C+%C3%A9"));
}

TEST_F(LambdaActionsTest, TheSocialInsuranceSiteBySingleSignOn) {
    // Checks on the caller's thread.
    EXPECT_EQ(Run(QStringLiteral("SocialInsurancePremiumsDeclareEntry")),
              QStringList{"complete(社保费申报系统暂时未开放)"});
    SetSession("SWSSOEnabled", QStringLiteral("Y"));
    bool submitted = true;
    // Enabled but without nsrdzdah the registration message comes back before any task is queued.
    EXPECT_EQ(Run(QStringLiteral("SocialInsurancePremiumsDeclareEntry"), &submitted),
              QStringList{"complete(没有查询到社保登记信息)"});
    EXPECT_FALSE(submitted);

    // ssoType "1": the site's address with the three parameters, in the
    // desktop's browser, where the taxpayer is logged in.
    SetSession("nsrdzdah", QStringLiteral("440300123450001"));
    SetSession("isCAUser", QStringLiteral("Y"));
    // With a registration number and a CA user a task runs; success is the object whose "error" is
    // empty.
    EXPECT_EQ(Run(QStringLiteral("SocialInsurancePremiumsDeclareEntry")),
              QStringList{"complete({\"error\":\"\"})"});
    ASSERT_EQ(Opened().size(), 1);
    const QString byAddress = Opened().first();
    EXPECT_TRUE(byAddress.startsWith(gSim->Url() +
                                     "/sbf/ssoLogin?channel=client&NSRDZDAH=440300123450001&sbType=1"
                                     "&webLoginToken="))
        << byAddress.toStdString();
    // The token's end shows it passed through HTTPEncode before being appended.
    EXPECT_TRUE(byAddress.endsWith(QStringLiteral("%2B%2F%3D"))) << byAddress.toStdString();
    // Following the address to taxsim shows the parameters arrived: the page names the current
    // taxpayer and marks a CA user.
    const QString page = Fetch(byAddress);
    EXPECT_TRUE(page.contains(QStringLiteral("云帆数码科技有限公司"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("（CA用户）")));

    // Another type with SBF_SSO_MODE "1": the page gets the address and the
    // body to post, and no browser opens.
    FOpened.clear();
    UseTaxpayer(kBeichen);
    SetSession("nsrdzdah", QString());
    SetSession("startFromStbClient", QStringLiteral("Y"));
    Set("SBF_SSO_MODE", QStringLiteral("1"));
    // With SBF_SSO_MODE "1" the page itself gets the address and the form body to post.
    QStringList calls = Run(QStringLiteral("SocialInsurancePremiumsDeclareEntry"));
    ASSERT_EQ(calls.size(), 1);
    // mid(9) drops "complete(" (nine characters) and chopped(1) the closing ")", leaving the JSON
    // argument.
    const QJsonObject wrapper = Json(calls.first().mid(9).chopped(1));
    // QJsonObject lists keys in sorted order, so this checks that exactly "token" and "url" are
    // present.
    EXPECT_EQ(wrapper.keys(), (QStringList{"token", "url"}));
    EXPECT_EQ(wrapper.value("url").toString(), gSim->Url() + "/sbf/ssoLogin?channel=client");
    EXPECT_TRUE(wrapper.value("token").toString().startsWith("token=")) << calls.first().toStdString();
    EXPECT_TRUE(Opened().isEmpty());

    // Otherwise the plain address with the token.
    Set("SBF_SSO_MODE", QStringLiteral("0"));
    // With SBF_SSO_MODE "0" the plain address with the token is opened on the desktop.
    EXPECT_EQ(Run(QStringLiteral("SocialInsurancePremiumsDeclareEntry")),
              QStringList{"complete({\"error\":\"\"})"});
    ASSERT_EQ(Opened().size(), 1);
    EXPECT_TRUE(Opened().first().startsWith(gSim->Url() + "/sbf/ssoLogin?channel=client&token="));
    EXPECT_TRUE(Fetch(Opened().first()).contains(QStringLiteral("沈阳北辰精密机械有限公司")));

    // The back end's refusal, a failed call and a call that times out reach
    // the page as the one member "error".
    FOpened.clear();
    // taxsim refuses this djxh, and its message reaches the page inside "error".
    UseTaxpayer(QStringLiteral("10100000000000000000"));
    calls = Run(QStringLiteral("SocialInsurancePremiumsDeclareEntry"));
    EXPECT_EQ(calls,
              QStringList{"complete({\"error\":\"纳税人[10100000000000000000]未开通社保费网上申报\"})"});
    UseTaxpayer(kBeichen);
    // One HTTP 500 on D0011: the next call fails and the page still gets one complete with a
    // non-empty error.
    ASSERT_TRUE(gSim->Fault({{"serviceId", "D0011"}, {"kind", "http"}, {"status", 500}, {"times", 1}}));
    calls = Run(QStringLiteral("SocialInsurancePremiumsDeclareEntry"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_FALSE(Json(calls.first().mid(9).chopped(1)).value("error").toString().isEmpty())
        << calls.first().toStdString();
    // The gateway timeout is set to 1 and the next D0011 reply is held 3000 ms, so that call runs
    // out of time.
    Set("TAX_GATEWAY_TIMEOUT", QStringLiteral("1"));
    ASSERT_TRUE(gSim->Fault({{"serviceId", "D0011"}, {"kind", "delay"}, {"ms", 3000}, {"times", 1}}));
    calls = Run(QStringLiteral("SocialInsurancePremiumsDeclareEntry"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_FALSE(Json(calls.first().mid(9).chopped(1)).value("error").toString().isEmpty())
        << calls.first().toStdString();
    // None of the failing calls opened an address.
    EXPECT_TRUE(Opened().isEmpty());
}

namespace {
// Answers D0011 with a scripted reply, or raises something that is not the
// common exception class.
class TScriptedLambda final : public TRemoteService, public ILambdaRemoteService {
    // GetSocialWebSSOToken answers with FReply, or throws std::runtime_error when FRaise is set.
    RemoteServiceIdAttribute("00000") public : QString
                                               GetSocialWebSSOToken(const QString&, const QString&) override {
        if (FRaise)
            throw std::runtime_error("boom");
        return FReply;
    }
    // The other members answer empty; the entry action under test does not need them.
    QString GetSocialWebSSOTokenX(const QString&, const QString&, const QString&) override { return {}; }
    QString GetIsOnTrialMode() override { return {}; }
    QString FReply;
    bool FRaise = false;
};
} // namespace

// Addresses with a file or javascript scheme and an empty address are all answered with the
// wrong-address message, a reply that is not JSON with the credential failure, and an exception
// outside ETambException with one complete carrying an error.
TEST_F(LambdaActionsTest, HostileRepliesAndUnexpectedFailuresStillCompleteOnce) {
    SetSession("SWSSOEnabled", QStringLiteral("Y"));
    SetSession("startFromStbClient", QStringLiteral("Y"));
    auto fake = std::make_shared<TScriptedLambda>();
    ServiceLocator::Override<ILambdaRemoteService>(fake);
    for (const QString& url :
         {QStringLiteral("file:///etc/passwd?"), QStringLiteral("javascript:alert(1)//?"), QString()}) {
        // Each reply is well-formed JSON with ssoType "0", so only the address differs between the
        // three runs.
        fake->FReply = QJsonDocument(QJsonObject{{"token", "t"}, {"ssoType", "0"}, {"url", url}}).toJson();
        EXPECT_EQ(Run(QStringLiteral("SocialInsurancePremiumsDeclareEntry")),
                  QStringList{"complete({\"error\":\"社保费申报系统地址不正确\"})"});
    }
    fake->FReply = QStringLiteral("not json");
    EXPECT_EQ(Run(QStringLiteral("SocialInsurancePremiumsDeclareEntry")),
              QStringList{"complete({\"error\":\"获取社保费申报系统登录凭证失败\"})"});
    EXPECT_TRUE(Opened().isEmpty());

    // From here the fake throws std::runtime_error; the action must still complete exactly once
    // with an error.
    fake->FRaise = true;
    const QStringList calls = Run(QStringLiteral("SocialInsurancePremiumsDeclareEntry"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_FALSE(Json(calls.first().mid(9).chopped(1)).value("error").toString().isEmpty());
}

// Calls the real remote service directly against taxsim, with no action in between.
TEST_F(LambdaActionsTest, TheBackEndServiceSendsItsParameterNames) {
    TLambdaRemoteService service;
    EXPECT_TRUE(Json(service.GetSocialWebSSOTokenX(QStringLiteral("91440300MA5G3R7L9T"),
                                                   QStringLiteral("qinghe"), QStringLiteral("Qh888888")))
                    .contains(QStringLiteral("token")));
    EXPECT_EQ(service.GetIsOnTrialMode(), QStringLiteral("N"));
    // After one HTTP 500 the call answers an empty string, IsSuccess is false and an error message
    // is kept.
    ASSERT_TRUE(gSim->Fault({{"serviceId", "D0011"}, {"kind", "http"}, {"status", 500}, {"times", 1}}));
    EXPECT_EQ(service.GetSocialWebSSOToken(kYunfan, QStringLiteral("Y")), QString());
    EXPECT_FALSE(service.IsSuccess());
    EXPECT_FALSE(service.GetErrorMessage().isEmpty());
}
