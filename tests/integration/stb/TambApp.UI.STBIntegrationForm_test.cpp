// The bureau forms in a real off-screen browser against the bureau's sites
// that taxsim serves on loopback addresses of their own.
#include "PageTestSupport.h"
#include "ServiceTestSupport.h"
#include "TaxSimProcess.h"
#include "Tamb.Crypto.h"
#include "Tamb.Data.SessionData.h"
#include "Tamb.UI.CommonDialog.h"
#include "TambApp.App.LambdaActions.h"
#include "TambApp.Remote.Impl.LambdaService.h"
#include "TambApp.UI.SBFDeclareWrapperForm.h"
#include "TambApp.UI.STBIntegrationAltForm.h"
#include "TambApp.UI.STBIntegrationBSForm.h"
#include "TambApp.UI.STBIntegrationForm.h"
#include "TambApp.UI.STBLoginSecretForm.h"
#include "TambApp.UI.STBSupport.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace {
// Demo taxpayers and their bureau secrets (simulator/seed/world.json).
struct TTaxpayer {
    // Use stores this as both Id and djxh of the session taxpayer, and StoredSecret looks up the
    // saved secret under it.
    const char* djxh;
    const char* nsrsbh;
    // The secret the simulated bureau accepts for this taxpayer; kLinji and kQinghe share one.
    const char* secret;
};
// The default taxpayer, set in SetUp; the forms have to ask for its secret, which the
// refused-secret tests rely on.
const TTaxpayer kBeichen{"10112101000012345678", "91210100MA0XK7QW3R", "Bc2026"};
const TTaxpayer kLinji{"10114403000100099001", "92440300MA5H1W2E3R", "583920"};
const TTaxpayer kQinghe{"10114403000100056789", "91440300MA5G3R7L9T", "583920"};

// One simulator process shared by the whole suite, created in SetUpTestSuite and deleted in
// TearDownTestSuite; each test resets it in SetUp instead of starting a new one.
TTaxSimProcess* gSim = nullptr;

class STBFormsTest : public ServiceTest {
protected:
    static void SetUpTestSuite() {
        gSim = new TTaxSimProcess;
        gSim->ServeBureau();
        QString error;
        ASSERT_TRUE(gSim->Start(error)) << error.toStdString();
    }
    static void TearDownTestSuite() {
        delete gSim;
        gSim = nullptr;
    }
    // Before each test the simulator is reset and set as both gateway and bureau. Dialogs are
    // scripted, and those already recorded are taken away so that later TakeDialogs calls return
    // only this test's. kBeichen then becomes the current taxpayer.
    void SetUp() override {
        ServiceTest::SetUp();
        ASSERT_TRUE(gSim);
        gSim->Reset();
        gSim->UseAsGateway();
        gSim->UseAsBureau();
        TestSupport::InstallScriptedDialogs();
        TestSupport::TakeDialogs();
        Use(kBeichen);
    }
    // Clears the modal seam so a later test's dialogs are not answered by this test's lambda, and
    // empties the session settings and page timeout that some tests set.
    void TearDown() override {
        TModalSeam::Clear();
        TApp::GetContext().GetSession().SetValue(QStringLiteral("LN_STB_WSBS_INT_SETTINGS"), QVariant());
        TApp::GetContext().GetSettings().SetValue(QStringLiteral("STB_PAGE_TIMEOUT"), QString());
        ServiceTest::TearDown();
    }
    void Use(const TTaxpayer& t) {
        TSessionTaxpayer s;
        s.Id = s.djxh = QString::fromLatin1(t.djxh);
        s.nsrsbh = QString::fromLatin1(t.nsrsbh);
        TApp::GetContext().GetSession().SetCurrentTaxpayer(s);
    }
    // Answers the secret dialog with these secrets in turn (an empty one
    // cancels it); counts how often it was asked.
    void AnswerSecrets(QStringList ASecrets) {
        // FAsked starts again from zero, so each call counts only the dialogs shown after it.
        FAsked = 0;
        // The lambda holds its own copy of the list and is mutable, so each dialog takes the next
        // secret from it; any dialog other than the secret form is rejected without being counted.
        TModalSeam::Set([this, ASecrets](QDialog& d) mutable {
            auto* form = qobject_cast<TSTBLoginSecretForm*>(&d);
            if (!form)
                return int(QDialog::Rejected);
            ++FAsked;
            form->show();
            FAskedFor = form->lblTaxpayerNo->Caption();
            // An exhausted list gives an empty secret, which is answered like a cancel. So
            // AnswerSecrets({}) cancels any dialog, and FAsked 0 shows none was shown; with
            // {wrong1, wrong2, right}, a fourth dialog would be cancelled.
            const QString secret = ASecrets.isEmpty() ? QString() : ASecrets.takeFirst();
            if (secret.isEmpty())
                return int(QDialog::Rejected);
            form->txtSecret->setText(secret);
            form->btnOK->click();
            return form->result();
        });
    }
    // Creates the form from its meta-object as the client does and runs RunInitialize before show.
    // The unique_ptr deletes the form at the end of its scope, which is why tests open forms in
    // inner blocks before opening the next.
    template <class F> std::unique_ptr<F> Open() {
        std::unique_ptr<F> form(static_cast<F*>(TTambSkinForm::CreateInstance(F::staticMetaObject)));
        form->resize(1000, 700);
        form->RunInitialize();
        form->show();
        return form;
    }
    // Waits until the browser shows the bureau's main page; the taxpayer
    // number it shows.
    static QString MainPageTaxpayer(TWebBrowser* ABrowser, const QString& AMainPath) {
        // Polls for up to 60 s until the URL holds the main path and the nsrsbh element has text.
        // On timeout it returns the last text read, so the caller's comparison fails instead of
        // hanging; the script's ||{} makes a missing element read as an empty string.
        QString shown;
        TestSupport::WaitUntil(
            [&] {
                if (!ABrowser->LocationUrl().contains(AMainPath))
                    return false;
                shown = PageTest::Eval(ABrowser->page(),
                                       QStringLiteral("(document.getElementById('nsrsbh')||{}).textContent||''"))
                            .toString();
                return !shown.isEmpty();
            },
            60000);
        return shown;
    }
    static QString StoredSecret(const TTaxpayer& t) {
        return TPersisterSessionDataUtils::GetValue(QStringLiteral("LN_STB_WSBS_SAVED_SECRET"),
                                                    QString::fromLatin1(t.djxh));
    }
    static QString PageText(TWebBrowser* ABrowser) {
        return PageTest::Eval(ABrowser->page(), QStringLiteral("document.body?document.body.innerText:''")).toString();
    }

    int FAsked = 0;
    QString FAskedFor;
};
} // namespace

TEST_F(STBFormsTest, ModeALogsInAsksForARefusedSecretSavesItAndReusesIt) {
    // Wrong twice, then right: the dialog comes back until the bureau takes it.
    AnswerSecrets({QStringLiteral("wrong1"), QStringLiteral("wrong2"), QString::fromLatin1(kBeichen.secret)});
    {
        auto form = Open<TSTBIntegrationForm>();
        EXPECT_EQ(form->FLoginUrl, TSTBSupport::InternalServer() + QStringLiteral(":9906/hlwsb/login.html"));
        EXPECT_EQ(form->FDefaultSecret, QStringLiteral("qk20190417"));
        EXPECT_EQ(MainPageTaxpayer(form->XBrowser, QStringLiteral("/hlwsb/main_fca.html")),
                  QString::fromLatin1(kBeichen.nsrsbh));
        PageTest::Shoot(*form, QStringLiteral("stb-mode-a-main.png"));
        EXPECT_EQ(FAsked, 3);
        EXPECT_EQ(FAskedFor, QString::fromLatin1(kBeichen.nsrsbh));
        EXPECT_TRUE(form->isVisible());
    }
    // Saved encrypted, never as it stands.
    const QString stored = StoredSecret(kBeichen);
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains(QString::fromLatin1(kBeichen.secret)));
    // The stored value decrypts, as AES-256 with the key TSTBSupport holds, back to exactly the
    // secret that was typed.
    EXPECT_EQ(TAesUtils::DecryptString(stored, QString::fromLatin1(TSTBSupport::SecretAesKey), TAesKeySize::Bits256),
              QString::fromLatin1(kBeichen.secret));

    // The next opening logs in with it without asking.
    AnswerSecrets({});
    auto again = Open<TSTBIntegrationForm>();
    EXPECT_EQ(MainPageTaxpayer(again->XBrowser, QStringLiteral("/hlwsb/main_fca.html")),
              QString::fromLatin1(kBeichen.nsrsbh));
    EXPECT_EQ(FAsked, 0);

    // The session ends at the bureau: its public login page closes the form.
    bool deleted = false;
    // The wait for cookieRemoved is capped at 2 s and its result is not checked, so the test goes
    // on either way.
    again->XBrowser->Profile()->cookieStore()->deleteAllCookies();
    QObject::connect(again->XBrowser->Profile()->cookieStore(), &QWebEngineCookieStore::cookieRemoved,
                     [&] { deleted = true; });
    TestSupport::WaitUntil([&] { return deleted; }, 2000);
    again->XBrowser->Navigate(again->FMainUrl);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return !again->isVisible(); }, 60000));
    EXPECT_TRUE(again->XBrowser->LocationUrl().startsWith(TSTBSupport::PublicLoginPageUrl()));
}

TEST_F(STBFormsTest, ModeAWithSettingsButNoDefaultSecretTriesTheFallback) {
    Use(kLinji);
    // QString::arg replaces both %1 markers, so with internal server S the settings give loginUrl
    // S:9906/hlwsb/login.html and mainUrl S:9906/hlwsb/main_fca.html.
    const QString internal = TSTBSupport::InternalServer();
    TApp::GetContext().GetSession().SetValue(
        QStringLiteral("LN_STB_WSBS_INT_SETTINGS"),
        QStringLiteral("{\"loginSubmitUriPath\":\"/hlwsb/checkHlwsbLogin.do\",\"loginUrl\":\"%1:9906/hlwsb/login.html\","
                       "\"mainUrl\":\"%1:9906/hlwsb/main_fca.html\"}")
            .arg(internal));
    AnswerSecrets({});
    auto form = Open<TSTBIntegrationForm>();
    // These settings give no default secret, yet kLinji still logs in with no dialog.
    EXPECT_TRUE(form->FDefaultSecret.isEmpty());
    EXPECT_EQ(MainPageTaxpayer(form->XBrowser, QStringLiteral("/hlwsb/main_fca.html")),
              QString::fromLatin1(kLinji.nsrsbh));
    EXPECT_EQ(FAsked, 0);
}

TEST_F(STBFormsTest, ModeAClosesOnACancelledDialogAndReportsABureauFailureInChinese) {
    AnswerSecrets({QString()});
    {
        auto form = Open<TSTBIntegrationForm>();
        // A cancelled dialog hides the form, and nothing is saved for kBeichen.
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return FAsked == 1 && !form->isVisible(); }, 60000));
        EXPECT_TRUE(StoredSecret(kBeichen).isEmpty());
    }

    // From here on the bureau's login check answers HTTP 500; the default kBeichen is still the
    // taxpayer.
    ASSERT_TRUE(gSim->Fault(QJsonObject{{"serviceId", "/hlwsb/checkHlwsbLogin.do"}, {"kind", "http"}, {"status", 500}}));
    AnswerSecrets({});
    auto form = Open<TSTBIntegrationForm>();
    QStringList shown;
    // Each round's TakeDialogs result is added to shown, so a dialog taken in an earlier round is
    // not lost.
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] {
            shown += TestSupport::TakeDialogs();
            return !shown.isEmpty();
        },
        60000));
    // Exactly one message, carrying the HTTP status; the form stays open and no secret is asked
    // for.
    EXPECT_EQ(shown, QStringList{QStringLiteral("message:网上办税服务厅暂时无法登录（HTTP 500），请稍后重新打开。")});
    EXPECT_EQ(FAsked, 0);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(STBFormsTest, APageThatNeverLoadsIsReplacedByAChineseNote) {
    // A short page timeout while the login page is held back for 60000 ms, so the note must appear
    // before the page does; TearDown empties the setting again.
    TApp::GetContext().GetSettings().SetValue(QStringLiteral("STB_PAGE_TIMEOUT"), QStringLiteral("2"));
    ASSERT_TRUE(gSim->Fault(QJsonObject{{"serviceId", "/hlwsb/login.html"}, {"kind", "delay"}, {"ms", 60000}}));
    auto form = Open<TSTBIntegrationForm>();
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] { return PageText(form->XBrowser).contains(QStringLiteral("网上办税服务厅的页面长时间没有响应")); },
        60000));
    gSim->ClearFaults();
}

TEST_F(STBFormsTest, TheServiceHallFormLogsInFromItsOwnLoginPageWithTheScriptFiles) {
    // The BS form tries 583920 first: this taxpayer's secret.
    Use(kLinji);
    AnswerSecrets({});
    {
        auto form = Open<TSTBIntegrationBSForm>();
        // The BS form's login page is on the public server, port 9921, unlike mode A's internal
        // 9906.
        EXPECT_EQ(form->FLoginUrl, TSTBSupport::PublicServer() + QStringLiteral(":9921/taxclient/manage/login.html"));
        EXPECT_EQ(MainPageTaxpayer(form->WebBrowser1, QStringLiteral("/taxclient/manage/main.html")),
                  QString::fromLatin1(kLinji.nsrsbh));
        // The main page's own script file ran.
        EXPECT_TRUE(TestSupport::WaitUntil(
            [&] { return PageText(form->WebBrowser1).contains(QStringLiteral("已通过电子税务局客户端登录")); }, 30000));
        EXPECT_EQ(FAsked, 0);
    }
    // Saved even though no dialog was shown.
    EXPECT_FALSE(StoredSecret(kLinji).isEmpty());

    // Refused, asked for, accepted; then reused.
    Use(kBeichen);
    AnswerSecrets({QString::fromLatin1(kBeichen.secret)});
    {
        auto form = Open<TSTBIntegrationBSForm>();
        EXPECT_EQ(MainPageTaxpayer(form->WebBrowser1, QStringLiteral("/taxclient/manage/main.html")),
                  QString::fromLatin1(kBeichen.nsrsbh));
        EXPECT_EQ(FAsked, 1);
        PageTest::Shoot(*form, QStringLiteral("stb-bs-main.png"));
    }
    AnswerSecrets({});
    auto form = Open<TSTBIntegrationBSForm>();
    EXPECT_EQ(MainPageTaxpayer(form->WebBrowser1, QStringLiteral("/taxclient/manage/main.html")),
              QString::fromLatin1(kBeichen.nsrsbh));
    EXPECT_EQ(FAsked, 0);
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] { return PageText(form->WebBrowser1).contains(QStringLiteral("已通过电子税务局客户端登录")); }, 30000));

    // The session ends: the public login page closes the form.
    form->WebBrowser1->Navigate(TSTBSupport::PublicLoginPageUrl());
    // On failure the message shows the URL the browser ended up at.
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return !form->isVisible(); }, 60000))
        << form->WebBrowser1->LocationUrl().toStdString();
}

TEST_F(STBFormsTest, ModeBChecksTheSecretWithThePlatformAndSignsOnToTheMainPage) {
    Use(kLinji);
    AnswerSecrets({});
    {
        auto form = Open<TSTBIntegrationAltForm>();
        EXPECT_EQ(MainPageTaxpayer(form->XBrowser, QStringLiteral("/hlwsb/main_fca.html")),
                  QString::fromLatin1(kLinji.nsrsbh));
        EXPECT_EQ(FAsked, 0);
        EXPECT_FALSE(StoredSecret(kLinji).isEmpty());
    }
    // The way went through the signed login, the transfer page and the
    // single sign-on.
    QStringList paths;
    for (const QJsonValue& v : gSim->BureauSeen())
        paths += v.toObject().value(QStringLiteral("path")).toString();
    // Taking the last login request ignores those from the earlier forms in the list; mid(login,
    // 3) then requires the transfer page and single sign-on to be the very next two requests.
    const qsizetype login = paths.lastIndexOf(QStringLiteral("/web/server/gdsgjwt/gdsgjwtDsToGsLogin.do"));
    ASSERT_GE(login, 0);
    EXPECT_EQ(paths.mid(login, 3), (QStringList{QStringLiteral("/web/server/gdsgjwt/gdsgjwtDsToGsLogin.do"),
                                                QStringLiteral("/web/hntaxclient/wsbs.html"),
                                                QStringLiteral("/web/taxclient/ssoLogin.do")}));

    // A refused secret: asked for, then accepted and saved.
    Use(kBeichen);
    AnswerSecrets({QStringLiteral("wrong"), QString::fromLatin1(kBeichen.secret)});
    {
        auto form = Open<TSTBIntegrationAltForm>();
        EXPECT_EQ(MainPageTaxpayer(form->XBrowser, QStringLiteral("/hlwsb/main_fca.html")),
                  QString::fromLatin1(kBeichen.nsrsbh));
        EXPECT_EQ(FAsked, 2);
        PageTest::Shoot(*form, QStringLiteral("stb-mode-b-main.png"));
    }
    AnswerSecrets({});
    {
        auto form = Open<TSTBIntegrationAltForm>();
        EXPECT_EQ(MainPageTaxpayer(form->XBrowser, QStringLiteral("/hlwsb/main_fca.html")),
                  QString::fromLatin1(kBeichen.nsrsbh));
        EXPECT_EQ(FAsked, 0);
    }

    // The platform's own submit address, when it gives one.
    Use(kQinghe);
    auto form = Open<TSTBIntegrationAltForm>();
    EXPECT_EQ(MainPageTaxpayer(form->XBrowser, QStringLiteral("/hlwsb/main_fca.html")),
              QString::fromLatin1(kQinghe.nsrsbh));
}

TEST_F(STBFormsTest, ModeBClosesWhenThePlatformSaysNoOrFails) {
    // An empty Fault means no fault and a taxpayer number the platform does not know. An empty
    // Expected means only the message: prefix is checked.
    struct TCase {
        QJsonObject Fault;
        QString Expected;
    } cases[] = {
        // Not a taxpayer of the bureau: the platform's message.
        {QJsonObject(), QStringLiteral("message:该纳税人未开通网上办税服务")},
        // The platform answers 500: the reason of the failed call.
        {QJsonObject{{"serviceId", QString::fromLatin1(TSTBIntegrationAltForm::LoginServiceId)},
                     {"kind", "http"},
                     {"status", 500},
                     {"times", 1}},
         QString()},
    };
    for (const TCase& c : cases) {
        TSessionTaxpayer stranger;
        stranger.Id = stranger.djxh = QStringLiteral("10119999000000000001");
        // In the fault case the number is kBeichen's, so only the injected 500 makes the login
        // fail.
        stranger.nsrsbh = c.Fault.isEmpty() ? QStringLiteral("91110000000000000X") : QString::fromLatin1(kBeichen.nsrsbh);
        TApp::GetContext().GetSession().SetCurrentTaxpayer(stranger);
        if (!c.Fault.isEmpty()) {
            ASSERT_TRUE(gSim->Fault(c.Fault));
        }
        AnswerSecrets({});
        auto form = Open<TSTBIntegrationAltForm>();
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return !form->isVisible(); }, 60000));
        const QStringList shown = TestSupport::TakeDialogs();
        // Exactly one message per case as the form closes, and never a secret dialog.
        ASSERT_EQ(shown.size(), 1);
        if (c.Expected.isEmpty())
            EXPECT_TRUE(shown.first().startsWith(QStringLiteral("message:"))) << shown.first().toStdString();
        else
            EXPECT_EQ(shown.first(), c.Expected);
        EXPECT_EQ(FAsked, 0);
        // Cleared after each case so one case's fault cannot reach the next.
        gSim->ClearFaults();
    }
}

TEST_F(STBFormsTest, TheWrapperPostsTheTokenWithTheFormContentType) {
    const QString url = gSim->Url() + QStringLiteral("/sbf/ssoLogin");
    // A token the back end gave out; its text needs encoding.
    gSim->UseAsGateway();
    TLambdaRemoteService backEnd;
    // The token comes from the simulated back end through the gateway and is HTTP-encoded before
    // going into the body.
    const QString token = QJsonDocument::fromJson(backEnd.GetSocialWebSSOToken(QStringLiteral("10114403000100012345"),
                                                                                QStringLiteral("Y"))
                                                      .toUtf8())
                              .object()
                              .value(QStringLiteral("token"))
                              .toString();
    ASSERT_FALSE(token.isEmpty());
    for (const QString& body : {QStringLiteral("token=") + TLambdaWebActions::HTTPEncode(token), QString()}) {
        std::unique_ptr<TSBFDeclareWrapperForm> form(static_cast<TSBFDeclareWrapperForm*>(
            TTambSkinForm::CreateInstance(TSBFDeclareWrapperForm::staticMetaObject)));
        // SetParameters takes the URL second and the body third; the first is left null.
        form->SetParameters(QVariantList{QVariant(), url, body});
        form->RunInitialize();
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Corrowen(社保费)"));
        form->show();
        QJsonObject seen;
        // Keeps the last recorded request of the sbf site and waits until its body equals this
        // round's, so a request from the other round does not satisfy it.
        EXPECT_TRUE(TestSupport::WaitUntil(
            [&] {
                const QJsonArray all = gSim->BureauSeen();
                for (const QJsonValue& v : all)
                    if (v.toObject().value(QStringLiteral("site")).toString() == QLatin1String("sbf"))
                        seen = v.toObject();
                return !seen.isEmpty() && seen.value(QStringLiteral("body")).toString() == body;
            },
            60000));
        EXPECT_EQ(seen.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        EXPECT_EQ(seen.value(QStringLiteral("contentType")).toString(),
                  QStringLiteral("application/x-www-form-urlencoded"));
        // Only a real token reaches the sign-on success page; the empty body is checked just for
        // method and content type.
        if (!body.isEmpty()) {
            EXPECT_TRUE(TestSupport::WaitUntil(
                [&] { return PageText(form->wrapper).contains(QStringLiteral("单点登录成功")); }, 30000));
            EXPECT_TRUE(PageText(form->wrapper).contains(QStringLiteral("云帆数码科技有限公司")));
        }
        gSim->Reset();
    }
    // PostData passes a non-empty body through as its bytes and turns an empty one into an empty
    // array.
    EXPECT_EQ(TSBFDeclareWrapperForm::PostData(QStringLiteral("token=x")), QByteArray("token=x"));
    EXPECT_TRUE(TSBFDeclareWrapperForm::PostData(QString()).isEmpty());
}

TEST(STBSupport, ValuesGoIntoScriptStringsEscaped) {
    const QString nasty = QStringLiteral("a\"b\\c'd\ne\r</script>\u2028");
    EXPECT_EQ(TSTBSupport::JsString(nasty), QStringLiteral("a\\\"b\\\\c\\'d\\ne\\r\\x3C/script>\\u2028"));
}

TEST_F(STBFormsTest, TheSecretDialogWantsASecret) {
    AnswerSecrets({});
    TSTBLoginSecretForm form;
    form.RunInitialize();
    form.show();
    EXPECT_EQ(form.lblTaxpayerNo->Caption(), QString::fromLatin1(kBeichen.nsrsbh));
    // A secret of only spaces is refused with a message and leaves OutValue invalid.
    form.txtSecret->setText(QStringLiteral("   "));
    form.btnOK->click();
    EXPECT_EQ(TestSupport::TakeDialogs(), QStringList{QStringLiteral("message:请输入Corrowen(增值税、消费税)系统登录密码")});
    EXPECT_FALSE(form.OutValue().isValid());
    EXPECT_EQ(form.txtSecret->echoMode(), QLineEdit::Password);
    // Surrounding spaces are trimmed: " Bc2026 " gives Bc2026.
    form.txtSecret->setText(QStringLiteral(" Bc2026 "));
    form.btnOK->click();
    EXPECT_EQ(form.OutValue().toString(), QStringLiteral("Bc2026"));
    PageTest::Shoot(form, QStringLiteral("stb-secret-dialog.png"));
}
