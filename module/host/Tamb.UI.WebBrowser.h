#pragma once
// The embedded web browser control, for the bureau's own web sites (our
// own pages use TSciterEx). It navigates (with a form post when asked),
// signals when a document is complete, runs script in the document and calls
// its functions, and gives page script window.external: the dispatch object
// its client site hands out (IDocHostUIHandler::GetExternal).
//
// window.external is a script object whose every member is a function:
// calling window.external.Name(a, b) asks the dispatch object for the
// identifier of "Name", invokes it with the arguments (last one first, as
// the dispatch interface expects) and returns a promise of the result. It
// exists only in documents whose origin is one the owner has allowed
// (SetExternalOrigins); a document anywhere else, and any frame inside a
// document, has none, and a call that still arrives from one is refused.
#include "Tamb.Core.h"
#include "Tamb.UI.Dispatch.h"

#include <QJsonArray>
#include <QStringList>
#include <QUrl>
#include <QWebEngineView>

#include <memory>

class QWebEngineProfile;
class TWebBrowserExternal;

// What a call of a page function came to.
struct TAMB_API TPageCallResult {
    enum TStatus { Ok, NoDocument, NoFunction, Failed, TimedOut };
    TStatus Status = NoDocument;
    QVariant Value;
    // For Failed: the script error's message and its kind ("TypeError").
    QString Description;
    QString Source;
};

class TAMB_API TWebBrowser : public QWebEngineView {
    Q_OBJECT
public:
    explicit TWebBrowser(QWidget* parent = nullptr);
    ~TWebBrowser() override;

    void Navigate(const QString& AUrl);
    // Opens AUrl; when APostData holds bytes (a QByteArray, or a list of
    // byte values) they are posted as the body, even when there are none.
    // AHeaders are extra request headers, "Name: value" separated by line
    // ends. Flags and target frame are accepted and not used: the document
    // always opens in this control.
    void Navigate2(const QString& AUrl, int AFlags, const QVariant& ATargetFrame, const QVariant& APostData,
                   const QString& AHeaders);
    void Stop();

    // Silent: script errors of the page are not written to the trace.
    bool Silent() const { return FSilent; }
    void SetSilent(bool ASilent) { FSilent = ASilent; }

    // The control's own object; supports IOleObject, through which its
    // client site is set.
    IUnknown* DefaultInterface();
    IOleClientSite* ClientSite() const { return FClientSite; }

    // Origins ("http://host:port") and local documents (file addresses)
    // whose pages get window.external. Takes effect with the next document.
    void SetExternalOrigins(const QStringList& AOrigins);
    QStringList ExternalOrigins() const { return FExternalOrigins; }
    // True when the document at this address would get window.external.
    bool ExternalAllowedFor(const QUrl& AUrl) const;

    // A document is there once a navigation has committed one.
    bool HasDocument() const;
    QString LocationUrl() const;

    // Script and DOM operations on the current document. They run in the
    // order they are asked for, after whatever was asked before.
    // Runs AScript (JavaScript; any other language is ignored).
    void ExecScript(const QString& AScript, const QString& ALanguage);
    // Removes the script, link and style elements of the first head element.
    void ClearHead();
    // Appends a script element with this text (charset UTF-8) to the body,
    // or to the first head element.
    void InjectScriptText(const QString& AText, bool AToHead);
    // Appends a script element for the file at AAddress (a file: address
    // inside the installation folder) to the body. The file's text is put in
    // the element and its address in data-src: a web page may not load local
    // files, and an element added by script with a src would run at some
    // later time, not before the next statement. False when the address is
    // not such a file.
    bool InjectScriptFile(const QString& AAddress);
    // Calls the global function AName with AArgs and waits for its value,
    // at most ATimeoutMs; the window stays responsive meanwhile.
    TPageCallResult CallFunction(const QString& AName, const QJsonArray& AArgs, int ATimeoutMs = 10000);

    // Where the document-complete events of tests and tools can be watched.
    QWebEngineProfile* Profile() const { return FProfile; }

signals:
    // The document at AUrl has finished loading.
    void DocumentComplete(const QString& AUrl);
    // The document at AUrl could not be loaded (no answer, refused, ...).
    void NavigateError(const QString& AUrl);

private:
    friend class TWebBrowserExternal;
    class TOleObject;
    void InstallExternalScripts();

    QWebEngineProfile* FProfile = nullptr;
    std::unique_ptr<TOleObject> FOleObject;
    IOleClientSite* FClientSite = nullptr;
    TWebBrowserExternal* FExternal = nullptr;
    QStringList FExternalOrigins;
    bool FSilent = false;
    bool FCommitted = false;
};
