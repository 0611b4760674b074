#include "Tamb.Shell.Tour.h"

#include "Tamb.App.h"
#include "Tamb.Module.h"
#include "Tamb.Shell.MainWindow.h"
#include "Tamb.UI.CommonDialog.h"
#include "Tamb.UI.SkinForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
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

// The value of a script run in the page the widget shows, the first one
// on screen (invalid when the widget shows no page or the script does not
// answer in time). Pages of the frame's history stay behind, hidden.
QVariant Eval(QWidget* w, const QString& script) {
    const QList<QWebEngineView*> views = w->findChildren<QWebEngineView*>();
    QWebEngineView* view = nullptr;
    for (QWebEngineView* v : views)
        if (!view || (v->isVisible() && !view->isVisible()))
            view = v;
    if (!view || !view->page())
        return QVariant();
    QVariant out;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant& v) {
        out = v;
        done = true;
    });
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 10000)
        Pump(20);
    return out;
}

// Waits until the script yields true, at most AMs.
bool WaitFor(QWidget* w, const QString& script, int AMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < AMs) {
        if (Eval(w, script).toBool())
            return true;
        Pump(200);
    }
    return false;
}

// What a user looks at first on some pages after opening them: each step
// runs a script, waits for its page to show the result and is snapped.
struct TTourStep {
    const char* ModuleId;
    const char* Script;
    const char* WaitFor;
    const char* Name;
};
// The bureau's main page, or the note that it cannot be reached.
const char* const kBureauShown =
    "(document.getElementById('nsrsbh')||{}).textContent > '' || "
    "(document.body && document.body.innerText.indexOf('网上办税服务厅的页面') >= 0)";
const TTourStep kTourSteps[] = {
    // The bureau's halls, logged in as the demo taxpayer.
    {"ModuleSTBIntegration", "true", kBureauShown, "ModuleSTBIntegration-main"},
    {"ModuleSTBIntegrationBS", "true", kBureauShown, "ModuleSTBIntegrationBS-main"},
    {"ModuleSTBIntegrationAlt", "true", kBureauShown, "ModuleSTBIntegrationAlt-main"},
    {"ModuleTaxpayerHome", "document.querySelector('#taxpayers tr .op-detail').click()",
     "!document.getElementById('detailCard').classList.contains('hidden')", "ModuleTaxpayerHome-detail"},
    {"ModuleTaxpayerHome",
     "document.querySelector('#mainTabs a[data-tab=items]').click(); "
     "document.getElementById('btnSyncItems').click()",
     "document.getElementById('loading').classList.contains('hidden') && "
     "!document.getElementById('btnSyncItems').disabled",
     "ModuleTaxpayerHome-items"},
    {"ModuleTaxpayerHome", "document.querySelector('#mainTabs a[data-tab=days]').click()",
     "document.querySelectorAll('#calendar div').length > 7", "ModuleTaxpayerHome-days"},
    // The calculator's dialog is snapped where modal displays are caught.
    {"ModuleTaxToolsHome", "document.querySelector('.tile.tool').click()", "true",
     "ModuleTaxToolsHome-opened"},
    // The online tax home: a demo application's generated form and its receipt.
    {"ModuleTaxApplyHomeV1", "0", "document.querySelectorAll('button.open-slot').length > 0",
     "ModuleTaxApplyHomeV1-list"},
    {"ModuleTaxApplyHomeV1",
     "document.querySelector('button.open-slot[data-apply=\"160001\"][data-no=\"02\"]').click()", "true",
     "ModuleTaxApplyHomeV1-attachments"},
    {"ModuleTaxApplyHomeV1", "document.querySelector('button.open-receipt').click()", "true",
     "ModuleTaxApplyHomeV1-receipt"},
    // The chart, then a query opened from the home and paged.
    {"ModuleTaxQueryHome", "true",
     "window.chartDrawn > 0 && Chart.getChart(document.getElementById('chart')).data.datasets[0].data.some("
     "function (e) { return e > 0; })",
     "ModuleTaxQueryHome-chart"},
    {"ModuleTaxQueryHome", "document.querySelector('#groups a.module').click()", "window.queryDone > 0",
     "ModuleTaxQueryHome-query"},
    {"ModuleTaxQueryHome", "document.getElementById('btnNext').click()", "window.queryDone > 1",
     "ModuleTaxQueryHome-query-page2"},
    {"ModuleCoursewareHome", "true",
     "document.querySelectorAll('.video').length > 0 && "
     "document.getElementById('loading').classList.contains('hidden')",
     "ModuleCoursewareHome-list"},
    // The player is snapped where modal displays are caught.
    {"ModuleCoursewareHome", "document.querySelector('.video').click()", "true",
     "ModuleCoursewareHome-played"},
    {"ModuleFaqHome",
     "document.getElementById('searchKey').value = '密码'; document.getElementById('btnSearch').click()",
     "window.faqShown > 1", "ModuleFaqHome-search"},
};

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
        Pump(700); // forms that open their document on a short timer
        // The client's own dialogs are plain QDialogs: they go by their names.
        Snap(&dialog, QStringLiteral("modal-") + (dialog.objectName().isEmpty()
                                                      ? QString::fromLatin1(dialog.metaObject()->className())
                                                      : dialog.objectName()));
        // The bureau asks for the demo taxpayer's secret once: the tour
        // gives it (OVRA_DEMO_STB_SECRET), as a user would type it.
        const QString secret = qEnvironmentVariable("OVRA_DEMO_STB_SECRET");
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("txtSecret"));
        auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("btnOK"));
        if (dialog.objectName() == QLatin1String("STBLoginSecretForm") && !secret.isEmpty() && edit && ok) {
            edit->setText(secret);
            ok->click();
            const int result = dialog.result();
            dialog.hide();
            return result;
        }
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
    const QString path = FDir.absoluteFilePath(
        QStringLiteral("%1-%2.png").arg(++FCounter, 2, 10, QLatin1Char('0')).arg(SafeName(AName)));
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

// What a user does first on the communication page: one 刷新, a look at
// the forum, then a notice opened from the list.
void TShellTour::VisitCommunication(TShellMainWindow& AWindow) {
    QWidget* w = &AWindow;
    if (!Eval(w, QStringLiteral("!!document.getElementById('btnRefresh')")).toBool())
        return;
    Eval(w, QStringLiteral("window.completeLog = []; document.getElementById('btnRefresh').click(); true"));
    const bool done =
        WaitFor(w,
                QStringLiteral("window.completeLog.length > 0 && "
                               "document.getElementById('loading').classList.contains('hidden')"),
                60000);
    Print(stdout, done ? QStringLiteral("刷新完成") : QStringLiteral("刷新未在60秒内完成"));
    Pump(500);
    Snap(w, QStringLiteral("ModuleCommHome-refreshed"));
    Eval(w, QStringLiteral("document.querySelector('#mainTabs a[data-tab=forum]').click(); true"));
    WaitFor(w, QStringLiteral("document.querySelectorAll('#questions li').length > 0"), 10000);
    Pump(500);
    Snap(w, QStringLiteral("ModuleCommHome-forum"));
    Eval(w, QStringLiteral("document.querySelector('#whoTabs a[data-who=others]').click(); true"));
    Pump(1000);
    Snap(w, QStringLiteral("ModuleCommHome-forum-others"));
    Eval(w, QStringLiteral("document.querySelector('#mainTabs a[data-tab=mail]').click(); true"));
    if (WaitFor(w, QStringLiteral("document.querySelectorAll('#notices li:not(.empty)').length > 0"),
                10000)) {
        QSet<QWidget*> before;
        for (QWidget* top : QApplication::topLevelWidgets())
            before.insert(top);
        Eval(w, QStringLiteral("document.querySelector('#notices li').click(); true"));
        Pump(1500);
        for (QWidget* top : QApplication::topLevelWidgets())
            if (!before.contains(top) && top->isVisible())
                Settle(top);
        SnapNewWindows(before, w, QStringLiteral("notice-opened"));
        Snap(w, QStringLiteral("notice-read"));
    }
}

QTreeWidgetItem* TShellTour::NavItem(TShellMainWindow& AWindow, const QString& AModuleId) {
    QTreeWidget* nav = AWindow.ModuleList();
    for (int g = 0; g < nav->topLevelItemCount(); ++g)
        for (int i = 0; i < nav->topLevelItem(g)->childCount(); ++i)
            if (nav->topLevelItem(g)->child(i)->data(0, Qt::UserRole).toString() == AModuleId)
                return nav->topLevelItem(g)->child(i);
    return nullptr;
}

void TShellTour::SnapMenu(TShellMainWindow& AWindow, QMenu* AMenu, QWidget* AButton, const QString& AName) {
    // The menu drops down below its button, as a click shows it.
    AMenu->popup(AButton->mapToGlobal(QPoint(0, AButton->height())));
    Pump(400);
    Snap(AMenu, AName);
    AMenu->hide();
}

void TShellTour::VisitTopBar(TShellMainWindow& AWindow) {
    QWidget* taxpayerButton = AWindow.findChild<QWidget*>(QStringLiteral("btnSwitchTaxpayer"));
    QWidget* userButton = AWindow.findChild<QWidget*>(QStringLiteral("btnUser"));
    if (taxpayerButton)
        SnapMenu(AWindow, AWindow.TaxpayerMenu(), taxpayerButton, QStringLiteral("topbar-taxpayers"));
    // Another taxpayer, or the same one again when there is no other, and
    // back: the frame starts again on the home after each switch.
    const QString before = TApp::GetContext().GetSession().GetCurrentTaxpayer().Id;
    QString other;
    for (QAction* a : AWindow.TaxpayerMenu()->actions())
        if (a->data().isValid() && (other.isEmpty() || other == before))
            other = a->data().toString();
    if (!other.isEmpty()) {
        Print(stdout, QStringLiteral("切换纳税人"));
        if (AWindow.SwitchTaxpayerFromMenu(other)) {
            Settle(&AWindow);
            Snap(&AWindow, QStringLiteral("topbar-switched-taxpayer"));
            if (!before.isEmpty() && before != other) {
                AWindow.SwitchTaxpayerFromMenu(before);
                Settle(&AWindow);
            }
        }
    }
    if (userButton)
        SnapMenu(AWindow, AWindow.UserMenu(), userButton, QStringLiteral("topbar-user"));
    // Each dialog of the user's menu is snapped where modal displays are
    // caught, and cancelled.
    AWindow.ChangePassword();
    AWindow.ShowSettings();
    AWindow.ShowAbout();
    AWindow.SwitchUser();
}

int TShellTour::Run(TShellMainWindow& AWindow) {
    AWindow.show();
    Settle(&AWindow);
    Snap(&AWindow, QStringLiteral("main"));

    // Without a platform to answer, what a step waits for may never come.
    const int stepWait =
        TApp::GetContext().GetSettings().GetValue(QStringLiteral("TAX_GATEWAY_URL")).trimmed().isEmpty()
            ? 5000
            : 30000;
    // Every entry of the navigation, clicked as a user clicks it.
    int opened = 0;
    for (const TShellNavGroup& group : AWindow.NavGroups()) {
        for (const TShellNavEntry& entry : group.Entries) {
            const QString id = entry.ModuleId;
            QTreeWidgetItem* item = NavItem(AWindow, id);
            if (!item)
                continue;
            Print(stdout, QStringLiteral("打开模块 %1 %2/%3").arg(id, group.Title, entry.Title));
            ++opened;
            QSet<QWidget*> before;
            for (QWidget* w : QApplication::topLevelWidgets())
                before.insert(w);
            AWindow.ModuleList()->setCurrentItem(item);
            emit AWindow.ModuleList()->itemClicked(item, 0);
            Settle(&AWindow);
            Snap(&AWindow, id);
            SnapNewWindows(before, &AWindow, id);
            if (id == QLatin1String("ModuleCommHome"))
                VisitCommunication(AWindow);
            for (const TTourStep& step : kTourSteps) {
                if (id != QLatin1String(step.ModuleId))
                    continue;
                Eval(&AWindow, QString::fromUtf8(step.Script) + QStringLiteral("; true"));
                WaitFor(&AWindow, QString::fromUtf8(step.WaitFor), stepWait);
                Pump(500);
                Snap(&AWindow, QString::fromUtf8(step.Name));
            }
        }
    }
    if (opened > 0) {
        // Back through the frame's history to the first page.
        while (AWindow.CanGoBack())
            AWindow.ShowHistory(-1);
        Settle(&AWindow);
        Snap(&AWindow, QStringLiteral("back"));
    }
    VisitTopBar(AWindow);
    return FFailed ? 4 : 0;
}
