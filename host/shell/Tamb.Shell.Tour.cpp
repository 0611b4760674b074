#include "Tamb.Shell.Tour.h"

#include "Tamb.Module.h"
#include "Tamb.Shell.MainWindow.h"
#include "Tamb.UI.CommonDialog.h"
#include "Tamb.UI.SkinForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QThread>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdio>

namespace {
void Print(FILE* f, const QString& text) {
    std::fputs(text.toUtf8().constData(), f);
    std::fputc('\n', f);
    std::fflush(f);
}

bool AnyPageLoading(QWidget* w) {
    for (QWebEngineView* v : w->findChildren<QWebEngineView*>())
        if (v->page() && v->page()->isLoading())
            return true;
    return false;
}

void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// File names keep to letters, digits and dashes.
QString SafeName(const QString& name) {
    QString out;
    for (QChar c : name)
        out += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' ? c : u'_';
    return out;
}
} // namespace

TShellTour::TShellTour(const QString& ADir) : FDir(ADir) {}

TShellTour::~TShellTour() {
    TModalSeam::Clear();
    TCommonDialog::ClearHandler();
}

bool TShellTour::Prepare(QString& AError) {
    if (!QDir().mkpath(FDir.absolutePath())) {
        AError = QStringLiteral("无法创建截图目录[%1]").arg(FDir.absolutePath());
        return false;
    }
    TCommonDialog::SetHandler([](const QString& kind, const QString& text) {
        Print(stderr, QStringLiteral("[%1] %2").arg(kind, text));
        // Confirmations are declined: the tour only looks.
        return kind != QLatin1String("confirm");
    });
    TModalSeam::Set([this](QDialog& dialog) {
        dialog.show();
        Settle(&dialog);
        Snap(&dialog, QStringLiteral("modal-") + QString::fromLatin1(dialog.metaObject()->className()));
        dialog.hide();
        return int(QDialog::Rejected);
    });
    return true;
}

void TShellTour::Settle(QWidget* AWidget) {
    QPointer<QWidget> w(AWidget);
    Pump(300);
    QElapsedTimer t;
    t.start();
    bool hadPages = false;
    while (w && AnyPageLoading(w) && t.elapsed() < 15000) {
        hadPages = true;
        Pump(50);
    }
    if (w && (hadPages || !w->findChildren<QWebEngineView*>().isEmpty()))
        Pump(800); // the first frame of a page is painted after it has loaded
}

bool TShellTour::Snap(QWidget* AWidget, const QString& AName) {
    const QString path =
        FDir.absoluteFilePath(QStringLiteral("%1-%2.png").arg(++FCounter, 2, 10, QLatin1Char('0')).arg(SafeName(AName)));
    if (!AWidget->grab().save(path, "PNG")) {
        Print(stderr, QStringLiteral("无法保存截图[%1]").arg(path));
        FFailed = true;
        return false;
    }
    FWritten.append(path);
    Print(stdout, path);
    return true;
}

void TShellTour::SnapNewWindows(const QSet<QWidget*>& before, QWidget* main, const QString& AName) {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == main || before.contains(w) || !w->isVisible())
            continue;
        Snap(w, QStringLiteral("%1-window%2").arg(AName).arg(++n));
        w->close();
    }
}

int TShellTour::Run(TShellMainWindow& AWindow) {
    AWindow.show();
    Settle(&AWindow);
    Snap(&AWindow, QStringLiteral("main"));

    const QList<TModuleInfo> modules = ModuleManager().Modules();
    for (int i = 0; i < modules.size(); ++i) {
        const QString id = modules.at(i).Entry.Id;
        Print(stdout, QStringLiteral("打开模块 %1 %2").arg(id, modules.at(i).Entry.Title));
        AWindow.ModuleList()->setCurrentItem(AWindow.ModuleList()->topLevelItem(i));
        QSet<QWidget*> before;
        for (QWidget* w : QApplication::topLevelWidgets())
            before.insert(w);
        AWindow.OpenInFrame(id);
        Settle(&AWindow);
        Snap(&AWindow, id);
        SnapNewWindows(before, &AWindow, id);
    }
    if (!modules.isEmpty()) {
        // Back through the frame's history to the start page.
        while (AWindow.HistoryCount() > 0 && !AWindow.CurrentModuleId().isEmpty())
            AWindow.ShowHistory(-1);
        Settle(&AWindow);
        Snap(&AWindow, QStringLiteral("back"));
    }
    return FFailed ? 4 : 0;
}
