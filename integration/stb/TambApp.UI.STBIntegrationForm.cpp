/*
 * Logs the current taxpayer into the bureau's service hall by scripting the bureau's own login
 * page. Initialize connects the page-script bridge and reads the login, main and submit addresses
 * and the default secret from the integration settings. Showing loads the login page only when no
 * page is open yet. DocumentComplete replaces the login page's head with our scripts and passes in
 * the taxpayer number, secret and addresses. On the main page it initializes the page, and on the
 * public login page it closes the form.
 */
#include "TambApp.UI.STBIntegrationForm.h"

#include "Tamb.App.h"
#include "TambApp.UI.STBSupport.h"

#include <QTimer>

using namespace TSTBSupport;

TSTBIntegrationForm::TSTBIntegrationForm(QWidget* parent) : TTambSkinForm(parent) {
    setObjectName(QStringLiteral("STBIntegrationForm"));
    XBrowser = AddBrowser(this, QStringLiteral("XBrowser"), [this](const QString& AUrl) { DocumentComplete(AUrl); });
}

TSTBIntegrationForm::~TSTBIntegrationForm() = default;

void TSTBIntegrationForm::Initialize() {
    setWindowTitle(QStringLiteral("Corrowen"));
    FWBContainer = std::make_unique<TWBContainer>(XBrowser);
    FWBContainer->SetScriptConnectorEndPoint(this);
    SetTitleButtons(false, false);
    // Settings are read once per Initialize, so the origins set below match the addresses used for
    // the rest of the form's life.
    const TSTBIntegrationSettings s = TSTBIntegrationSettings::Read();
    FLoginSubmitUriPath = s.loginSubmitUriPath;
    FLoginUrl = s.loginUrl;
    FMainUrl = s.mainUrl;
    FDefaultSecret = s.defaultSecret;
    XBrowser->SetExternalOrigins(OriginsOf({FLoginUrl, FMainUrl}));
}

void TSTBIntegrationForm::Showing() {
    // Shown again from the client's frame history, the form keeps the page
    // the user had reached.
    if (GetPageDocument(XBrowser))
        return;
    QTimer::singleShot(10, this, [this] { XBrowser->Navigate(FLoginUrl); });
}

void TSTBIntegrationForm::Finalize() {
    FWBContainer.reset();
}

// Secret order: the one saved for this taxpayer, then the configured default, then FallbackSecret.
QString TSTBIntegrationForm::SecretToUse() const {
    const QString saved = LoadSavedSecret();
    if (!saved.isEmpty())
        return saved;
    return FDefaultSecret.isEmpty() ? QString::fromLatin1(FallbackSecret) : FDefaultSecret;
}

void TSTBIntegrationForm::DocumentComplete(const QString& AUrl) {
    // A form put away in the frame's history leaves its page alone.
    if (!isVisible())
        return;
    // Only the exact login address is scripted. Clearing the head first removes the page's own
    // styles and scripts before ours go in.
    if (AUrl == FLoginUrl) {
        XBrowser->ClearHead();
        InjectResourceScript(XBrowser, QStringLiteral("misc@script/stb/jquery.min.js"), false);
        InjectResourceScript(XBrowser, QStringLiteral("misc@script/stb/integration.js"), false);
        const QString taxpayerNo = TApp::GetContext().GetSession().GetCurrentTaxpayer().nsrsbh;
        SetPageGlobal(XBrowser, QStringLiteral("__taxpayerNo"), taxpayerNo);
        SetPageGlobal(XBrowser, QStringLiteral("__secret"), SecretToUse());
        SetPageGlobal(XBrowser, QStringLiteral("__mainUrl"), FMainUrl);
        SetPageGlobal(XBrowser, QStringLiteral("__loginUrlPath"), FLoginSubmitUriPath);
        CallPageInit(XBrowser, QStringLiteral("__modeA_login_init"));
    }
    // An empty main address would match every page.
    if (!FMainUrl.isEmpty() && AUrl.contains(FMainUrl)) {
        // On the main page the integration script goes into the head (true), unlike the login page
        // where it goes in without it.
        InjectResourceScript(XBrowser, QStringLiteral("misc@script/stb/integration.js"), true);
        CallPageInit(XBrowser, QStringLiteral("__modeA_init_main"));
    }
    if (AUrl.startsWith(PublicLoginPageUrl()))
        close();
}

void TSTBIntegrationForm::SaveSecret(const QString& ASecret) {
    TSTBSupport::SaveSecret(ASecret);
}

// A cancelled prompt closes the form; otherwise the page retries __modeA_login with the new
// secret.
void TSTBIntegrationForm::OpenSecretInputForm() {
    QString secret;
    if (!AskSecret(secret)) {
        close();
        return;
    }
    RunPageScript(XBrowser,
                  QStringLiteral("window.__secret=\"") + JsString(secret) + QStringLiteral("\";__modeA_login();"),
                  QStringLiteral("JavaScript"));
}

void TSTBIntegrationForm::MaxForm() {
    MaximizeForm(this);
}

void TSTBIntegrationForm::DragForm() {}

void TSTBIntegrationForm::MinForm() {}

void TSTBIntegrationForm::CloseForm() {}
