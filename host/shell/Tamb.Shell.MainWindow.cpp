/*
 * Builds the client's main window: a navigation tree of the modules the current user may use, a
 * stacked frame that holds the module forms, a top bar with taxpayer and user menus, a status bar
 * and a tray icon. Forms enter the frame through ShowInFrame, which keeps them in FHistory with
 * FCurrent as the index shown. An FCurrent of -1 means the home form in FHome, or the start page
 * when there is no home form. Any session change closes every frame form, and a user switch also
 * reloads the tree. closeEvent chooses between quitting, hiding to the tray and staying open.
 */
#include "Tamb.Shell.MainWindow.h"

#include "Tamb.Container.h"
#include "Tamb.Settings.h"
#include "Tamb.Shell.LocalData.h"
#include "Tamb.Shell.LoginDialog.h"
#include "Tamb.Shell.Pages.h"
#include "Tamb.UI.CommonDialog.h"
#include "Tamb.UI.Guard.h"
#include "Tamb.UI.SkinForm.h"
#include "TambApp.Biz.Intf.UserService.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Forms kept for going back; the oldest is closed beyond this.
constexpr int kHistoryLimit = 20;
// Item data roles on navigation entries; group rows carry neither, which is how clicks on them are
// told apart.
constexpr int kModuleIdRole = Qt::UserRole;
constexpr int kModalRole = Qt::UserRole + 1;

// Labels here show names from the module and the platform: never as markup.
QLabel* PlainLabel(const QString& text = QString()) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// OK and cancel in the client's words; Enter is OK, Esc cancel.
QDialogButtonBox* OkCancel(QDialog& dialog, const QString& ok = QStringLiteral("确定")) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(ok);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    // Only cancel is wired here; each caller connects accepted itself, so it can check the input
    // before accepting.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return buttons;
}

QString UserName(const TSessionUser& user) {
    // Falls back to the login id when the user has no name.
    return user.Name.isEmpty() ? user.LoginId : user.Name;
}
} // namespace

TShellMainWindow::TShellMainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("电子税务局客户端"));
    resize(1200, 760);
    TambShell::RegisterPages();

    FNav = new QTreeWidget;
    FNav->setObjectName(QStringLiteral("navigation"));
    FNav->setHeaderHidden(true);
    FNav->setColumnCount(1);
    FNav->setRootIsDecorated(false);
    FNav->setIndentation(14);
    FNav->setUniformRowHeights(true);
    FNav->setSelectionMode(QAbstractItemView::SingleSelection);
    FNav->setMinimumWidth(200);
    FNav->setStyleSheet(QStringLiteral("QTreeWidget { border: none; background: #f3f6fa; }"
                                       "QTreeWidget::item { padding: 4px 2px; }"
                                       "QTreeWidget::item:selected { background: #d6e4f5; color: #123; }"));

    auto* framePanel = new QWidget;
    auto* frameLayout = new QVBoxLayout(framePanel);
    frameLayout->setContentsMargins(6, 6, 8, 6);
    auto* frameHeader = new QHBoxLayout;
    FBackButton = new QToolButton;
    FBackButton->setText(QStringLiteral("返回"));
    FBackButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FBackButton->setArrowType(Qt::LeftArrow);
    FBackButton->setEnabled(false);
    FFrameTitle = PlainLabel();
    FFrameTitle->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 11pt;"));
    frameHeader->addWidget(FBackButton);
    frameHeader->addWidget(FFrameTitle, 1);
    frameLayout->addLayout(frameHeader);

    FFrame = new QStackedWidget;
    FFrame->setFrameShape(QFrame::StyledPanel);
    FStartPage = PlainLabel();
    static_cast<QLabel*>(FStartPage)->setAlignment(Qt::AlignCenter);
    static_cast<QLabel*>(FStartPage)->setWordWrap(true);
    FFrame->addWidget(FStartPage);
    frameLayout->addWidget(FFrame, 1);

    auto* splitter = new QSplitter;
    splitter->addWidget(FNav);
    splitter->addWidget(framePanel);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({240, 960});
    splitter->setChildrenCollapsible(false);

    auto* central = new QWidget;
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    centralLayout->addWidget(BuildTopBar());
    centralLayout->addWidget(splitter, 1);
    setCentralWidget(central);

    FUserLabel = PlainLabel();
    FTaxpayerLabel = PlainLabel();
    FUserLabel->setContentsMargins(8, 0, 8, 0);
    FTaxpayerLabel->setContentsMargins(8, 0, 8, 0);
    statusBar()->addPermanentWidget(FUserLabel);
    statusBar()->addPermanentWidget(FTaxpayerLabel);

    // A click opens; so does Enter on the keyboard. Opening what is shown
    // already does nothing, so a double click opens once.
    auto open = [this](QTreeWidgetItem* item) {
        // Rows without a module id do nothing. An open home form is simply shown again, and a
        // non-modal module already showing is left as it is, while a modal one opens each time.
        if (!item || !item->data(0, kModuleIdRole).isValid())
            return;
        const QString id = item->data(0, kModuleIdRole).toString();
        if (id == TambShell::kHomeModuleId && FHome.Form) {
            ShowEntry(-1);
            return;
        }
        if (!item->data(0, kModalRole).toBool() && id == CurrentModuleId())
            return;
        OpenModule(id);
    };
    connect(FNav, &QTreeWidget::itemClicked, this, open);
    connect(FNav, &QTreeWidget::itemActivated, this, open);
    // Back, by button or shortcut, steps one entry toward the home end of the history.
    connect(FBackButton, &QToolButton::clicked, this, [this] { ShowHistory(-1); });
    auto* back = new QShortcut(QKeySequence::Back, this);
    connect(back, &QShortcut::activated, this, [this] { ShowHistory(-1); });
    // Either session signal refreshes the user and taxpayer texts.
    connect(TSessionNotifier::Instance(), &TSessionNotifier::CurrentUserChanged, this,
            &TShellMainWindow::RefreshStatus);
    connect(TSessionNotifier::Instance(), &TSessionNotifier::CurrentTaxpayerChanged, this,
            &TShellMainWindow::RefreshStatus);

    ReloadModules();
    ShowEntry(-1);
    RefreshStatus();
    // The window is handed to the launcher and the app only after it is fully built, and the
    // destructor takes it back before anything else.
    ModuleLauncher().SetFrame(this);
    TApp::SetShell(this);
}

TShellMainWindow::~TShellMainWindow() {
    ModuleLauncher().SetFrame(nullptr);
    TApp::SetShell(nullptr);
    // Every form still held, in the history and at home, is finalised and scheduled for deletion.
    for (const TFrameEntry& e : std::as_const(FHistory))
        DeleteEntry(e);
    DeleteEntry(FHome);
}

QWidget* TShellMainWindow::BuildTopBar() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("topBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral(
        "#topBar { background: #1d5fa8; }"
        "#topBar QLabel { color: white; }"
        "#topBar QToolButton { color: white; border: 1px solid rgba(255,255,255,0.45); border-radius: 3px;"
        " padding: 3px 10px; }"
        "#topBar QToolButton:hover, #topBar QToolButton:focus { background: rgba(255,255,255,0.18); }"
        "#topBar QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(10);
    auto* title = PlainLabel(QStringLiteral("电子税务局客户端"));
    title->setStyleSheet(QStringLiteral("font-size: 13pt; font-weight: bold;"));
    layout->addWidget(title);
    layout->addStretch(1);

    auto* taxpayer = PlainLabel();
    taxpayer->setObjectName(QStringLiteral("topTaxpayer"));
    layout->addWidget(taxpayer);
    FTaxpayerButton = new QToolButton;
    FTaxpayerButton->setObjectName(QStringLiteral("btnSwitchTaxpayer"));
    FTaxpayerButton->setText(QStringLiteral("切换纳税人 ▾"));
    FTaxpayerButton->setPopupMode(QToolButton::InstantPopup);
    // The menu is refilled each time it is about to show, so it includes taxpayers added in the
    // meantime.
    FTaxpayerMenu = new QMenu(FTaxpayerButton);
    FTaxpayerButton->setMenu(FTaxpayerMenu);
    connect(FTaxpayerMenu, &QMenu::aboutToShow, this, &TShellMainWindow::FillTaxpayerMenu);
    layout->addWidget(FTaxpayerButton);

    FUserButton = new QToolButton;
    FUserButton->setObjectName(QStringLiteral("btnUser"));
    FUserButton->setPopupMode(QToolButton::InstantPopup);
    FUserMenu = new QMenu(FUserButton);
    FUserMenu->addAction(QStringLiteral("修改密码"), this, &TShellMainWindow::ChangePassword);
    FUserMenu->addAction(QStringLiteral("切换用户"), this, &TShellMainWindow::SwitchUser);
    FUserMenu->addAction(QStringLiteral("系统设置"), this, &TShellMainWindow::ShowSettings);
    FUserMenu->addAction(QStringLiteral("关于"), this, &TShellMainWindow::ShowAbout);
    FUserMenu->addSeparator();
    FUserMenu->addAction(QStringLiteral("退出"), this, &TShellMainWindow::QuitClient);
    FUserButton->setMenu(FUserMenu);
    layout->addWidget(FUserButton);
    return bar;
}

void TShellMainWindow::FillTaxpayerMenu() {
    FTaxpayerMenu->clear();
    QList<TShellTaxpayerItem> taxpayers;
    // A failure here is reported by the guard and leaves the list empty, which shows the
    // placeholder entry.
    TUIGuard::Run(QStringLiteral("读取纳税人"), [&] { taxpayers = TambShell::Taxpayers(); });
    const QString current = TApp::GetContext().GetSession().GetCurrentTaxpayer().Id;
    for (const TShellTaxpayerItem& t : std::as_const(taxpayers)) {
        // Menu texts take '&' as a mnemonic: names keep theirs doubled.
        QString text = QStringLiteral("%1（%2）").arg(t.Name, t.No);
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* a = FTaxpayerMenu->addAction(text);
        a->setCheckable(true);
        a->setChecked(t.Id == current);
        a->setData(t.Id);
        // The id is copied for the lambda, since t ends with the loop.
        const QString id = t.Id;
        connect(a, &QAction::triggered, this, [this, id] { SwitchTaxpayerFromMenu(id); });
    }
    if (taxpayers.isEmpty())
        FTaxpayerMenu->addAction(QStringLiteral("（尚无纳税人，请在“纳税人管理”中导入）"))->setEnabled(false);
}

void TShellMainWindow::ReloadModules() {
    // Cleared first: if reading the modules fails, the tree is empty and the start page says no
    // modules are available.
    FGroups.clear();
    TUIGuard::Run(QStringLiteral("读取功能模块"), [&] {
        const QString userId = TApp::GetContext().GetSession().GetCurrentUser().Id;
        FGroups = TambShell::Navigation(TambShell::PermittedModules(userId));
    });
    FNav->clear();
    QFont groupFont = FNav->font();
    groupFont.setBold(true);
    for (const TShellNavGroup& g : std::as_const(FGroups)) {
        auto* group = new QTreeWidgetItem(FNav, {g.Title});
        // Group rows are enabled but not selectable, so only module rows can become current.
        group->setFlags(Qt::ItemIsEnabled);
        group->setFont(0, groupFont);
        group->setForeground(0, QColor(0x1d, 0x5f, 0xa8));
        for (const TShellNavEntry& e : g.Entries) {
            auto* item = new QTreeWidgetItem(group, {e.Title});
            item->setData(0, kModuleIdRole, e.ModuleId);
            item->setData(0, kModalRole, e.Modal);
            // Long titles are cut off; the tip shows them whole, as text.
            item->setToolTip(
                0, QStringLiteral("<p style='white-space:pre'>%1</p>").arg(e.Title.toHtmlEscaped()));
        }
    }
    FNav->expandAll();
    // FStartPage is created as a QLabel in the constructor, which is what makes these casts hold.
    static_cast<QLabel*>(FStartPage)
        ->setText(FGroups.isEmpty()
                      ? QStringLiteral("当前用户没有可以使用的功能模块，请联系系统管理员分配角色。")
                      : QStringLiteral("请从左侧选择要办理的业务。"));
}

void TShellMainWindow::SelectNavFor(const QString& moduleId) {
    // Signals are blocked so moving the selection starts no handler. An id found nowhere, such as
    // the empty one of the start page, leaves nothing selected.
    const QSignalBlocker block(FNav);
    FNav->setCurrentItem(nullptr);
    FNav->clearSelection();
    for (int g = 0; g < FNav->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = FNav->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i) {
            if (group->child(i)->data(0, kModuleIdRole).toString() == moduleId) {
                FNav->setCurrentItem(group->child(i));
                return;
            }
        }
    }
}

bool TShellMainWindow::ShowHome() {
    // Remembered so that AfterSessionChanged opens the home page again after a switch.
    FHomeWanted = true;
    if (FHome.Form) {
        ShowEntry(-1);
        return true;
    }
    // While this is set, ShowInFrame takes the home module's form as FHome rather than as a
    // history entry.
    FOpeningHome = true;
    const bool ok = TUIGuard::Run(QStringLiteral("打开电子税局首页"), [&] {
        ModuleLauncher().LaunchInFrame(TambShell::kHomeModuleId, QVariant(), QString());
    });
    FOpeningHome = false;
    // True only when the launch succeeded and a home form is now held.
    return ok && FHome.Form;
}

bool TShellMainWindow::OpenModule(const QString& moduleId) {
    // A module is modal only when its navigation entry says so; a module missing from the tree
    // opens in the frame.
    for (const TShellNavGroup& g : std::as_const(FGroups))
        for (const TShellNavEntry& e : g.Entries)
            if (e.ModuleId == moduleId && e.Modal)
                return OpenModal(moduleId);
    if (moduleId == TambShell::kHomeModuleId)
        return ShowHome();
    return OpenInFrame(moduleId);
}

bool TShellMainWindow::OpenInFrame(const QString& moduleId) {
    return TUIGuard::Run(QStringLiteral("打开模块[%1]").arg(moduleId),
                         [&] { ModuleLauncher().LaunchInFrame(moduleId, QVariant(), QString()); });
}

bool TShellMainWindow::OpenModal(const QString& moduleId) {
    return TUIGuard::Run(QStringLiteral("打开模块[%1]").arg(moduleId), [&] {
        QVariant out;
        ModuleLauncher().ShowModal(moduleId, out);
    });
}

void TShellMainWindow::ShowInFrame(TTambSkinForm* form, const TModuleInfo& module) {
    // The home form never enters the history and leaves it untouched.
    const bool home = FOpeningHome && module.Entry.Id == TambShell::kHomeModuleId;
    if (!home) {
        // Opening a form drops what lay ahead of the current one, as a browser does.
        while (FHistory.size() > FCurrent + 1)
            DeleteEntry(FHistory.takeLast());
        // Keeps fewer than kHistoryLimit entries before the append. Example: 20 entries with
        // FCurrent 19 lose the oldest, leaving 19 with FCurrent 18; after the append there are 20
        // again with FCurrent 19.
        while (FHistory.size() >= kHistoryLimit) {
            DeleteEntry(FHistory.takeFirst());
            --FCurrent;
        }
    }

    // The form is re-parented as a plain child widget so it shows inside the frame instead of as a
    // window.
    form->setParent(FFrame, Qt::Widget);
    FFrame->addWidget(form);
    // A form that closes itself (closeMe, OK, Esc) leaves the frame.
    connect(form, &QDialog::finished, this, [this, form] { DropEntry(form); });
    // Both signals can arrive for one form; the second finds no entry left, and DeleteEntry
    // disconnects them in any case.
    connect(form, &QObject::destroyed, this, [this, form] { DropEntry(form); });
    // Forms name themselves when they show ("风险提醒"); the frame follows.
    connect(form, &QWidget::windowTitleChanged, this, [this, form](const QString& title) {
        if (title.isEmpty())
            return;
        // The stored title is updated whether or not the form is showing; the frame's title
        // changes only for the entry on screen.
        if (FHome.Key == form) {
            FHome.Title = title;
            if (FCurrent < 0)
                FFrameTitle->setText(title);
        }
        for (int i = 0; i < FHistory.size(); ++i) {
            if (FHistory.at(i).Key == form) {
                FHistory[i].Title = title;
                if (i == FCurrent)
                    FFrameTitle->setText(title);
            }
        }
    });
    // A form with no title of its own is named after its navigation entry.
    const QString title = form->windowTitle().isEmpty() ? module.Entry.Title : form->windowTitle();
    if (home) {
        FHome = {form, form, module.Entry.Id, title};
        ShowEntry(-1);
        return;
    }
    FHistory.append({form, form, module.Entry.Id, title});
    ShowEntry(FHistory.size() - 1);
}

void TShellMainWindow::ShowHistory(int AStep) {
    const int target = FCurrent + AStep;
    // Valid targets run from -1 (home or start page) to the last history entry; any other target,
    // and a step of zero, does nothing.
    if (AStep == 0 || target < -1 || target >= FHistory.size())
        return;
    ShowEntry(target);
}

void TShellMainWindow::ShowEntry(int index) {
    FCurrent = index;
    // Index -1 shows the home form if one is held, otherwise the start page.
    const TFrameEntry* e = index >= 0 ? &FHistory.at(index) : (FHome.Form ? &FHome : nullptr);
    if (!e) {
        FFrame->setCurrentWidget(FStartPage);
        FFrameTitle->setText(QStringLiteral("首页"));
    } else {
        FFrame->setCurrentWidget(e->Form);
        e->Form->show();
        FFrameTitle->setText(e->Title);
    }
    // Back is enabled only while a history entry is showing.
    FBackButton->setEnabled(FCurrent >= 0);
    SelectNavFor(CurrentModuleId());
}

void TShellMainWindow::DropEntry(TTambSkinForm* form) {
    // Closing the home form keeps FCurrent, clamped to the history; with FCurrent at -1 the start
    // page shows.
    if (FHome.Key == form) {
        const TFrameEntry e = FHome;
        FHome = {};
        DeleteEntry(e);
        ShowEntry(std::min(FCurrent, int(FHistory.size()) - 1));
        return;
    }
    for (int i = 0; i < FHistory.size(); ++i) {
        if (FHistory.at(i).Key != form)
            continue;
        const TFrameEntry e = FHistory.takeAt(i);
        // Closing an entry at or before the current one shifts the index down. Example: with
        // history A, B, C showing C, closing B leaves A, C still showing C, while closing C itself
        // shows B.
        if (i <= FCurrent)
            --FCurrent;
        DeleteEntry(e);
        ShowEntry(std::min(FCurrent, int(FHistory.size()) - 1));
        return;
    }
}

void TShellMainWindow::DeleteEntry(const TFrameEntry& entry) {
    if (!entry.Form)
        return;
    TTambSkinForm* form = entry.Form;
    // Disconnecting first keeps finished and destroyed from calling DropEntry again while the form
    // is torn down.
    disconnect(form, nullptr, this, nullptr);
    FFrame->removeWidget(form);
    form->RunFinalize();
    form->hide();
    // deleteLater is used because this may run inside one of the form's own signals.
    form->deleteLater();
}

QString TShellMainWindow::CurrentModuleId() const {
    if (FCurrent >= 0)
        return FHistory.at(FCurrent).ModuleId;
    // Empty while the start page shows.
    return FHome.Form ? FHome.ModuleId : QString();
}

bool TShellMainWindow::AskTaxpayerPassword(const QString& taxpayerId, QString& APassword) {
    const TSessionTaxpayer t = TambShell::LoadTaxpayer(taxpayerId);
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("切换纳税人"));
    dialog.setObjectName(QStringLiteral("TaxpayerPasswordDialog"));
    auto* prompt = PlainLabel(
        QStringLiteral("请输入纳税人“%1”的网上办税密码：").arg(t.nsrmc.isEmpty() ? taxpayerId : t.nsrmc));
    prompt->setWordWrap(true);
    auto* edit = new QLineEdit;
    edit->setEchoMode(QLineEdit::Password);
    edit->setObjectName(QStringLiteral("taxpayerPassword"));
    auto* buttons = OkCancel(dialog);
    // OkCancel leaves accepted to the caller; here OK accepts directly.
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(prompt);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    dialog.setMinimumWidth(360);
    if (TModalSeam::Exec(dialog) != QDialog::Accepted)
        return false;
    APassword = edit->text();
    return true;
}

void TShellMainWindow::SwitchTaxpayer(const QString& taxpayerId, const QString& password) {
    // The window asks only when no password came with the call, the session requires one and the
    // taxpayer is known. Cancelling that prompt abandons the switch with EAbort.
    QString typed = password;
    // A page that did not ask for the password leaves it to the window.
    if (typed.isEmpty() && TSessionManager::SwitchTaxpayerRequiresPassword() &&
        !TambShell::LoadTaxpayer(taxpayerId).IsEmpty() && !AskTaxpayerPassword(taxpayerId, typed))
        throw EAbort();
    try {
        // The platform checks the password while the user waits.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Its destructor restores the cursor on every way out of the try block, throws included.
        struct TRestoreCursor {
            ~TRestoreCursor() { QApplication::restoreOverrideCursor(); }
        } restore;
        TSessionManager::SwitchTaxpayer(taxpayerId, typed);
    } catch (const EAbort&) {
        // EAbort passes through untouched; other ETambException failures go to
        // TCommonDialog::ShowErrorMessageAbort.
        throw;
    } catch (const ETambException& e) {
        // The page that asked may have closed already: the window says it.
        TCommonDialog::ShowErrorMessageAbort(e.Message());
    }
    TambShell::RememberTaxpayer(taxpayerId);
    // What the frame shows belongs to the previous taxpayer.
    AfterSessionChanged();
}

bool TShellMainWindow::SwitchTaxpayerFromMenu(const QString& taxpayerId) {
    // Wraps the switch in TUIGuard::Run under a fixed label and returns its result.
    return TUIGuard::Run(QStringLiteral("切换纳税人"), [&] { SwitchTaxpayer(taxpayerId, QString()); });
}

void TShellMainWindow::CloseFrameForms() {
    // Both lists are emptied before any form is deleted, so nothing looks at an entry being torn
    // down; ShowEntry(-1) then shows the start page.
    const QList<TFrameEntry> entries = FHistory;
    FHistory.clear();
    for (const TFrameEntry& e : entries)
        DeleteEntry(e);
    const TFrameEntry home = FHome;
    FHome = {};
    DeleteEntry(home);
    ShowEntry(-1);
}

void TShellMainWindow::AfterSessionChanged() {
    // Forms are closed first, since they belong to the old session; then the status is refreshed,
    // and the home page opens again if it was wanted.
    CloseFrameForms();
    RefreshStatus();
    if (FHomeWanted)
        ShowHome();
}

void TShellMainWindow::AfterUserSwitched() {
    // The tree is rebuilt first, since another user may be permitted other modules.
    ReloadModules();
    AfterSessionChanged();
}

void TShellMainWindow::ChangePassword() {
    const TSessionUser user = TApp::GetContext().GetSession().GetCurrentUser();
    // Does nothing when no user is logged in.
    if (user.IsEmpty())
        return;
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("修改密码"));
    dialog.setObjectName(QStringLiteral("ChangePasswordDialog"));
    auto* oldEdit = new QLineEdit;
    auto* newEdit = new QLineEdit;
    auto* confirmEdit = new QLineEdit;
    oldEdit->setObjectName(QStringLiteral("oldPassword"));
    newEdit->setObjectName(QStringLiteral("newPassword"));
    confirmEdit->setObjectName(QStringLiteral("confirmPassword"));
    for (QLineEdit* e : {oldEdit, newEdit, confirmEdit})
        e->setEchoMode(QLineEdit::Password);
    auto* error = PlainLabel();
    error->setObjectName(QStringLiteral("passwordError"));
    error->setStyleSheet(QStringLiteral("color: #c0392b;"));
    error->setWordWrap(true);
    error->hide();
    auto* form = new QFormLayout;
    form->addRow(PlainLabel(QStringLiteral("用户：")), PlainLabel(UserName(user)));
    form->addRow(QStringLiteral("原密码："), oldEdit);
    form->addRow(QStringLiteral("新密码："), newEdit);
    form->addRow(QStringLiteral("确认新密码："), confirmEdit);
    auto* buttons = OkCancel(dialog);
    auto fail = [&](const QString& text, QLineEdit* focus) {
        error->setText(text);
        error->show();
        focus->selectAll();
        focus->setFocus();
    };
    // Checks run in order: a new password, a matching confirmation, then the old password. Each
    // failure keeps the dialog open, with the reason shown and the field focused.
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        if (newEdit->text().isEmpty())
            return fail(QStringLiteral("请输入新密码"), newEdit);
        if (newEdit->text() != confirmEdit->text())
            return fail(QStringLiteral("两次输入的新密码不一致"), confirmEdit);
        const bool done = TUIGuard::Run(QStringLiteral("修改密码"), [&] {
            auto users = ServiceLocator::GetService<IUserService>();
            // The service takes any old password: the window checks it.
            QString why;
            std::unique_ptr<TUser> checked = users->Login(user.LoginId, oldEdit->text(), why);
            // The old password must log in as this same user; a login that resolves to another id
            // is refused too.
            if (!checked || checked->Id != user.Id)
                return fail(QStringLiteral("原密码不正确"), oldEdit);
            users->ChangePassword(newEdit->text(), oldEdit->text(), user.Id);
            dialog.accept();
        });
        // A throw caught by the guard closes the dialog as rejected.
        if (!done)
            dialog.reject();
    });
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(error);
    layout->addWidget(buttons);
    dialog.setMinimumWidth(380);
    if (TModalSeam::Exec(dialog) == QDialog::Accepted)
        statusBar()->showMessage(QStringLiteral("密码已修改"), 5000);
}

void TShellMainWindow::SwitchUser() {
    TShellLoginDialog login(this);
    login.setWindowTitle(QStringLiteral("切换用户"));
    // The login dialog has already made the new user current by the time it is accepted.
    if (TModalSeam::Exec(login) == QDialog::Accepted)
        AfterUserSwitched();
}

void TShellMainWindow::ShowSettings() {
    // Opens the settings module modally by its fixed id.
    OpenModal(QStringLiteral("ModuleXtszHome"));
}

void TShellMainWindow::ShowAbout() {
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("关于"));
    dialog.setObjectName(QStringLiteral("AboutDialog"));
    auto* name = PlainLabel(QStringLiteral("电子税务局客户端"));
    name->setStyleSheet(QStringLiteral("font-size: 13pt; font-weight: bold;"));
    const QString version = QCoreApplication::applicationVersion();
    auto* text = PlainLabel(QStringLiteral("版本 %1\n网上办税、税企互动、涉税查询与办税工具的桌面客户端。")
                                .arg(version.isEmpty() ? QStringLiteral("1.0") : version));
    text->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(name);
    layout->addWidget(text);
    layout->addWidget(buttons);
    dialog.setMinimumWidth(360);
    TModalSeam::Exec(dialog);
}

void TShellMainWindow::QuitClient() {
    // Set before close() so closeEvent accepts without asking.
    FQuitting = true;
    if (FTray)
        FTray->hide();
    close();
    QApplication::quit();
}

// Connected to both session signals; every label is rebuilt from the session.
void TShellMainWindow::RefreshStatus() {
    ISession& session = TApp::GetContext().GetSession();
    const TSessionUser user = session.GetCurrentUser();
    const TSessionTaxpayer taxpayer = session.GetCurrentTaxpayer();
    FUserLabel->setText(
        QStringLiteral("当前用户：%1").arg(user.IsEmpty() ? QStringLiteral("未登录") : UserName(user)));
    FTaxpayerLabel->setText(
        taxpayer.IsEmpty() ? QStringLiteral("当前纳税人：未选择")
                           : QStringLiteral("当前纳税人：%1（%2）").arg(taxpayer.nsrmc, taxpayer.nsrsbh));
    // The top bar's label is found by the object name given to it in BuildTopBar.
    if (auto* top = findChild<QLabel*>(QStringLiteral("topTaxpayer")))
        top->setText(taxpayer.IsEmpty() ? QStringLiteral("未选择纳税人") : taxpayer.nsrmc);
    // Tool button texts take '&' as a mnemonic.
    QString name = user.IsEmpty() ? QStringLiteral("未登录") : UserName(user);
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    FUserButton->setText(name + QStringLiteral(" ▾"));
}

QString TShellMainWindow::FrameTitle() const {
    return FFrameTitle->text();
}

QString TShellMainWindow::StatusText() const {
    return FUserLabel->text() + QLatin1Char(' ') + FTaxpayerLabel->text();
}

namespace {
// The tray's picture: the client's icon, or a drawn one without it.
QIcon TrayPicture(const QWidget* w) {
    // Uses the window icon when one is set; otherwise it draws a 32-pixel rounded square with a
    // character on it.
    if (!w->windowIcon().isNull())
        return w->windowIcon();
    QPixmap p(32, 32);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setBrush(QColor(0x1d, 0x5f, 0xa8));
    g.setPen(Qt::NoPen);
    g.drawRoundedRect(1, 1, 30, 30, 6, 6);
    g.setPen(Qt::white);
    g.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 14, QFont::Bold));
    g.drawText(p.rect(), Qt::AlignCenter, QStringLiteral("税"));
    return QIcon(p);
}
} // namespace

void TShellMainWindow::HideToTray() {
    // The icon and its menu are made once and kept; later calls just show the icon.
    if (!FTray) {
        FTray = new QSystemTrayIcon(TrayPicture(this), this);
        FTray->setToolTip(windowTitle());
        auto* menu = new QMenu(this);
        menu->addAction(QStringLiteral("显示主界面"), this, [this] {
            showNormal();
            raise();
            activateWindow();
            FTray->hide();
        });
        menu->addAction(QStringLiteral("退出"), this, [this] {
            // Same path as QuitClient: FQuitting lets closeEvent accept at once.
            FQuitting = true;
            FTray->hide();
            close();
            QApplication::quit();
        });
        FTray->setContextMenu(menu);
        connect(FTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            // A single or double click brings the window back and hides the icon.
            if (r == QSystemTrayIcon::DoubleClick || r == QSystemTrayIcon::Trigger) {
                showNormal();
                raise();
                FTray->hide();
            }
        });
    }
    // The client lives on in the tray: the last window going away is not
    // the end of it.
    QApplication::setQuitOnLastWindowClosed(false);
    FTray->show();
    hide();
}

void TShellMainWindow::closeEvent(QCloseEvent* event) {
    // A quit in progress closes without asking.
    if (FQuitting) {
        event->accept();
        return;
    }
    QString option;
    TUIGuard::Run(QStringLiteral("关闭主界面"), [&] {
        const TClientSettings settings;
        option = settings.GetCloseOption();
        // With the prompt turned off, the stored option decides alone.
        if (!settings.GetShowCloseOptionUI())
            return;
        QDialog ask(this);
        ask.setWindowTitle(QStringLiteral("关闭主界面"));
        ask.setObjectName(QStringLiteral("CloseOptionDialog"));
        // The stored option HIDE preselects hiding; any other value preselects exiting.
        auto* exit = new QRadioButton(QStringLiteral("安全退出"));
        auto* hide = new QRadioButton(QStringLiteral("隐藏到系统右下角托盘区"));
        exit->setObjectName(QStringLiteral("askExit"));
        hide->setObjectName(QStringLiteral("askHide"));
        (option == QLatin1String("HIDE") ? hide : exit)->setChecked(true);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
        buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
        connect(buttons, &QDialogButtonBox::accepted, &ask, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &ask, &QDialog::reject);
        auto* layout = new QVBoxLayout(&ask);
        layout->addWidget(PlainLabel(QStringLiteral("关闭主界面时：")));
        layout->addWidget(exit);
        layout->addWidget(hide);
        layout->addWidget(buttons);
        // Cancel becomes the CANCEL option, which keeps the window open.
        if (TModalSeam::Exec(ask) != QDialog::Accepted)
            option = QStringLiteral("CANCEL");
        else
            option = hide->isChecked() ? QStringLiteral("HIDE") : QStringLiteral("EXIT");
    });
    if (option == QLatin1String("CANCEL")) {
        event->ignore();
        return;
    }
    // Hiding ignores the close, so the window object stays alive behind the tray.
    if (option == QLatin1String("HIDE")) {
        event->ignore();
        HideToTray();
        return;
    }
    // EXIT closes the window, as does any other value, including an empty one left by a failure
    // inside the guard.
    event->accept();
}
