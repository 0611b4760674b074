/*
 * Runs the HTML view. It registers the "res" scheme and answers its requests from the resource
 * repository, or from image folders that were allowed for local pictures. Navigation stays on res
 * pages, and other addresses go to an external opener. Each page reaches native actions through a
 * web channel object. A view registers with TSciterUtils for a handle that page calls carry, and
 * makes its page on one shared profile. Start injects a bootstrap script that describes the action
 * registry as it stands, then loads the page. When a renderer dies, the page is rebuilt and
 * restarted, at most kReloadsPerMinute times a minute.
 */
#include "Tamb.UI.SciterEx.h"

#include "Tamb.Log.h"
#include "Tamb.NativeAction.h"
#include "Tamb.Resources.h"
#include "Tamb.UI.CommonDialog.h"
#include "Tamb.UI.Guard.h"
#include "Tamb.UI.Sciter.h"
#include "Tamb.UI.SciterBridge.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QMutex>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace {
// The scheme name is also what invoke and the navigation checks compare against to tell our own
// pages from anything else.
const QByteArray kScheme = QByteArrayLiteral("res");
const QString kScriptName = QStringLiteral("ovra-native-bridge");

// One lock covers both the external opener and the list of image folders.
QMutex gOpenerLock;
std::function<void(const QUrl&)> gOpener;
QStringList gImageFolders; // canonical, guarded by gOpenerLock
// A res address with this host always means a local picture and never goes to the resource
// repository.
const QString kFilesHost = QStringLiteral("files");

// The bytes of a picture in an allowed folder; empty when it is not one.
QByteArray LocalImage(const QUrl& url, QByteArray& mime) {
    // The canonical path resolves links and "..", so the folder check compares real locations. It
    // is empty for a file that does not exist, and such a file is refused.
    const QFileInfo file(url.path(QUrl::FullyDecoded));
    const QString path = file.canonicalFilePath();
    const QString suffix = file.suffix().toLower();
    static const QHash<QString, QByteArray> kTypes{{QStringLiteral("png"), "image/png"},
                                                   {QStringLiteral("jpg"), "image/jpeg"},
                                                   {QStringLiteral("jpeg"), "image/jpeg"},
                                                   {QStringLiteral("gif"), "image/gif"}};
    if (path.isEmpty() || !kTypes.contains(suffix))
        return {};
    bool allowed = false;
    {
        QMutexLocker l(&gOpenerLock);
        for (const QString& dir : std::as_const(gImageFolders))
            allowed = allowed || path.startsWith(dir + QLatin1Char('/'));
    }
    QFile f(path);
    // A file that cannot be opened also gives empty bytes, and the caller treats empty bytes as
    // refused, so an empty picture is refused too.
    if (!allowed || !f.open(QIODevice::ReadOnly))
        return {};
    mime = kTypes.value(suffix);
    return f.readAll();
}

void OpenExternally(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
        scheme != QLatin1String("mailto")) {
        TLoggerUtils::Error(QStringLiteral("页面试图打开的地址已拒绝:") + url.toString(), false);
        return;
    }
    std::function<void(const QUrl&)> opener;
    {
        QMutexLocker l(&gOpenerLock);
        // The opener is copied under the lock and called after it is released, so an opener that
        // calls SetExternalOpener does not block on the same non-recursive mutex.
        opener = gOpener;
    }
    if (opener)
        opener(url);
    else
        QDesktopServices::openUrl(url);
}

// The key of the resource a res: address names: res://misc/html/a.html ->
// "misc@/html/a.html".
QString KeyOf(const QUrl& url) {
    return url.host(QUrl::FullyDecoded) + QLatin1Char('@') + url.path(QUrl::FullyDecoded);
}

QWebEngineProfile* SharedProfile() {
    // Made once, on first use, as a child of the application object. Every view shares it and its
    // res handler for the rest of the run.
    static QWebEngineProfile* profile = [] {
        // Off the record: our pages keep nothing on disk between runs.
        auto* p = new QWebEngineProfile(QCoreApplication::instance());
        p->installUrlSchemeHandler(kScheme, new TResSchemeHandler(p));
        p->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        p->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        return p;
    }();
    return profile;
}

// Builds window.native from the registry as it is when the page is loaded.
// Calls made before the channel is up wait for it.
const char* kBootstrap = R"JS(
(function (desc) {
  if (window.native && window.native.__bridge) return;
  var ready = new Promise(function (resolve) {
    var tries = 0;
    (function connect() {
      if (typeof qt !== 'undefined' && qt.webChannelTransport) {
        new QWebChannel(qt.webChannelTransport, function (ch) { resolve(ch.objects.ovraNative); });
      } else if (++tries < 500) {
        setTimeout(connect, 10);
      }
    })();
  });
  function call(ns, name, args) {
    return ready.then(function (bridge) {
      return new Promise(function (resolve, reject) {
        bridge.invoke(ns, name, args, function (r) {
          if (r && r.ok) resolve(r.value === undefined ? null : r.value);
          else if (r && r.aborted) reject(new Error(''));
          else reject(new Error(r && r.error ? r.error : ns + '.' + name));
        });
      });
    });
  }
  var native = { viewHandle: desc.viewHandle, __bridge: true };
  if (desc.view) {
    var own = {};
    desc.view.forEach(function (name) {
      own[name] = function () { return call('@view', name, Array.prototype.slice.call(arguments)); };
    });
    native.view = Object.freeze(own);
  }
  Object.keys(desc.namespaces).forEach(function (ns) {
    var set = {};
    desc.namespaces[ns].forEach(function (name) {
      set[name] = function () { return call(ns, name, Array.prototype.slice.call(arguments)); };
    });
    native[ns] = Object.freeze(set);
  });
  Object.defineProperty(window, 'native', { value: Object.freeze(native), writable: false, configurable: false });
})(%1);
)JS";
} // namespace

// The file is read from the Qt resource once. If it cannot be read, the error is logged a single
// time and every later call returns the cached empty string.
QString TambWebChannelScript() {
    static const QString text = [] {
        QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        if (!f.open(QIODevice::ReadOnly)) {
            TLoggerUtils::Error(QStringLiteral("无法读取qwebchannel.js"), false);
            return QString();
        }
        return QString::fromUtf8(f.readAll());
    }();
    return text;
}

// ---- scheme ---------------------------------------------------------------

void TSciterEx::RegisterSchemes() {
    // The guard lets the startup hook and an earlier call from main both run without registering
    // twice.
    static bool done = false;
    if (done)
        return;
    done = true;
    // One renderer for all our pages instead of one per view: a page opened
    // later needs no new process, and fonts and script engine are warm. A
    // process model the user chose is left alone.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // With no flags set, this gives "--process-per-site". With "--disable-gpu" it gives
    // "--disable-gpu --process-per-site". A value such as "--process-per-tab" is kept unchanged.
    if (!flags.contains("--process-per-") && !flags.contains("--single-process")) {
        flags += flags.isEmpty() ? "--process-per-site" : " --process-per-site";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
    QWebEngineUrlScheme scheme(kScheme);
    // Host syntax so that relative links inside a page resolve; the host is
    // the package name.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

// Libraries loaded with the program run this while the application object
// is being made, before any view exists; mains call RegisterSchemes earlier.
static void RegisterSchemesAtStartup() {
    TSciterEx::RegisterSchemes();
}
Q_COREAPP_STARTUP_FUNCTION(RegisterSchemesAtStartup)

QUrl TSciterEx::PageUrl(const QString& AAddress) {
    // Addresses look like "res:<package>@<path>"; any other form gives an invalid QUrl, which
    // Start reports as not allowed.
    if (!AAddress.startsWith(QLatin1String("res:")))
        return QUrl();
    QString key = AAddress.mid(4);
    // A query or fragment stays with the address, not with the file name.
    QString query, fragment;
    // The fragment is cut off first because a '?' after '#' belongs to it. For example,
    // "res:misc@/html/a.html?x=1#top" leaves the key "misc@/html/a.html", the query "x=1" and the
    // fragment "top".
    if (const qsizetype hash = key.indexOf(QLatin1Char('#')); hash >= 0) {
        fragment = key.mid(hash + 1);
        key.truncate(hash);
    }
    if (const qsizetype q = key.indexOf(QLatin1Char('?')); q >= 0) {
        query = key.mid(q + 1);
        key.truncate(q);
    }
    // This is the same repository check that requestStarted makes, so a page address is only built
    // for something the handler will serve.
    if (TResourceRepository::ResolvePath(key).isEmpty())
        return QUrl();
    const qsizetype at = key.indexOf(QLatin1Char('@'));
    QString path = key.mid(at + 1);
    // The engine lower-cases hosts, so package names must already be.
    const QString package = key.left(at);
    if (package != package.toLower())
        return QUrl();
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    QUrl url;
    url.setScheme(QString::fromLatin1(kScheme));
    url.setHost(package);
    url.setPath(QLatin1Char('/') + path);
    if (!query.isEmpty())
        url.setQuery(query);
    if (!fragment.isEmpty())
        url.setFragment(fragment);
    return url.isValid() ? url : QUrl();
}

void TSciterEx::AllowLocalImageFolder(const QString& AFolder) {
    // The folder is made canonical the same way LocalImage makes its files, so the two compare
    // alike. A folder that does not exist is ignored, and a repeated folder is added only once.
    const QString dir = QFileInfo(AFolder).canonicalFilePath();
    if (dir.isEmpty())
        return;
    QMutexLocker l(&gOpenerLock);
    if (!gImageFolders.contains(dir))
        gImageFolders.append(dir);
}

// Nothing is checked here. A file outside the allowed folders still gets an address, but requests
// for it are refused.
QUrl TSciterEx::LocalImageUrl(const QString& AFile) {
    QUrl url;
    url.setScheme(QString::fromLatin1(kScheme));
    url.setHost(kFilesHost);
    url.setPath(QFileInfo(AFile).absoluteFilePath());
    return url;
}

void TSciterEx::SetExternalOpener(std::function<void(const QUrl&)> AOpener) {
    QMutexLocker l(&gOpenerLock);
    gOpener = std::move(AOpener);
}

void TResSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    // Only GET is served, and any other method is refused before the address is looked at.
    if (job->requestMethod() != QByteArrayLiteral("GET")) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    if (url.host() == kFilesHost) {
        QByteArray mime;
        const QByteArray data = LocalImage(url, mime);
        if (data.isEmpty()) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        // The buffer is a child of the job, so it is freed together with the job.
        auto* buffer = new QBuffer(job);
        buffer->setData(data);
        buffer->open(QIODevice::ReadOnly);
        job->reply(mime, buffer);
        return;
    }
    const QString key = KeyOf(url);
    // A key the repository cannot resolve is logged and refused. A key that resolves but whose
    // bytes cannot be read fails as not found further down.
    if (TResourceRepository::ResolvePath(key).isEmpty()) {
        TLoggerUtils::Error(QStringLiteral("拒绝的资源地址:") + url.toString(), false);
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    QByteArray data;
    try {
        data = TResourceRepository::GetBytes(key);
    } catch (const ETambException&) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const QString file = TResourceRepository::ResolvePath(key);
    // The type comes from the file extension alone. Text, script and JSON get a UTF-8 charset, so
    // "a.html" is served as "text/html;charset=utf-8".
    QByteArray mime = QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension).name().toLatin1();
    if (mime.startsWith("text/") || mime == "application/javascript" || mime == "application/json")
        mime += ";charset=utf-8";
    auto* buffer = new QBuffer(job);
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    job->reply(mime, buffer);
}

// ---- bridge ---------------------------------------------------------------

TNativeBridge::TNativeBridge(QWebEnginePage* page) : QObject(page), FPage(page) {}

void TNativeBridge::SetTarget(QObject* target, const QMetaObject* from) {
    FTarget = target;
    FFrom = from;
}

QVariantMap TNativeBridge::invoke(const QString& ns, const QString& action, const QVariantList& args) {
    // Only our own pages get answers, whatever found its way into the view.
    if (FPage->url().scheme() != QLatin1String(kScheme))
        return {{QStringLiteral("ok"), false},
                {QStringLiteral("error"), QStringLiteral("页面无权调用本地方法")}};
    // A failure meant for the user goes back to the page, which shows it in
    // its error bar; an action that ended with ShowErrorMessageAbort has
    // shown its message already. Anything else is a fault: logged and shown
    // with the error dialog, and the page hears the general text.
    const QString where = QStringLiteral("调用本地方法[%1.%2]").arg(ns, action);
    try {
        QVariant value;
        if (ns == kViewNamespace) {
            // FTarget is a QPointer, so it reads null once the target window is destroyed. Calls
            // to the view namespace then fail like an unknown method, and the page hears the
            // message.
            if (!FTarget || !FFrom)
                throw ETambException(QStringLiteral("本地方法[%1]不存在").arg(action));
            value = TNativeActionRegistry::InvokeOn(FTarget, *FFrom, action, args);
        } else {
            value = TNativeActionRegistry::Invoke(ns, action, args);
        }
        return {{QStringLiteral("ok"), true}, {QStringLiteral("value"), value}};
    } catch (const EAbort&) {
        // The "aborted" flag makes the bootstrap script reject with an empty message, so the page
        // does not show a second error.
        return {{QStringLiteral("ok"), false},
                {QStringLiteral("aborted"), true},
                {QStringLiteral("error"), QString()}};
    } catch (const ETambException& e) {
        TLoggerUtils::Error(QStringLiteral("%1失败:%2").arg(where, e.Message()), false);
        return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), e.Message()}};
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        TUIGuard::Report(where, error);
        return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), TUIGuard::UserMessage(error)}};
    }
}

// ---- page -----------------------------------------------------------------

TSciterPage::TSciterPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    // A request for a new window never opens one. A res page replaces the current page, and any
    // other address goes through the scheme filter in OpenExternally.
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        const QUrl url = request.requestedUrl();
        if (url.scheme() == QLatin1String(kScheme))
            setUrl(url); // our own page: shown here, not in a window of its own
        else
            OpenExternally(url);
    });
}

bool TSciterPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    const QString scheme = url.scheme();
    // about:blank is let through along with res pages. Any other address is never loaded into the
    // view: from the main frame it is handed to OpenExternally, and from a frame it is only
    // logged.
    if (scheme == QLatin1String(kScheme) || url == QUrl(QStringLiteral("about:blank")))
        return true;
    if (isMainFrame)
        OpenExternally(url);
    else
        TLoggerUtils::Error(QStringLiteral("页面框架中的外部地址已拒绝:") + url.toString(), false);
    return false;
}

void TSciterPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                           int line, const QString& source) {
    // Messages read like "[页面] text (source:line)". Only page errors reach the error log, and
    // everything else is traced.
    const QString text = QStringLiteral("[页面] %1 (%2:%3)").arg(message, source).arg(line);
    if (level == ErrorMessageLevel)
        TLoggerUtils::Error(text, false);
    else
        TDebugUtils::Trace(text);
}

// ---- view -----------------------------------------------------------------

TSciterEx::TSciterEx(QWidget* parent) : QWebEngineView(parent) {
    // The handle exists before the page does. It reaches the page as native.viewHandle, and calls
    // posted to that handle through the registry end in Call.
    FViewHandle =
        TSciterUtils::RegisterView(this, [this](const QString& m, const QVariantList& a) { Call(m, a); });
    MakePage();
}

void TSciterEx::MakePage() {
    // The bridge and the channel are children of the page, so they go away with it. Giving the
    // bridge the remembered target means a rebuilt page keeps its view methods.
    auto* page = new TSciterPage(SharedProfile(), this);
    FBridge = new TNativeBridge(page);
    if (FTarget && FTargetFrom)
        FBridge->SetTarget(FTarget, FTargetFrom);
    auto* channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("ovraNative"), FBridge);
    // The channel is in the main world because the bootstrap script also runs there and looks for
    // qt.webChannelTransport.
    page->setWebChannel(channel, QWebEngineScript::MainWorld);
    connect(page, &QWebEnginePage::loadFinished, this, &TSciterEx::PageLoaded);
    connect(page, &QWebEnginePage::renderProcessTerminated, this, &TSciterEx::RendererEnded);
    // The page goes with the view, or when a new one replaces it.
    QWebEnginePage* old = FPage;
    FPage = page;
    setPage(page);
    // The old page is deleted once control is back in the event loop, not at once.
    if (old)
        old->deleteLater();
}

void TSciterEx::RendererEnded(int AStatus, int ACode) {
    // Normal ends are ignored, and so is a view that has no address to load again.
    if (AStatus == QWebEnginePage::NormalTerminationStatus || FAddress.isEmpty())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Only crashes from the last 60000 ms count. When the list already holds kReloadsPerMinute of
    // them, the crash is logged without the reload note and the page stays down.
    FReloads.removeIf([now](qint64 t) { return now - t > 60000; });
    const bool again = FReloads.size() < kReloadsPerMinute;
    TLoggerUtils::Error(QStringLiteral("页面[%1]的渲染进程异常结束(%2)%3")
                            .arg(FAddress)
                            .arg(ACode)
                            .arg(again ? QStringLiteral("，重新加载") : QString()),
                        false);
    if (!again)
        return;
    FReloads.append(now);
    // Not from inside the engine's own notification. The page's web channel
    // does not serve a page loaded into it again after its renderer died, so
    // the page is made anew.
    QTimer::singleShot(0, this, [this] {
        MakePage();
        Start();
    });
}

TSciterEx::~TSciterEx() {
    // Removing a handle that is absent does nothing, so the unregister that runs later on the
    // destroyed signal does no harm.
    TSciterUtils::UnregisterView(FViewHandle);
}

void TSciterEx::SetUrl(const QString& AAddress) {
    // Only stores the address; nothing loads until Start or LoadPage.
    FAddress = AAddress;
}

void TSciterEx::SetScriptTarget(QObject* ATarget, const QMetaObject& AFrom) {
    // The target is also kept in the view so that MakePage can hand it to a rebuilt bridge.
    // native.view only lists the target's methods after the next InstallBridgeScript, which Start
    // runs.
    FTarget = ATarget;
    FTargetFrom = &AFrom;
    FBridge->SetTarget(ATarget, &AFrom);
}

void TSciterEx::LoadPage(const QString& AAddress) {
    SetUrl(AAddress);
    Start();
}

void TSciterEx::InstallBridgeScript() {
    QJsonObject namespaces;
    // This is a snapshot of the registry. Actions registered later only appear after the page is
    // started again.
    for (const TNativeActionClass& c : TNativeActionRegistry::Classes())
        namespaces.insert(c.Namespace,
                          QJsonArray::fromStringList(TNativeActionRegistry::Actions(c.Namespace)));
    QJsonObject desc{{QStringLiteral("viewHandle"), FViewHandle}, {QStringLiteral("namespaces"), namespaces}};
    if (FTarget && FTargetFrom)
        desc.insert(QStringLiteral("view"), QJsonArray::fromStringList(TNativeActionRegistry::MethodsOf(
                                                *FTarget->metaObject(), *FTargetFrom)));

    QWebEngineScriptCollection& scripts = page()->scripts();
    // The previous copy is removed so that a restart does not inject the script twice. The
    // script's own __bridge check also returns early on a second run.
    for (const QWebEngineScript& s : scripts.find(kScriptName))
        scripts.remove(s);
    QWebEngineScript script;
    script.setName(kScriptName);
    // The script runs at document creation so that window.native exists before the page's own
    // scripts, and it is kept out of frames.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    // %1 becomes the compact JSON description. The first view's handle is 1001, because the
    // registry starts at 1000 and increments before use, so a start may look like
    // ({"viewHandle":1001,"namespaces":{...}}).
    script.setSourceCode(TambWebChannelScript() + QLatin1Char('\n') +
                         QString::fromUtf8(kBootstrap)
                             .arg(QString::fromUtf8(QJsonDocument(desc).toJson(QJsonDocument::Compact))));
    scripts.insert(script);
}

void TSciterEx::Start() {
    const QUrl url = PageUrl(FAddress);
    if (!url.isValid()) {
        TLoggerUtils::Error(QStringLiteral("页面地址无效或不允许:") + FAddress, false);
        // The failure signal is queued, so it arrives after Start returns, as a real load result
        // would.
        QTimer::singleShot(0, this, [this] { emit PageLoaded(false); });
        return;
    }
    InstallBridgeScript();
    page()->load(url);
}

void TSciterEx::Call(const QString& AMethod, const QVariantList& AArgs) {
    // Name and arguments travel as JSON data, never as script text.
    const QJsonArray call{AMethod, QJsonArray::fromVariantList(AArgs)};
    const QString script =
        QStringLiteral(
            "(function(c){var f=window[c[0]];if(typeof f==='function'){f.apply(window,c[1]);return true;}"
            "return false;})(%1)")
            .arg(QString::fromUtf8(QJsonDocument(call).toJson(QJsonDocument::Compact)));
    // The address is copied so the trace names the page that was asked, and the callback holds no
    // pointer to the view.
    const QString address = FAddress;
    page()->runJavaScript(script, QWebEngineScript::MainWorld, [AMethod, address](const QVariant& found) {
        if (!found.toBool())
            TDebugUtils::Trace(QStringLiteral("页面[%1]没有函数%2").arg(address, AMethod));
    });
}

void TSciterEx::Showing() {
    setFocus(Qt::OtherFocusReason);
}
