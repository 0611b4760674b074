#pragma once
// What the bureau integration forms share: the integration settings, the
// bureau's addresses, the saved login secret and the page primitives.
#include "Tamb.UI.WebBrowser.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

// The members of the session value LN_STB_WSBS_INT_SETTINGS. With the value
// empty every member takes its default; a value given is read as it stands,
// and a member it lacks is empty.
struct TSTBIntegrationSettings {
    QString loginSubmitUriPath;
    QString loginUrl;
    QString mainUrl;
    QString defaultSecret;
    QString modeBloginSubmitUrl;
    QString modeBTransUrl;
    QString modeBMainSSOUrl;
    QString modeBMainUrl;

    static TSTBIntegrationSettings Read();
    static TSTBIntegrationSettings Defaults();
};

namespace TSTBSupport {
// The secret tried when none is saved and no other is configured.
inline constexpr const char* FallbackSecret = "583920";
inline constexpr const char* SavedSecretKey = "LN_STB_WSBS_SAVED_SECRET";
inline constexpr const char* SecretAesKey = "7C41E09B3F5D4A2E9B80C6D1F2A7E534";

// "http://HOST" of the bureau's internal and public servers (settings
// STB_INTERNAL_HOST and STB_PUBLIC_HOST).
QString InternalServer();
QString PublicServer();
// Reaching this page means the bureau has rejected the session.
QString PublicLoginPageUrl();

// The BS form's addresses: the session value, or its default when empty.
QString BSLoginUrl();
QString BSMainUrl();
QString BSLoginSubmitUriPath();

// The file: address of a file in the installation folder ("/resources/...").
QString InstallationFileUrl(const QString& ARelativePath);

// The current taxpayer's saved secret, decrypted and trimmed; empty when
// none is saved or it cannot be read.
QString LoadSavedSecret();
void SaveSecret(const QString& ASecret);

// The text as the inside of a double-quoted script string: quotes,
// backslashes, line ends and "</" are escaped.
QString JsString(const QString& AText);
// Runs window.NAME="VALUE"; in the page.
void SetPageGlobal(TWebBrowser* ABrowser, const QString& AName, const QString& AValue);

// The origins of these addresses, for TWebBrowser::SetExternalOrigins.
QStringList OriginsOf(const QStringList& AUrls);
} // namespace TSTBSupport

class TTambSkinForm;

namespace TSTBSupport {
// Fills AForm with a browser named AName, watched by a TSTBPageWatch, whose
// document-complete events go to AOnComplete (guarded).
TWebBrowser* AddBrowser(TTambSkinForm* AForm, const QString& AName,
                        std::function<void(const QString&)> AOnComplete);
// Asks for the secret with the secret dialog; false when it was cancelled.
bool AskSecret(QString& ASecret);
void MaximizeForm(TTambSkinForm* AForm);
// The resource text ("misc@script/stb/jquery.min.js") into the body or head.
void InjectResourceScript(TWebBrowser* ABrowser, const QString& AKey, bool AToHead);
// The page function with the single argument 0. A page that lacks it, or
// fails in it, is reported to the user in Chinese; false then.
bool CallPageInit(TWebBrowser* ABrowser, const QString& AName);
} // namespace TSTBSupport

// Watches a bureau page being loaded: a page that cannot be loaded, or that
// has not completed within the time allowed (setting STB_PAGE_TIMEOUT,
// seconds, default 30), is replaced by a Chinese page that says so.
class TSTBPageWatch : public QObject {
    Q_OBJECT
public:
    explicit TSTBPageWatch(TWebBrowser* ABrowser);
    // The Chinese explanation shown last; empty while all went well.
    QString LastFailure() const { return FLastFailure; }

private:
    void Fail(const QString& AUrl, const QString& AReason);

    TWebBrowser* FBrowser;
    QTimer* FTimer;
    QString FPending;
    QString FLastFailure;
};
