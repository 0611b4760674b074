/*
 * Hosts a Qt WebEngine view behind a small OLE-style surface offering navigation (with optional
 * POST body and headers), script injection, synchronous calls to page functions and a
 * window.external bridge. The bridge is two document-creation scripts: a main-world proxy turns
 * each window.external.name(args) call into a DOM event carrying JSON, and an application-world
 * relay, the only script holding the web channel, forwards it to TWebBrowserExternal, which
 * resolves and invokes the name on the client site's external IDispatch. The scripts and the host
 * side both check the document's place against the list given to SetExternalOrigins, which writes
 * that list into the script text, so InstallExternalScripts must run again after each change.
 */
#include "Tamb.UI.WebBrowser.h"

#include "Tamb.App.h"
#include "Tamb.Log.h"
#include "Tamb.UI.Guard.h"
#include "Tamb.UI.SciterBridge.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

using namespace TambHResult;

namespace {
// Script names let InstallExternalScripts find and remove earlier copies before it inserts new
// ones, so repeated installs never stack.
const QString kRelayScript = QStringLiteral("ovra-external-relay");
const QString kProxyScript = QStringLiteral("ovra-external");

// Produces compact JSON text that can be spliced into script source through arg(); a lone value is
// wrapped in a one-element array and the brackets are cut off, e.g. 5 gives "[5]" and then "5".
QString Json(const QJsonValue& AValue) {
    if (AValue.isArray())
        return QString::fromUtf8(QJsonDocument(AValue.toArray()).toJson(QJsonDocument::Compact));
    if (AValue.isObject())
        return QString::fromUtf8(QJsonDocument(AValue.toObject()).toJson(QJsonDocument::Compact));
    // A lone value: wrapped and unwrapped, so texts come out quoted and escaped.
    const QString a = QString::fromUtf8(QJsonDocument(QJsonArray{AValue}).toJson(QJsonDocument::Compact));
    // Drops the leading '[' and the trailing ']' of the one-element array.
    return a.mid(1, a.size() - 2);
}

// Where a document stands for the allowed list: its origin, or for a local
// file its address without query and fragment.
QString PlaceOf(const QUrl& AUrl) {
    if (AUrl.isLocalFile())
        return AUrl.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
    const QString scheme = AUrl.scheme().toLower();
    // Any other scheme gives an empty place, which SetExternalOrigins drops and ExternalAllowedFor
    // never accepts.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QString();
    const int port = AUrl.port(scheme == QLatin1String("https") ? 443 : 80);
    return scheme + QStringLiteral("://") + AUrl.host().toLower() + QLatin1Char(':') + QString::number(port);
}

// The same test in the page: origin with its port always written out.
const char* kPlaceOfJs = R"JS(
function __place() {
  if (location.protocol === 'file:') return location.href.split('#')[0].split('?')[0];
  if (location.protocol !== 'http:' && location.protocol !== 'https:') return '';
  var port = location.port || (location.protocol === 'https:' ? '443' : '80');
  return location.protocol + '//' + location.hostname.toLowerCase() + ':' + port;
}
)JS";

// Main world: window.external as a proxy whose calls are handed, as JSON
// text in DOM events, to the relay below.
const char* kProxyJs = R"JS(
(function (allowed) {
  if (allowed.indexOf(__place()) < 0) return;
  var seq = 0, waiting = {};
  document.addEventListener('__ovraExternalReply', function (e) {
    var m;
    try { m = JSON.parse(e.detail); } catch (x) { return; }
    var w = m && waiting[m.seq];
    if (!w) return;
    delete waiting[m.seq];
    if (m.ok) w.resolve(m.value === undefined ? null : m.value);
    else w.reject(new Error(m.error || 'window.external'));
  });
  function call(name, args) {
    return new Promise(function (resolve, reject) {
      var n = ++seq;
      waiting[n] = { resolve: resolve, reject: reject };
      document.dispatchEvent(new CustomEvent('__ovraExternalCall',
        { detail: JSON.stringify({ seq: n, name: name, args: args }) }));
    });
  }
  var external = new Proxy({}, {
    get: function (t, name) {
      if (typeof name !== 'string' || name === 'then' || name === 'toJSON') return undefined;
      return function () { return call(name, Array.prototype.slice.call(arguments)); };
    }
  });
  try {
    Object.defineProperty(window, 'external', { value: external, configurable: false, writable: false });
  } catch (x) { window.external = external; }
})(%1);
)JS";

// Isolated world: the only script that holds the web channel. Page script
// cannot reach it, nor can any frame inside the document.
const char* kRelayJs = R"JS(
(function (allowed) {
  if (allowed.indexOf(__place()) < 0) return;
  var ready = new Promise(function (resolve) {
    var tries = 0;
    (function connect() {
      if (typeof qt !== 'undefined' && qt.webChannelTransport) {
        new QWebChannel(qt.webChannelTransport, function (ch) { resolve(ch.objects.ovraExternal); });
      } else if (++tries < 500) {
        setTimeout(connect, 10);
      }
    })();
  });
  function reply(seq, r) {
    r = r || {};
    document.dispatchEvent(new CustomEvent('__ovraExternalReply', { detail: JSON.stringify({
      seq: seq, ok: !!r.ok, value: r.value === undefined ? null : r.value, error: r.error || '' }) }));
  }
  document.addEventListener('__ovraExternalCall', function (e) {
    var m;
    try { m = JSON.parse(e.detail); } catch (x) { return; }
    if (!m || typeof m.name !== 'string' || !Array.isArray(m.args)) return;
    ready.then(function (b) {
      b.getIDsOfNames(m.name, function (r) {
        if (!r || !r.ok) { reply(m.seq, r); return; }
        b.invoke(r.id, m.args.slice().reverse(), function (x) { reply(m.seq, x); });
      });
    });
  });
})(%1);
)JS";

// Page that sends only error-level console messages to the trace, and none while the browser is
// Silent().
class TBrowserPage : public QWebEnginePage {
public:
    TBrowserPage(QWebEngineProfile* profile, TWebBrowser* browser) : QWebEnginePage(profile, browser), FBrowser(browser) {}

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override {
        if (level != ErrorMessageLevel || FBrowser->Silent())
            return;
        TDebugUtils::Trace(QStringLiteral("页面脚本错误:%1 (%2:%3)").arg(message, source).arg(line));
    }

private:
    TWebBrowser* FBrowser;
};
} // namespace

// ---- the control's own object ----------------------------------------------

class TWebBrowser::TOleObject final : public IOleObject {
public:
    explicit TOleObject(TWebBrowser* browser) : FBrowser(browser) {}
    HRESULT QueryInterface(TInterfaceId AIid, void** AObject) override {
        if (!AObject)
            return E_POINTER;
        if (AIid == TInterfaceId::IUnknown || AIid == TInterfaceId::IOleObject) {
            *AObject = static_cast<IOleObject*>(this);
            return S_OK;
        }
        *AObject = nullptr;
        return E_NOINTERFACE;
    }
    // The count is fixed at 1 because the object is owned by the browser's FOleObject unique_ptr,
    // so Release never deletes it.
    std::int32_t AddRef() override { return 1; }
    std::int32_t Release() override { return 1; }
    // Stores the raw pointer as given; Dispatch later queries this site for the external object,
    // and a null site makes window.external unavailable.
    HRESULT SetClientSite(IOleClientSite* ASite) override {
        FBrowser->FClientSite = ASite;
        return S_OK;
    }
    // Hands back the stored pointer, which may be null, still with S_OK.
    HRESULT GetClientSite(IOleClientSite** ASite) override {
        if (!ASite)
            return E_POINTER;
        *ASite = FBrowser->FClientSite;
        return S_OK;
    }

private:
    TWebBrowser* FBrowser;
};

// ---- window.external on the host side ---------------------------------------

class TWebBrowserExternal : public QObject {
    Q_OBJECT
public:
    explicit TWebBrowserExternal(TWebBrowser* browser) : QObject(browser), FBrowser(browser) {}

    // {ok, id} or {ok: false, error}.
    Q_INVOKABLE QVariantMap getIDsOfNames(const QString& AName) {
        // The map starts as ok:false, so every early return inside the guarded lambda yields a
        // failure; success overwrites ok with true.
        QVariantMap out{{QStringLiteral("ok"), false}};
        TUIGuard::Run(QStringLiteral("window.external[%1]").arg(AName), [&] {
            IDispatch* dispatch = Dispatch(out);
            if (!dispatch)
                return;
            DISPID id = DISPID_UNKNOWN;
            const HRESULT hr = dispatch->GetIDsOfNames(QStringList{AName}, 1, 0, &id);
            if (hr != S_OK) {
                // The HRESULT is shown as eight zero-padded hex digits, e.g. 0x1F gives
                // "0000001f".
                out.insert(QStringLiteral("error"), QStringLiteral("window.external不支持%1(0x%2)")
                                                       .arg(AName)
                                                       .arg(quint32(hr), 8, 16, QLatin1Char('0')));
                return;
            }
            out.insert(QStringLiteral("ok"), true);
            out.insert(QStringLiteral("id"), id);
        });
        return out;
    }

    // AArgs come last argument first. {ok, value} or {ok: false, error}.
    Q_INVOKABLE QVariantMap invoke(int AId, const QVariantList& AArgs) {
        QVariantMap out{{QStringLiteral("ok"), false}};
        TUIGuard::Run(QStringLiteral("window.external(%1)").arg(AId), [&] {
            IDispatch* dispatch = Dispatch(out);
            if (!dispatch)
                return;
            TDispParams params;
            // The relay has already reversed the page's arguments, so they arrive last first, as
            // this parameter block expects, and are passed through unchanged.
            params.rgvarg = AArgs;
            QVariant result;
            TExcepInfo info;
            // Method and property-get are both requested, so a name that is a property returns its
            // value when called like a method.
            const HRESULT hr = dispatch->Invoke(AId, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, &result,
                                                &info, nullptr);
            if (hr != S_OK) {
                out.insert(QStringLiteral("error"),
                           hr == DISP_E_MEMBERNOTFOUND
                               ? QStringLiteral("对象不支持此属性或方法")
                               : QStringLiteral("调用失败(0x%1)").arg(quint32(hr), 8, 16, QLatin1Char('0')));
                // hr is put in the map as well, though the relay's reply passes on only ok, value
                // and error.
                out.insert(QStringLiteral("hr"), hr);
                return;
            }
            out.insert(QStringLiteral("ok"), true);
            out.insert(QStringLiteral("value"), result);
        });
        return out;
    }

private:
    // The client site's external object, for the document now shown when it
    // may have one.
    IDispatch* Dispatch(QVariantMap& AOut) {
        // The page's URL at the time of the call is what gets checked, so a call that arrives
        // after a navigation to an unlisted place is refused even though the scripts were injected
        // earlier.
        const QUrl at = FBrowser->page()->url();
        if (!FBrowser->ExternalAllowedFor(at)) {
            TLoggerUtils::Error(QStringLiteral("拒绝了页面[%1]对window.external的调用").arg(PlaceOf(at)), false);
            AOut.insert(QStringLiteral("error"), QStringLiteral("此页面不能使用window.external"));
            return nullptr;
        }
        IDocHostUIHandler* handler = nullptr;
        IDispatch* dispatch = nullptr;
        // The chain runs client site, then IDocHostUIHandler, then GetExternal; a break at any
        // link gives the "unavailable" error.
        if (FBrowser->FClientSite &&
            FBrowser->FClientSite->QueryInterface(TInterfaceId::IDocHostUIHandler,
                                                  reinterpret_cast<void**>(&handler)) == S_OK &&
            handler && handler->GetExternal(&dispatch) == S_OK && dispatch)
            return dispatch;
        AOut.insert(QStringLiteral("error"), QStringLiteral("window.external不可用"));
        return nullptr;
    }

    TWebBrowser* FBrowser;
};

// ---- the control -----------------------------------------------------------

TWebBrowser::TWebBrowser(QWidget* parent)
    : QWebEngineView(parent), FOleObject(std::make_unique<TOleObject>(this)) {
    // Each control keeps its own cookies, in memory only: a bureau session
    // ends with the window that opened it.
    FProfile = new QWebEngineProfile(this);
    // The one local document these controls show, the single sign-on start
    // page of the installation, posts the platform's login to the bureau.
    FProfile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    // The page is created on this control's own profile; the destructor depends on that order and
    // deletes the page before the profile.
    auto* page = new TBrowserPage(FProfile, this);
    setPage(page);
    FExternal = new TWebBrowserExternal(this);
    auto* channel = new QWebChannel(page);
    // "ovraExternal" is the name the relay reads from ch.objects; both must change together.
    channel->registerObject(QStringLiteral("ovraExternal"), FExternal);
    // The channel lives in ApplicationWorld, the same world as the relay script, so main-world
    // page script has no qt.webChannelTransport.
    page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    // The origin list is empty at this point, so both scripts return at once until
    // SetExternalOrigins supplies places.
    InstallExternalScripts();

    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        const QString url = info.url().toString();
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            // FCommitted is set once the first load starts; HasDocument needs it so that
            // CallFunction does nothing before any navigation.
            FCommitted = true;
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            emit DocumentComplete(url);
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            // A load cut short by the next navigation (the page going on by
            // itself) is no failure to report.
            if (!(info.errorDomain() == QWebEngineLoadingInfo::InternalErrorDomain && info.errorCode() == -3))
                emit NavigateError(url);
            break;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            break;
        }
    });
}

// The page is deleted here only while this view still parents it; the profile goes afterwards
// because the page uses it.
TWebBrowser::~TWebBrowser() {
    // The page goes before its profile.
    QWebEnginePage* p = page();
    if (p && p->parent() == this)
        delete p;
    delete FProfile;
}

void TWebBrowser::Navigate(const QString& AUrl) {
    page()->load(QUrl(AUrl));
}

// The second and third parameters are ignored.
void TWebBrowser::Navigate2(const QString& AUrl, int, const QVariant&, const QVariant& APostData,
                            const QString& AHeaders) {
    QWebEngineHttpRequest request{QUrl(AUrl)};
    if (APostData.isValid() && !APostData.isNull()) {
        QByteArray body;
        // A list of variants is treated as a byte array, with only the low eight bits of each
        // element kept, e.g. 0x141 gives byte 0x41.
        if (APostData.typeId() == QMetaType::QVariantList) {
            for (const QVariant& b : APostData.toList())
                body.append(char(b.toInt() & 0xFF));
        } else {
            body = APostData.toByteArray();
        }
        request.setMethod(QWebEngineHttpRequest::Post);
        request.setPostData(body);
    }
    // Header lines are split on CRLF or LF and blank lines are skipped; "Content-Type: text/plain"
    // yields the name Content-Type and the value text/plain, both trimmed.
    for (const QString& line : AHeaders.split(QRegularExpression(QStringLiteral("\r\n|\n")), Qt::SkipEmptyParts)) {
        const int colon = line.indexOf(QLatin1Char(':'));
        // A line with no colon, or with the colon first (an empty name), is skipped.
        if (colon <= 0)
            continue;
        request.setHeader(line.left(colon).trimmed().toLatin1(), line.mid(colon + 1).trimmed().toUtf8());
    }
    page()->load(request);
}

void TWebBrowser::Stop() {
    page()->triggerAction(QWebEnginePage::Stop);
}

IUnknown* TWebBrowser::DefaultInterface() {
    return FOleObject.get();
}

void TWebBrowser::SetExternalOrigins(const QStringList& AOrigins) {
    FExternalOrigins.clear();
    for (const QString& o : AOrigins) {
        const QString place = PlaceOf(QUrl(o));
        if (!place.isEmpty() && !FExternalOrigins.contains(place))
            FExternalOrigins.append(place);
    }
    InstallExternalScripts();
}

bool TWebBrowser::ExternalAllowedFor(const QUrl& AUrl) const {
    const QString place = PlaceOf(AUrl);
    return !place.isEmpty() && FExternalOrigins.contains(place);
}

void TWebBrowser::InstallExternalScripts() {
    // The JSON array text fills %1 in both scripts, becoming the allowed argument that they
    // compare __place() against.
    const QString allowed = Json(QJsonArray::fromStringList(FExternalOrigins));
    QWebEngineScriptCollection& scripts = page()->scripts();
    for (const QString& name : {kRelayScript, kProxyScript})
        for (const QWebEngineScript& s : scripts.find(name))
            scripts.remove(s);
    auto add = [&](const QString& name, QWebEngineScript::ScriptWorldId world, const QString& source) {
        QWebEngineScript script;
        script.setName(name);
        // The scripts run at document creation, before page script, so window.external is replaced
        // before page code can read it.
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(world);
        // Main frame only; frames get neither the proxy nor the relay.
        script.setRunsOnSubFrames(false);
        script.setSourceCode(source);
        scripts.insert(script);
    };
    // The relay's source carries the web channel client script and __place together, in the same
    // world as the channel.
    add(kRelayScript, QWebEngineScript::ApplicationWorld,
        TambWebChannelScript() + QLatin1Char('\n') + QString::fromUtf8(kPlaceOfJs) +
            QString::fromUtf8(kRelayJs).arg(allowed));
    // The proxy is wrapped in a function so that __place stays out of the page's global scope.
    add(kProxyScript, QWebEngineScript::MainWorld,
        QStringLiteral("(function(){") + QString::fromUtf8(kPlaceOfJs) + QString::fromUtf8(kProxyJs).arg(allowed) +
            QStringLiteral("})();"));
}

bool TWebBrowser::HasDocument() const {
    return FCommitted && !page()->url().isEmpty();
}

QString TWebBrowser::LocationUrl() const {
    return page()->url().toString();
}

// The language name is trimmed and compared case-insensitively; any language other than javascript
// or jscript is silently ignored.
void TWebBrowser::ExecScript(const QString& AScript, const QString& ALanguage) {
    const QString language = ALanguage.trimmed().toLower();
    if (language != QLatin1String("javascript") && language != QLatin1String("jscript"))
        return;
    page()->runJavaScript(AScript, QWebEngineScript::MainWorld);
}

void TWebBrowser::ClearHead() {
    // Only the first head is cleared; script, link and style elements are removed from the end
    // backwards because the live collection shrinks with each removal.
    page()->runJavaScript(QStringLiteral(
        "(function(){var h=document.getElementsByTagName('head')[0];if(!h)return;"
        "['script','link','style'].forEach(function(t){var l=h.getElementsByTagName(t);"
        "for(var i=l.length-1;i>=0;--i){if(l[i].parentNode)l[i].parentNode.removeChild(l[i]);}});})();"),
                          QWebEngineScript::MainWorld);
}

void TWebBrowser::InjectScriptText(const QString& AText, bool AToHead) {
    // The text travels as a JSON argument instead of being spliced into the code, so quotes or
    // line breaks in it cannot end the wrapper; without a head or body the element goes under
    // documentElement.
    const QJsonObject data{{QStringLiteral("text"), AText}, {QStringLiteral("head"), AToHead}};
    page()->runJavaScript(
        QStringLiteral("(function(d){var s=document.createElement('script');s.type='text/javascript';"
                       "s.text=d.text;s.charset='UTF-8';if(d.src)s.setAttribute('data-src',d.src);"
                       "var p=d.head?document.getElementsByTagName('head')[0]:document.body;"
                       "(p||document.documentElement).appendChild(s);})(%1);")
            .arg(Json(data)),
        QWebEngineScript::MainWorld);
}

bool TWebBrowser::InjectScriptFile(const QString& AAddress) {
    const QUrl url(AAddress);
    // Canonical paths resolve symlinks and "..", and are empty for a file that does not exist,
    // which is refused.
    const QString root = QFileInfo(TTambApp::GetRootPath()).canonicalFilePath();
    const QString file = QFileInfo(url.toLocalFile()).canonicalFilePath();
    // The trailing '/' keeps a sibling folder such as /app-x from passing for the root /app.
    if (!url.isLocalFile() || root.isEmpty() || file.isEmpty() || !file.startsWith(root + QLatin1Char('/'))) {
        TLoggerUtils::Error(QStringLiteral("不能加载脚本文件[%1]:不在安装目录中").arg(AAddress), false);
        return false;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        TLoggerUtils::Error(QStringLiteral("不能读取脚本文件[%1]:%2").arg(file, f.errorString()), false);
        return false;
    }
    const QJsonObject data{{QStringLiteral("text"), QString::fromUtf8(f.readAll())},
                           {QStringLiteral("head"), false},
                           {QStringLiteral("src"), AAddress}};
    page()->runJavaScript(
        QStringLiteral("(function(d){var s=document.createElement('script');s.type='text/javascript';"
                       "s.text=d.text;s.charset='UTF-8';s.setAttribute('data-src',d.src);"
                       "(document.body||document.documentElement).appendChild(s);})(%1);")
            .arg(Json(data)),
        QWebEngineScript::MainWorld);
    // True means the script was read and queued to the page, not that it has run.
    return true;
}

TPageCallResult TWebBrowser::CallFunction(const QString& AName, const QJsonArray& AArgs, int ATimeoutMs) {
    TPageCallResult result;
    // Without a loaded document, the default-built result is returned untouched.
    if (!HasDocument())
        return result;
    const QJsonObject call{{QStringLiteral("name"), AName}, {QStringLiteral("args"), AArgs}};
    // The function is looked up as a window property; the wrapper answers {s:'none'}, {s:'ok', v}
    // or {s:'fail', d, n}, and exceptions thrown inside the page are caught there.
    const QString script = QStringLiteral(
        "(function(c){var f=window[c.name];if(typeof f!=='function')return{s:'none'};"
        "try{var v=f.apply(window,c.args);return{s:'ok',v:(v===undefined?null:v)};}"
        "catch(e){return{s:'fail',d:String(e&&e.message!==undefined?e.message:e),"
        "n:String(e&&e.name?e.name:'Error')};}})(%1)")
                               .arg(Json(call));
    // A nested loop blocks this caller while events keep flowing, until the callback quits it or
    // the timeout does.
    QEventLoop loop;
    bool answered = false;
    QVariantMap answer;
    // The QPointer goes null once the loop is destroyed, so a callback arriving after return
    // touches none of the dead locals.
    QPointer<QEventLoop> guard(&loop);
    page()->runJavaScript(script, QWebEngineScript::MainWorld, [&answered, &answer, guard](const QVariant& v) {
        if (!guard)
            return;
        answered = true;
        answer = v.toMap();
        guard->quit();
    });
    // The timer has the loop as its context, so it is dropped with the loop if the call returns
    // first.
    QTimer::singleShot(ATimeoutMs, &loop, &QEventLoop::quit);
    // If the callback already ran before this point, the loop is not entered at all.
    if (!answered)
        loop.exec();
    if (!answered) {
        result.Status = TPageCallResult::TimedOut;
        return result;
    }
    const QString s = answer.value(QStringLiteral("s")).toString();
    if (s == QLatin1String("ok")) {
        result.Status = TPageCallResult::Ok;
        result.Value = answer.value(QStringLiteral("v"));
    } else if (s == QLatin1String("fail")) {
        result.Status = TPageCallResult::Failed;
        result.Description = answer.value(QStringLiteral("d")).toString();
        result.Source = answer.value(QStringLiteral("n")).toString();
    } else {
        result.Status = TPageCallResult::NoFunction;
    }
    return result;
}

#include "Tamb.UI.WebBrowser.moc"
