#pragma once
// Inside of the HTML view control: the object pages reach through the web
// channel, the page that keeps navigation to our own pages, and the handler
// of the "res" scheme.
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QWebEnginePage>
#include <QWebEngineUrlSchemeHandler>

class TSciterEx;

// The web channel's page-side script (qwebchannel.js), read once; the HTML
// view and the embedded browser both put it into their pages.
QString TambWebChannelScript();

// Published to the page as "ovraNative"; the bootstrap script turns its one
// method into native.<ns>.<Action>(...) promises.
class TNativeBridge : public QObject {
    Q_OBJECT
public:
    explicit TNativeBridge(QWebEnginePage* page);
    // Calls in the namespace kViewNamespace go to this window's methods.
    void SetTarget(QObject* target, const QMetaObject* from);
    static inline const QString kViewNamespace = QStringLiteral("@view");
    // {ok: true, value} or {ok: false, error}.
    Q_INVOKABLE QVariantMap invoke(const QString& ns, const QString& action, const QVariantList& args);

private:
    QWebEnginePage* FPage;
    QPointer<QObject> FTarget;
    const QMetaObject* FFrom = nullptr;
};

class TSciterPage : public QWebEnginePage {
    Q_OBJECT
public:
    TSciterPage(QWebEngineProfile* profile, QObject* parent);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;
};

class TResSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};
