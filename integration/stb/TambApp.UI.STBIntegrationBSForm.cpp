/*
 * Hosts the bureau's client login page from the public server and lets its scripts log in.
 * Showing, on first display, loads BSLoginUrl with the login and main addresses allowed as
 * external origins. DocumentComplete adds script files from the installation's resources/stb
 * folder. On the login page it also passes the taxpayer number, secret and addresses. On the main
 * page it initializes the page and maximizes the form. On the public login page it closes the
 * form. Page script calls back SaveSecret and OpenSecretInputForm through the container.
 */
#include "TambApp.UI.STBIntegrationBSForm.h"

#include "Tamb.App.h"
#include "TambApp.UI.STBSupport.h"

#include <QTimer>

using namespace TSTBSupport;

TSTBIntegrationBSForm::TSTBIntegrationBSForm(QWidget* parent) : TTambSkinForm(parent) {
    setObjectName(QStringLiteral("STBIntegrationBSForm"));
    WebBrowser1 = AddBrowser(this, QStringLiteral("WebBrowser1"), [this](const QString& AUrl) { DocumentComplete(AUrl); });
}

TSTBIntegrationBSForm::~TSTBIntegrationBSForm() = default;

void TSTBIntegrationBSForm::Initialize() {
    FWBContainer = std::make_unique<TWBContainer>(WebBrowser1);
    FWBContainer->SetScriptConnectorEndPoint(this);
    SetTitleButtons(false, false);
}

void TSTBIntegrationBSForm::Showing() {
    // Shown again from the client's frame history, the form keeps the page
    // the user had reached.
    if (GetPageDocument(WebBrowser1))
        return;
    setWindowTitle(QStringLiteral("Corrowen"));
    // FLoginUrl keeps the address used here, so DocumentComplete compares against the same value
    // even if the session setting later changes.
    FLoginUrl = BSLoginUrl();
    WebBrowser1->SetExternalOrigins(OriginsOf({FLoginUrl, BSMainUrl()}));
    QTimer::singleShot(10, this, [this] { WebBrowser1->Navigate(FLoginUrl); });
}

void TSTBIntegrationBSForm::Finalize() {
    FWBContainer.reset();
}

// These scripts load by file address from the installation folder, not from the resource
// repository the other integration forms use.
void TSTBIntegrationBSForm::InjectFile(const QString& AName) {
    WebBrowser1->InjectScriptFile(InstallationFileUrl(QStringLiteral("/resources/stb/") + AName));
}

void TSTBIntegrationBSForm::DocumentComplete(const QString& AUrl) {
    // A form put away in the frame's history leaves its page alone.
    if (!isVisible())
        return;
    // An exact comparison: a redirect that adds a query or fragment to the login address does not
    // match.
    if (AUrl == FLoginUrl) {
        InjectFile(QStringLiteral("jquery.min.js"));
        InjectFile(QStringLiteral("jquery.cookie.js"));
        InjectFile(QStringLiteral("login-bs-extra.js"));
        // With no saved secret the page gets FallbackSecret.
        const QString saved = LoadSavedSecret();
        SetPageGlobal(WebBrowser1, QStringLiteral("__taxpayerNo"),
                      TApp::GetContext().GetSession().GetCurrentTaxpayer().nsrsbh);
        SetPageGlobal(WebBrowser1, QStringLiteral("__secret"),
                      saved.isEmpty() ? QString::fromLatin1(FallbackSecret) : saved);
        SetPageGlobal(WebBrowser1, QStringLiteral("__mainUrl"), BSMainUrl());
        SetPageGlobal(WebBrowser1, QStringLiteral("__loginUrlPath"), BSLoginSubmitUriPath());
        CallPageInit(WebBrowser1, QStringLiteral("__init"));
    }
    // A prefix match, so any page below the main address, including its query variants, is
    // initialized.
    if (AUrl.startsWith(BSMainUrl())) {
        InjectFile(QStringLiteral("mainframe-bs-extra.js"));
        CallPageInit(WebBrowser1, QStringLiteral("__init"));
        // The page may have gone on, and closed the form, meanwhile.
        if (isHidden())
            return;
        SetTitleButtons(true, false);
        MaximizeForm(this);
    }
    // The bureau has rejected the session.
    if (AUrl.startsWith(PublicLoginPageUrl()))
        close();
}

// Page script calls this after a successful login. The secret is stored encrypted for the current
// taxpayer, and the form grows to full size.
void TSTBIntegrationBSForm::SaveSecret(const QString& ASecret) {
    TSTBSupport::SaveSecret(ASecret);
    SetTitleButtons(false, true);
    MaximizeForm(this);
}

// A cancelled prompt closes the form. Otherwise the page's __relogin runs with the new secret,
// escaped as a JavaScript string.
void TSTBIntegrationBSForm::OpenSecretInputForm() {
    QString secret;
    if (!AskSecret(secret)) {
        close();
        return;
    }
    // The secret itself never goes to the trace.
    RunPageScript(WebBrowser1,
                  QStringLiteral("window.__secret=\"") + JsString(secret) + QStringLiteral("\";__relogin();"),
                  QStringLiteral("JavaScript"));
}

void TSTBIntegrationBSForm::MaxForm() {}

void TSTBIntegrationBSForm::DragForm() {}

void TSTBIntegrationBSForm::MinForm() {}

void TSTBIntegrationBSForm::CloseForm() {}
