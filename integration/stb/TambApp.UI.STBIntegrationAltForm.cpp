/*
 * Signs the current taxpayer into the bureau's site through the tax platform's login service.
 * Initialize connects the page-script bridge and reads the mode-B addresses from the integration
 * settings. Showing loads a local start page from the installation. DocumentComplete then acts on
 * each finished page according to its address. On the start page it injects scripts and runs
 * Login, which checks a secret with the platform and passes the signed reply to the page. On the
 * transfer and main pages it hands over the taxpayer number and addresses. On the public login
 * page it closes the form.
 */
#include "TambApp.UI.STBIntegrationAltForm.h"

#include "Tamb.App.h"
#include "Tamb.Container.h"
#include "Tamb.Remote.h"
#include "Tamb.UI.CommonDialog.h"
#include "Tamb.Xml.h"
#include "TambApp.UI.STBSupport.h"

#include <QEventLoop>
#include <QTimer>

#include <thread>

using namespace TSTBSupport;

TSTBIntegrationAltForm::TSTBIntegrationAltForm(QWidget* parent) : TTambSkinForm(parent) {
    setObjectName(QStringLiteral("STBIntegrationAltForm"));
    // AddBrowser also sizes the form, attaches a load watch, and routes every finished page to
    // DocumentComplete through a guarded slot.
    XBrowser = AddBrowser(this, QStringLiteral("XBrowser"), [this](const QString& AUrl) { DocumentComplete(AUrl); });
}

TSTBIntegrationAltForm::~TSTBIntegrationAltForm() = default;

void TSTBIntegrationAltForm::Initialize() {
    setWindowTitle(QStringLiteral("Corrowen"));
    // Script errors of the bureau's pages are not reported.
    XBrowser->SetSilent(true);
    // The container makes this form the endpoint of page-script calls such as SaveSecret and
    // OpenSecretInputForm. Finalize drops it.
    FWBContainer = std::make_unique<TWBContainer>(XBrowser);
    FWBContainer->SetScriptConnectorEndPoint(this);
    SetTitleButtons(false, false);
    // Read throws when the session setting is not a JSON object. Members that are absent come back
    // empty, and DocumentComplete skips empty addresses.
    const TSTBIntegrationSettings s = TSTBIntegrationSettings::Read();
    FloginSubmitUrl = s.modeBloginSubmitUrl;
    FTransUrl = s.modeBTransUrl;
    FMainSSOUrl = s.modeBMainSSOUrl;
    FMainUrl = s.modeBMainUrl;
}

void TSTBIntegrationAltForm::Showing() {
    // Shown again from the client's frame history, the form keeps the page
    // the user had reached.
    if (GetPageDocument(XBrowser))
        return;
    FLoginUrl = InstallationFileUrl(QStringLiteral("/resources/stb/") + QString::fromLatin1(StartPageName));
    // OriginsOf drops empty, invalid and relative addresses, so unset settings add no origin.
    XBrowser->SetExternalOrigins(OriginsOf({FLoginUrl, FloginSubmitUrl, FTransUrl, FMainSSOUrl, FMainUrl}));
    // Navigation is posted on a 10 ms timer, so it starts from the event loop after Showing has
    // returned.
    QTimer::singleShot(10, this, [this] { XBrowser->Navigate(FLoginUrl); });
}

void TSTBIntegrationAltForm::Finalize() {
    FWBContainer.reset();
}

void TSTBIntegrationAltForm::DocumentComplete(const QString& AUrl) {
    // A form put away in the frame's history leaves its page alone.
    if (!isVisible())
        return;
    // "> 0" also rejects a match at position 0, which a full page address never has. Login runs
    // only when the page's init function succeeded. Its empty argument makes Login choose the
    // secret itself.
    if (AUrl.indexOf(QString::fromLatin1(StartPageName)) > 0) {
        InjectResourceScript(XBrowser, QStringLiteral("misc@script/stb/jquery.min.js"), false);
        InjectResourceScript(XBrowser, QStringLiteral("misc@script/stb/integration.js"), false);
        if (CallPageInit(XBrowser, QStringLiteral("__modeB_init_login")))
            Login(QString());
    }
    // Empty addresses would match every page.
    if (!FTransUrl.isEmpty() && AUrl.contains(FTransUrl)) {
        // The transfer page's head is cleared before the scripts go in, so our jQuery and
        // integration script replace whatever the page loaded.
        XBrowser->ClearHead();
        InjectResourceScript(XBrowser, QStringLiteral("misc@script/stb/jquery.min.js"), false);
        InjectResourceScript(XBrowser, QStringLiteral("misc@script/stb/integration.js"), false);
        SetPageGlobal(XBrowser, QStringLiteral("__taxpayerNo"),
                      TApp::GetContext().GetSession().GetCurrentTaxpayer().nsrsbh);
        SetPageGlobal(XBrowser, QStringLiteral("__mainSSOUrl"), FMainSSOUrl);
        SetPageGlobal(XBrowser, QStringLiteral("__mainUrl"), FMainUrl);
        CallPageInit(XBrowser, QStringLiteral("__modeB_goto_main"));
    }
    if (!FMainUrl.isEmpty() && AUrl.contains(FMainUrl)) {
        InjectResourceScript(XBrowser, QStringLiteral("misc@script/stb/integration.js"), false);
        CallPageInit(XBrowser, QStringLiteral("__modeB_init_main"));
    }
    // Reaching the public login page means the session went back to the bureau's own login, so the
    // form closes.
    if (AUrl.startsWith(PublicLoginPageUrl()))
        close();
}

// The service call runs on a worker thread while a local event loop runs here. The worker queues
// quit() to the loop. Even if the call ends before exec() starts, the queued quit is delivered
// once the loop runs. join() then returns at once. An exception on the worker is captured and
// rethrown on this thread.
QByteArray TSTBIntegrationAltForm::CallLoginService(const QString& ABody) {
    auto service = ServiceLocator::GetService<ITaxRemoteService>();
    QByteArray reply;
    std::exception_ptr error;
    QEventLoop loop;
    // The window keeps painting while the platform answers; input waits.
    std::thread call([&] {
        try {
            reply = service->CallServiceBytes(QString::fromLatin1(LoginServiceId), ABody, false);
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Excluding user input keeps clicks and keys from re-entering the form while the call is
    // pending.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    call.join();
    if (error)
        std::rethrow_exception(error);
    return reply;
}

// Secret order when none is given: the one saved for this taxpayer, then the session default, then
// FallbackSecret. Flag "0" hands the reply's fields to the page and starts its login. Flag "001"
// asks the user for a new secret and loops. Any other flag shows the platform's message, or a
// general one, and closes. Cancelling the prompt closes the form.
void TSTBIntegrationAltForm::Login(QString ASecret) {
    for (;;) {
        if (ASecret.isEmpty()) {
            ASecret = LoadSavedSecret();
            if (ASecret.isEmpty())
                ASecret = TApp::GetContext().GetSession().GetValue(QStringLiteral("LN_STB_WSBS_DEFAULT_SECRET")).toString();
            if (ASecret.isEmpty())
                ASecret = QString::fromLatin1(FallbackSecret);
        }
        const QString nsrsbh = TApp::GetContext().GetSession().GetCurrentTaxpayer().nsrsbh;
        QString flag, message;
        TXmlNode root;
        TXmlDocument doc;
        try {
            // Values are escaped: a secret holding "<" or "&" stays a value.
            const QString body = QStringLiteral("<loginAccount>") + TXmlUtils::Escape(nsrsbh) +
                                 QStringLiteral("</loginAccount><userPwd>") + TXmlUtils::Escape(ASecret) +
                                 QStringLiteral("</userPwd><bz/>");
            // Any std::exception from the call or from parsing the reply is shown to the user, and
            // the form closes.
            doc = TXmlUtils::TaxMlFromBytes(CallLoginService(body));
            root = doc.DocumentElement();
            flag = TXmlUtils::GetChildNodeText(root, QStringLiteral("x:operateFlag"));
            message = TXmlUtils::GetChildNodeText(root, QStringLiteral("x:operateMessage"));
        } catch (const std::exception& e) {
            TCommonDialog::ShowMessage(QString::fromUtf8(e.what()));
            close();
            return;
        }
        if (flag == QLatin1String("0")) {
            auto text = [&](const char* AName) {
                return TXmlUtils::GetChildNodeText(root, QStringLiteral("x:") + QLatin1String(AName));
            };
            SetPageGlobal(XBrowser, QStringLiteral("__taxpayerNo"), text("nsrsbh"));
            SetPageGlobal(XBrowser, QStringLiteral("__ssdabh"), text("ssdabh"));
            SetPageGlobal(XBrowser, QStringLiteral("__shxydm"), text("shxydm"));
            SetPageGlobal(XBrowser, QStringLiteral("__sign"), text("sign"));
            SetPageGlobal(XBrowser, QStringLiteral("__timestamp"), text("timestamp"));
            SetPageGlobal(XBrowser, QStringLiteral("__loginType"), text("loginType"));
            // The reply's own submit address is used when present; otherwise the configured one is
            // used.
            QString submitUrl = text("gsMmUrl");
            if (submitUrl.isEmpty())
                submitUrl = FloginSubmitUrl;
            // The secret is saved only after the platform accepted it, so a rejected entry is
            // never stored.
            SaveSecret(ASecret);
            SetPageGlobal(XBrowser, QStringLiteral("__loginSubmitUrl"), submitUrl);
            CallPageInit(XBrowser, QStringLiteral("__modeB_login"));
            return;
        }
        if (flag == QLatin1String("001")) {
            QString entered;
            if (!AskSecret(entered)) {
                close();
                return;
            }
            ASecret = entered;
            continue;
        }
        TCommonDialog::ShowMessage(message.isEmpty() ? QStringLiteral("登录网上办税服务厅失败") : message);
        close();
        return;
    }
}

void TSTBIntegrationAltForm::SaveSecret(const QString& ASecret) {
    TSTBSupport::SaveSecret(ASecret);
}

// Called by page script. A cancelled prompt closes the form; an entered secret is checked with the
// platform again through Login.
void TSTBIntegrationAltForm::OpenSecretInputForm() {
    QString secret;
    if (!AskSecret(secret)) {
        close();
        return;
    }
    Login(secret);
}

// MaximizeForm acts only when the form is a top-level window.
void TSTBIntegrationAltForm::MaxForm() {
    MaximizeForm(this);
}

// Page script may call these title-button methods; here they do nothing.
void TSTBIntegrationAltForm::DragForm() {}

void TSTBIntegrationAltForm::MinForm() {}

void TSTBIntegrationAltForm::CloseForm() {}
