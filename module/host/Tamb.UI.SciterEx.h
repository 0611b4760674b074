#pragma once
// The HTML view control. Shows pages of the resource packages, addressed as
// "res:PACKAGE@PATH" ("res:misc@/html/commHome.html"), and gives them the
// native actions as native.<namespace>.<Action>(...) (each returns a
// promise) and their own view handle as native.viewHandle.
#include "Tamb.Core.h"

#include <QUrl>
#include <QWebEngineView>
#include <functional>

class TNativeBridge;

class TAMB_API TSciterEx : public QWebEngineView {
    Q_OBJECT
public:
    explicit TSciterEx(QWidget* parent = nullptr);
    ~TSciterEx() override;

    // Declares the "res" scheme to the browser engine and has the engine
    // keep one renderer process per site, so that our pages (one site) share
    // a renderer that stays warm between openings. Must run before the
    // QApplication is created (and before any view); later calls do nothing.
    static void RegisterSchemes();
    // The address the engine loads for a page name: "res:misc@/html/a.html"
    // and "res:misc@html/a.html" become res://misc/html/a.html. Invalid when
    // the name is not a res: page of ours or would leave its package.
    static QUrl PageUrl(const QString& AAddress);
    // Where addresses go that a page tries to open outside our pages (the
    // system browser by default; tests record them instead). Only web and
    // mail addresses are handed on; anything else is refused and logged.
    static void SetExternalOpener(std::function<void(const QUrl&)> AOpener);

    // Pictures in this folder (and below) may be shown by our pages as
    // res://files/<absolute path>; nothing else of the disk is reachable.
    static void AllowLocalImageFolder(const QString& AFolder);
    static QUrl LocalImageUrl(const QString& AFile);

    // The page to show, and showing it.
    void SetUrl(const QString& AAddress);
    QString Url() const { return FAddress; }
    void SetHtmlTempFileName(const QString& AAddress) { SetUrl(AAddress); }
    void Start();
    void LoadPage(const QString& AAddress);

    // The window whose methods the page calls as native.view.<Method>(...)
    // (a promise each): the public Q_INVOKABLE methods its class adds below
    // AFrom. Set before Start; the view does not own the target.
    void SetScriptTarget(QObject* ATarget, const QMetaObject& AFrom);

    // The handle pages and tasks use with TSciterUtils::InvokeViewMethod.
    int ViewHandle() const { return FViewHandle; }
    // Calls a page function with the arguments as JSON values; the result is
    // ignored. An absent function is logged.
    void Call(const QString& AMethod, const QVariantList& AArgs = {});
    // The form is being shown: the view takes the keyboard focus.
    void Showing();

    // A renderer that ended abnormally takes every page it shows with it;
    // each view loads its page again, up to this many times a minute.
    static constexpr int kReloadsPerMinute = 3;

signals:
    // The page finished loading (ok = false when it failed or was refused).
    void PageLoaded(bool ok);

private:
    // A new page with its own bridge and web channel, replacing any old one.
    void MakePage();
    void RendererEnded(int AStatus, int ACode);
    void InstallBridgeScript();

    QString FAddress;
    int FViewHandle = 0;
    QWebEnginePage* FPage = nullptr;
    TNativeBridge* FBridge = nullptr;
    QObject* FTarget = nullptr;
    const QMetaObject* FTargetFrom = nullptr;
    QList<qint64> FReloads; // when the page was loaded again after its renderer ended
};
