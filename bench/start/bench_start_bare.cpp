// bench_start_bare: the baseline of the client's start. A bare Qt program
// that shows an empty page in a WebEngine view and prints "bare: painted"
// once a frame of it has been produced, measured the way the client's home
// is (the next animation frame, then a task posted from it), then ends.
#include <QApplication>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdio>
#include <functional>

namespace {
void Poll(QWebEngineView* view) {
    view->page()->runJavaScript(QStringLiteral("window.__ovraPainted === true"), [view](const QVariant& v) {
        if (v.toBool()) {
            std::puts("bare: painted");
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, [] { QApplication::exit(0); });
        } else {
            QTimer::singleShot(2, view, [view] { Poll(view); });
        }
    });
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWebEngineView view;
    view.resize(1200, 760);
    QObject::connect(&view, &QWebEngineView::loadFinished, &view, [&view](bool) {
        view.page()->runJavaScript(
            QStringLiteral(
                "window.__ovraPainted = false;"
                "requestAnimationFrame(function () { setTimeout(function () { window.__ovraPainted = "
                "true; }, 0); }); true"),
            [&view](const QVariant&) { Poll(&view); });
    });
    view.setHtml(
        QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body></body></html>"));
    view.show();
    return app.exec();
}
