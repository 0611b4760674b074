/*
 * Shared helpers for the bureau integration forms. Server addresses come from settings with fixed
 * fallbacks, and integration addresses come from the session. The login secret is stored encrypted
 * per taxpayer registration number (djxh). Values bound for page script are escaped as JavaScript
 * strings. AddBrowser builds each form's browser with a TSTBPageWatch, which replaces a failed or
 * stalled page with a notice. CallPageInit reports a page function that fails.
 */
#include "TambApp.UI.STBSupport.h"

#include "Tamb.App.h"
#include "Tamb.Crypto.h"
#include "Tamb.Data.SessionData.h"
#include "Tamb.Log.h"
#include "TambApp.UI.WBContainer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {
// A blank or whitespace-only setting falls back to ADefault.
QString Setting(const char* AKey, const char* ADefault) {
    const QString v = TApp::GetContext().GetSettings().GetValue(QString::fromLatin1(AKey)).trimmed();
    return v.isEmpty() ? QString::fromLatin1(ADefault) : v;
}

QString SessionText(const char* AKey) {
    return TApp::GetContext().GetSession().GetValue(QString::fromLatin1(AKey)).toString();
}

QString Server(const QString& AHost) {
    return AHost.contains(QStringLiteral("://")) ? AHost : QStringLiteral("http://") + AHost;
}
} // namespace

// All addresses are built on the internal server; the integration forms use these only when the
// session gives no settings text.
TSTBIntegrationSettings TSTBIntegrationSettings::Defaults() {
    const QString internal = TSTBSupport::InternalServer();
    TSTBIntegrationSettings s;
    s.loginSubmitUriPath = QStringLiteral("/hlwsb/checkHlwsbLogin.do");
    s.loginUrl = internal + QStringLiteral(":9906/hlwsb/login.html");
    s.mainUrl = internal + QStringLiteral(":9906/hlwsb/main_fca.html");
    s.defaultSecret = QStringLiteral("qk20190417");
    s.modeBloginSubmitUrl = internal + QStringLiteral(":9911/web/server/gdsgjwt/gdsgjwtDsToGsLogin.do");
    s.modeBTransUrl = internal + QStringLiteral(":9911/web/hntaxclient/wsbs.html");
    s.modeBMainSSOUrl = internal + QStringLiteral(":9911/web/taxclient/ssoLogin.do?RJBB_DM=333333");
    s.modeBMainUrl = internal + QStringLiteral(":9906/hlwsb/main_fca.html");
    return s;
}

// Defaults apply only when the setting is empty. Once JSON is given, each absent or non-string
// member comes back empty, with no per-member default.
TSTBIntegrationSettings TSTBIntegrationSettings::Read() {
    const QString text = SessionText("LN_STB_WSBS_INT_SETTINGS").trimmed();
    if (text.isEmpty())
        return Defaults();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw ETambException(QStringLiteral("网上办税服务厅集成设置(LN_STB_WSBS_INT_SETTINGS)不是有效的JSON对象"));
    const QJsonObject o = doc.object();
    auto member = [&](const char* AName) { return o.value(QLatin1String(AName)).toString(); };
    TSTBIntegrationSettings s;
    s.loginSubmitUriPath = member("loginSubmitUriPath");
    s.loginUrl = member("loginUrl");
    s.mainUrl = member("mainUrl");
    s.defaultSecret = member("defaultSecret");
    s.modeBloginSubmitUrl = member("modeBloginSubmitUrl");
    s.modeBTransUrl = member("modeBTransUrl");
    s.modeBMainSSOUrl = member("modeBMainSSOUrl");
    s.modeBMainUrl = member("modeBMainUrl");
    return s;
}

namespace TSTBSupport {

QString InternalServer() {
    return Server(Setting("STB_INTERNAL_HOST", "127.0.0.2"));
}

QString PublicServer() {
    return Server(Setting("STB_PUBLIC_HOST", "127.0.0.3"));
}

QString PublicLoginPageUrl() {
    return PublicServer() + QStringLiteral(":9906/hlwsb/login.html");
}

// A session value wins over the public-server address, and so does the main address below.
QString BSLoginUrl() {
    const QString v = SessionText("LN_STB_WSBS_LOGIN_URL_BS");
    return v.isEmpty() ? PublicServer() + QStringLiteral(":9921/taxclient/manage/login.html") : v;
}

QString BSMainUrl() {
    const QString v = SessionText("LN_STB_WSBS_MAIN_URL_BS");
    return v.isEmpty() ? PublicServer() + QStringLiteral(":9921/taxclient/manage/main.html") : v;
}

QString BSLoginSubmitUriPath() {
    const QString v = SessionText("LN_STB_WSBS_LOGIN_SUBMIT_URI_PATH_BS");
    return v.isEmpty() ? QStringLiteral("/taxclient/manage/checkQyLogin.do") : v;
}

// The path is appended to the installation root as given, so callers start it with "/".
QString InstallationFileUrl(const QString& ARelativePath) {
    return QUrl::fromLocalFile(TTambApp::GetRootPath() + ARelativePath).toString();
}

// Empty means no secret: nothing stored for this djxh, or a stored value whose decryption throws.
QString LoadSavedSecret() {
    const QString djxh = TApp::GetContext().GetSession().GetCurrentTaxpayer().djxh;
    const QString stored = TPersisterSessionDataUtils::GetValue(QString::fromLatin1(SavedSecretKey), djxh);
    if (stored.isEmpty())
        return QString();
    try {
        return TAesUtils::DecryptString(stored, QString::fromLatin1(SecretAesKey), TAesKeySize::Bits256).trimmed();
    } catch (const std::exception&) {
        // A value that does not decrypt is as good as none: the user is asked again.
        TLoggerUtils::Error(QStringLiteral("保存的网上办税服务厅登录密码无法解密，已忽略"), false);
        return QString();
    }
}

// Keyed by the same djxh that LoadSavedSecret reads, so a new save replaces the old secret for
// that taxpayer.
void SaveSecret(const QString& ASecret) {
    const QString djxh = TApp::GetContext().GetSession().GetCurrentTaxpayer().djxh;
    TPersisterSessionDataUtils::SaveData(
        QString::fromLatin1(SavedSecretKey),
        TAesUtils::EncryptString(ASecret, QString::fromLatin1(SecretAesKey), TAesKeySize::Bits256), djxh);
}

QString JsString(const QString& AText) {
    QString out;
    out.reserve(AText.size() + 8);
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar c = AText.at(i);
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '"': out += QStringLiteral("\\\""); break;
        case '\'': out += QStringLiteral("\\'"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        // U+2028 and U+2029 are escaped too, since older JavaScript engines treat them as line
        // ends inside a string.
        case 0x2028: out += QStringLiteral("\\u2028"); break;
        case 0x2029: out += QStringLiteral("\\u2029"); break;
        // A "<" that does not start "</" is kept as it is.
        case '<':
            // "</script>" must not end a script element the statement sits in.
            out += (i + 1 < AText.size() && AText.at(i + 1) == QLatin1Char('/')) ? QStringLiteral("\\x3C")
                                                                                 : QStringLiteral("<");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

// Builds window.NAME="VALUE"; and runs it in the page. Only the value is escaped, so AName must
// already be a plain identifier.
void SetPageGlobal(TWebBrowser* ABrowser, const QString& AName, const QString& AValue) {
    RunPageScript(ABrowser, QStringLiteral("window.") + AName + QStringLiteral("=\"") + JsString(AValue) +
                                QStringLiteral("\";"),
                  QStringLiteral("JavaScript"));
}

QStringList OriginsOf(const QStringList& AUrls) {
    QStringList out;
    for (const QString& u : AUrls) {
        const QUrl url(u);
        if (!url.isValid() || url.isRelative())
            continue;
        out.append(url.isLocalFile() ? url.toString() : url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery |
                                                                     QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                                                            .toString());
    }
    return out;
}
} // namespace TSTBSupport

#include "Tamb.Module.h"
#include "Tamb.Resources.h"
#include "Tamb.UI.CommonDialog.h"
#include "Tamb.UI.Guard.h"
#include "Tamb.UI.SkinForm.h"

#include <QVBoxLayout>

namespace TSTBSupport {

// Sizes the form to 1100 by 720 and fills it with the browser. The page watch is parented to the
// browser, so it is destroyed with it. Each DocumentComplete goes through a guarded slot named
// after the form's class.
TWebBrowser* AddBrowser(TTambSkinForm* AForm, const QString& AName,
                        std::function<void(const QString&)> AOnComplete) {
    AForm->resize(1100, 720);
    auto* layout = new QVBoxLayout(AForm);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* browser = new TWebBrowser(AForm);
    browser->setObjectName(AName);
    layout->addWidget(browser);
    new TSTBPageWatch(browser);
    QObject::connect(browser, &TWebBrowser::DocumentComplete, AForm,
                     TUIGuard::Slot(QStringLiteral("窗体[%1]页面完成").arg(QString::fromLatin1(AForm->metaObject()->className())),
                                    std::move(AOnComplete)));
    return browser;
}

// Shows the secret-entry module modally. A false return means it was cancelled and ASecret is left
// as it was.
bool AskSecret(QString& ASecret) {
    QVariant out;
    if (!ModuleLauncher().ShowModal(QStringLiteral("ModuleSTBLoginSecret"), out))
        return false;
    ASecret = out.toString();
    return true;
}

void MaximizeForm(TTambSkinForm* AForm) {
    if (AForm->isWindow())
        AForm->showMaximized();
}

// The script text comes from the resource repository by key. AToHead chooses whether it goes into
// the page head.
void InjectResourceScript(TWebBrowser* ABrowser, const QString& AKey, bool AToHead) {
    ABrowser->InjectScriptText(TResourceRepository::GetString(AKey), AToHead);
}

// Calls the page function with the single argument 0. Only ETambException is caught: it is logged
// with the page address and shown as a warning, and false is returned. Other exceptions pass to
// the caller.
bool CallPageInit(TWebBrowser* ABrowser, const QString& AName) {
    try {
        CallPageFunction(ABrowser, AName, QVariantList{0});
        return true;
    } catch (const ETambException& e) {
        TLoggerUtils::Error(QStringLiteral("网上办税服务厅页面[%1]调用%2失败:%3")
                                .arg(ABrowser->LocationUrl(), AName, e.Message()),
                            false);
        TCommonDialog::ShowMessage(
            QStringLiteral("网上办税服务厅页面没有完成自动登录，请稍后重试。如果问题仍然存在，请联系运营服务团队。"),
            TMessageBoxType::Warning);
        return false;
    }
}
} // namespace TSTBSupport

// Each load start records the requested address and starts a one-shot timer. Its length is
// STB_PAGE_TIMEOUT seconds, or 30 when that setting is missing, non-numeric, zero or negative:
// "45" gives 45000 ms and "abc" gives 30000 ms. A finished page stops the timer; a navigation
// error stops it and shows a notice.
TSTBPageWatch::TSTBPageWatch(TWebBrowser* ABrowser) : QObject(ABrowser), FBrowser(ABrowser), FTimer(new QTimer(this)) {
    FTimer->setSingleShot(true);
    connect(ABrowser, &QWebEngineView::loadStarted, this, [this] {
        FPending = FBrowser->page()->requestedUrl().toString();
        bool ok = false;
        const int seconds =
            TApp::GetContext().GetSettings().GetValue(QStringLiteral("STB_PAGE_TIMEOUT")).trimmed().toInt(&ok);
        FTimer->start((ok && seconds > 0 ? seconds : 30) * 1000);
    });
    connect(ABrowser, &TWebBrowser::DocumentComplete, this, [this] { FTimer->stop(); });
    connect(ABrowser, &TWebBrowser::NavigateError, this, [this](const QString& AUrl) {
        FTimer->stop();
        Fail(AUrl, QStringLiteral("无法打开网上办税服务厅的页面，请检查网络连接后重新打开。"));
    });
    connect(FTimer, &QTimer::timeout, this, [this] {
        // The stalled load is stopped before the notice replaces it.
        FBrowser->Stop();
        Fail(FPending, QStringLiteral("网上办税服务厅的页面长时间没有响应，请稍后重新打开。"));
    });
}

// Keeps the reason in FLastFailure, logs it with the address, and shows both as HTML-escaped text
// in a notice page.
void TSTBPageWatch::Fail(const QString& AUrl, const QString& AReason) {
    FLastFailure = AReason;
    TLoggerUtils::Error(QStringLiteral("网上办税服务厅页面[%1]加载失败:%2").arg(AUrl, AReason), false);
    const QString html =
        QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
                       "body{font-family:sans-serif;margin:48px;color:#333;line-height:1.8}"
                       ".box{border:1px solid #f0c36d;background:#fff7e6;color:#8a5a00;padding:16px 20px}"
                       ".url{color:#888;font-size:12px;word-break:break-all}</style></head><body>"
                       "<div class=\"box\"><p>%1</p><p class=\"url\">%2</p></div></body></html>")
            .arg(AReason.toHtmlEscaped(), AUrl.toHtmlEscaped());
    FBrowser->setHtml(html);
}
