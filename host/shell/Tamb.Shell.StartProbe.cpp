/*
 * Reports when a web page has produced a frame. WhenPainted finds the widget's first web view and
 * waits for its load if one is under way. Mark then sets a page flag that is raised from a task
 * posted in the next animation frame, and Poll reads the flag back until it is true and runs the
 * callback. The callback lives in a shared_ptr held by every pending lambda, and a QPointer ends
 * the chain if the view is destroyed. InstallStartProbe applies this to the main window's home
 * page when the environment variable asks for it.
 */
#include "Tamb.Shell.StartProbe.h"

#include "Tamb.Shell.MainWindow.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdio>
#include <memory>

namespace {
// Waits for the next animation frame, then for a task posted from it, which
// runs once that frame has been produced.
const QString kMarkPainted = QStringLiteral(
    "window.__ovraPainted = false;"
    "requestAnimationFrame(function () { setTimeout(function () { window.__ovraPainted = true; }, 0); });"
    "true");

void Poll(QPointer<QWebEngineView> view, std::shared_ptr<std::function<void()>> done) {
    if (!view)
        return;
    // Each check is an asynchronous round trip. A false answer schedules another check after 2 ms
    // on a timer whose context is the view, so the retries stop if the view is destroyed.
    view->page()->runJavaScript(QStringLiteral("window.__ovraPainted === true"),
                                [view, done](const QVariant& v) {
                                    if (v.toBool())
                                        (*done)();
                                    else
                                        QTimer::singleShot(2, view, [view, done] { Poll(view, done); });
                                });
}

void Mark(QPointer<QWebEngineView> view, std::shared_ptr<std::function<void()>> done) {
    if (!view)
        return;
    // The flag is reset before waiting, so a value left from an earlier run cannot end the wait
    // early.
    view->page()->runJavaScript(kMarkPainted, [view, done](const QVariant&) { Poll(view, done); });
}
} // namespace

void TambShell::WhenPainted(QWidget* AWidget, std::function<void()> ADone) {
    QWebEngineView* view = AWidget ? AWidget->findChild<QWebEngineView*>() : nullptr;
    if (!view || !view->page())
        return;
    auto done = std::make_shared<std::function<void()>>(std::move(ADone));
    QPointer<QWebEngineView> guard(view);
    // A page that has already loaded a valid URL is marked at once. Otherwise the probe waits for
    // the next loadFinished.
    if (!view->page()->isLoading() && view->page()->url().isValid() && !view->page()->url().isEmpty()) {
        Mark(guard, done);
        return;
    }
    // The connection is kept in a shared_ptr so the handler can disconnect itself. Only the first
    // loadFinished starts the probe, whether or not that load succeeded.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(view, &QWebEngineView::loadFinished, view, [guard, done, once](bool) {
        QObject::disconnect(*once);
        Mark(guard, done);
    });
}

void TambShell::InstallStartProbe(TShellMainWindow& AWindow) {
    const QString probe = qEnvironmentVariable("OVRA_START_PROBE");
    if (probe.isEmpty() || probe == QLatin1String("0"))
        return;
    // Any other non-empty value than "0" only prints the line and lets the client keep running.
    const bool quit = probe == QLatin1String("quit");
    QList<QWidget*> pages = AWindow.findChildren<QWidget*>();
    QWidget* home = nullptr;
    // The loop keeps the last matching widget in findChildren order, not the first.
    for (QWidget* w : pages)
        if (w->findChild<QWebEngineView*>() && w->inherits("TTambSkinForm"))
            home = w;
    if (!home) {
        std::puts("ovra-start: no home");
        std::fflush(stdout);
        return;
    }
    WhenPainted(home, [quit] {
        std::puts("ovra-start: home painted");
        std::fflush(stdout);
        // Exiting from a zero-delay timer lets the callback return before the event loop ends.
        if (quit)
            QTimer::singleShot(0, qApp, [] { QApplication::exit(0); });
    });
}
