#include "Tamb.Shell.MainWindow.h"

#include "Tamb.Settings.h"
#include "Tamb.Shell.LocalData.h"
#include "Tamb.UI.CommonDialog.h"
#include "Tamb.UI.Guard.h"
#include "Tamb.UI.SkinForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QPainter>
#include <QRadioButton>
#include <QSystemTrayIcon>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
constexpr int kColumnTitle = 1;
constexpr int kColumnId = 2;
// Forms kept for going back; the oldest is closed beyond this.
constexpr int kHistoryLimit = 20;

// Labels here show names from the module and the platform: never as markup.
QLabel* PlainLabel(const QString& text = QString()) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}
} // namespace

TShellMainWindow::TShellMainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("电子税务局客户端"));
    resize(1200, 760);

    auto* listPanel = new QWidget;
    auto* listLayout = new QVBoxLayout(listPanel);
    listLayout->setContentsMargins(8, 8, 4, 8);
    auto* listCaption = PlainLabel(QStringLiteral("功能模块"));
    listCaption->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 11pt;"));
    listLayout->addWidget(listCaption);

    FModuleList = new QTreeWidget;
    FModuleList->setColumnCount(3);
    FModuleList->setHeaderLabels(
        {QStringLiteral("序号"), QStringLiteral("模块名称"), QStringLiteral("模块标识")});
    FModuleList->setRootIsDecorated(false);
    FModuleList->setAlternatingRowColors(true);
    FModuleList->setUniformRowHeights(true);
    FModuleList->setSelectionMode(QAbstractItemView::SingleSelection);
    FModuleList->header()->setStretchLastSection(false);
    FModuleList->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    FModuleList->header()->setSectionResizeMode(kColumnTitle, QHeaderView::Stretch);
    FModuleList->header()->setSectionResizeMode(kColumnId, QHeaderView::ResizeToContents);
    listLayout->addWidget(FModuleList, 1);

    auto* buttons = new QHBoxLayout;
    auto* openInFrame = new QPushButton(QStringLiteral("在框架中打开"));
    auto* openModal = new QPushButton(QStringLiteral("以对话框打开"));
    buttons->addWidget(openInFrame);
    buttons->addWidget(openModal);
    listLayout->addLayout(buttons);

    auto* framePanel = new QWidget;
    auto* frameLayout = new QVBoxLayout(framePanel);
    frameLayout->setContentsMargins(4, 8, 8, 8);
    auto* frameHeader = new QHBoxLayout;
    FBackButton = new QToolButton;
    FBackButton->setText(QStringLiteral("返回"));
    FBackButton->setEnabled(false);
    FFrameTitle = PlainLabel();
    FFrameTitle->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 11pt;"));
    frameHeader->addWidget(FBackButton);
    frameHeader->addWidget(FFrameTitle, 1);
    frameLayout->addLayout(frameHeader);

    FFrame = new QStackedWidget;
    FFrame->setFrameShape(QFrame::StyledPanel);
    FStartPage = PlainLabel(QStringLiteral("双击左侧的模块在此处打开，或选中后点击“以对话框打开”。"));
    static_cast<QLabel*>(FStartPage)->setAlignment(Qt::AlignCenter);
    FFrame->addWidget(FStartPage);
    frameLayout->addWidget(FFrame, 1);

    auto* splitter = new QSplitter;
    splitter->addWidget(listPanel);
    splitter->addWidget(framePanel);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({460, 740});
    setCentralWidget(splitter);

    FUserLabel = PlainLabel();
    FTaxpayerLabel = PlainLabel();
    FUserLabel->setContentsMargins(8, 0, 8, 0);
    FTaxpayerLabel->setContentsMargins(8, 0, 8, 0);
    statusBar()->addPermanentWidget(FUserLabel);
    statusBar()->addPermanentWidget(FTaxpayerLabel);

    connect(FModuleList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item)
            OpenInFrame(item->text(kColumnId));
    });
    connect(openInFrame, &QPushButton::clicked, this, [this] {
        const QString id = SelectedModuleId();
        if (!id.isEmpty())
            OpenInFrame(id);
    });
    connect(openModal, &QPushButton::clicked, this, [this] {
        const QString id = SelectedModuleId();
        if (!id.isEmpty())
            OpenModal(id);
    });
    connect(FBackButton, &QToolButton::clicked, this, [this] { ShowHistory(-1); });
    connect(TSessionNotifier::Instance(), &TSessionNotifier::CurrentUserChanged, this,
            &TShellMainWindow::RefreshStatus);
    connect(TSessionNotifier::Instance(), &TSessionNotifier::CurrentTaxpayerChanged, this,
            &TShellMainWindow::RefreshStatus);

    ReloadModules();
    ShowEntry(-1);
    RefreshStatus();
    ModuleLauncher().SetFrame(this);
    TApp::SetShell(this);
}

TShellMainWindow::~TShellMainWindow() {
    ModuleLauncher().SetFrame(nullptr);
    TApp::SetShell(nullptr);
    for (const TFrameEntry& e : std::as_const(FHistory))
        DeleteEntry(e);
}

void TShellMainWindow::ReloadModules() {
    FModuleList->clear();
    int n = 0;
    for (const TModuleInfo& m : ModuleManager().Modules()) {
        auto* item = new QTreeWidgetItem(FModuleList);
        item->setText(0, QString::number(++n));
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(kColumnTitle, m.Entry.Title);
        item->setText(kColumnId, m.Entry.Id);
        // Long titles are cut off in the column; the tip shows them whole.
        // Tips take markup; the title goes in escaped.
        item->setToolTip(kColumnTitle,
                         QStringLiteral("<p style='white-space:pre'>%1</p>")
                             .arg((m.Entry.Title + QLatin1Char('\n') + m.ClassName()).toHtmlEscaped()));
    }
    if (n == 0) {
        auto* item = new QTreeWidgetItem(FModuleList);
        item->setText(kColumnTitle, QStringLiteral("（尚未注册任何模块）"));
        item->setFlags(Qt::NoItemFlags);
    }
}

QString TShellMainWindow::SelectedModuleId() const {
    const QTreeWidgetItem* item = FModuleList->currentItem();
    return item ? item->text(kColumnId) : QString();
}

bool TShellMainWindow::OpenInFrame(const QString& moduleId) {
    return TUIGuard::Run(QStringLiteral("打开模块[%1]").arg(moduleId),
                         [&] { ModuleLauncher().LaunchInFrame(moduleId, QVariant(), QString()); });
}

bool TShellMainWindow::OpenModal(const QString& moduleId) {
    return TUIGuard::Run(QStringLiteral("打开模块[%1]").arg(moduleId), [&] {
        QVariant out;
        if (ModuleLauncher().ShowModal(moduleId, out))
            statusBar()->showMessage(QStringLiteral("模块返回：%1").arg(out.toString()), 5000);
    });
}

void TShellMainWindow::ShowInFrame(TTambSkinForm* form, const TModuleInfo& module) {
    // Opening a form drops what lay ahead of the current one, as a browser does.
    while (FHistory.size() > FCurrent + 1)
        DeleteEntry(FHistory.takeLast());
    while (FHistory.size() >= kHistoryLimit) {
        DeleteEntry(FHistory.takeFirst());
        --FCurrent;
    }

    form->setParent(FFrame, Qt::Widget);
    FFrame->addWidget(form);
    // A form that closes itself (closeMe, OK, Esc) leaves the frame.
    connect(form, &QDialog::finished, this, [this, form] { DropEntry(form); });
    connect(form, &QObject::destroyed, this, [this, form] { DropEntry(form); });
    // Forms name themselves when they show ("风险提醒"); the frame follows.
    connect(form, &QWidget::windowTitleChanged, this, [this, form](const QString& title) {
        for (int i = 0; i < FHistory.size(); ++i) {
            if (FHistory.at(i).Key == form && !title.isEmpty()) {
                FHistory[i].Title = title;
                if (i == FCurrent)
                    FFrameTitle->setText(title);
            }
        }
    });
    const QString title = form->windowTitle().isEmpty() ? module.Entry.Title : form->windowTitle();
    FHistory.append({form, form, module.Entry.Id, title});
    ShowEntry(FHistory.size() - 1);
}

void TShellMainWindow::ShowHistory(int AStep) {
    const int target = FCurrent + AStep;
    if (AStep == 0 || target < -1 || target >= FHistory.size())
        return;
    ShowEntry(target);
}

void TShellMainWindow::ShowEntry(int index) {
    FCurrent = index;
    if (index < 0) {
        FFrame->setCurrentWidget(FStartPage);
        FFrameTitle->setText(QStringLiteral("首页"));
    } else {
        const TFrameEntry& e = FHistory.at(index);
        FFrame->setCurrentWidget(e.Form);
        e.Form->show();
        FFrameTitle->setText(e.Title);
    }
    FBackButton->setEnabled(FCurrent >= 0);
}

void TShellMainWindow::DropEntry(TTambSkinForm* form) {
    for (int i = 0; i < FHistory.size(); ++i) {
        if (FHistory.at(i).Key != form)
            continue;
        const TFrameEntry e = FHistory.takeAt(i);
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
    disconnect(form, nullptr, this, nullptr);
    FFrame->removeWidget(form);
    form->RunFinalize();
    form->hide();
    form->deleteLater();
}

QString TShellMainWindow::CurrentModuleId() const {
    return FCurrent < 0 ? QString() : FHistory.at(FCurrent).ModuleId;
}

bool TShellMainWindow::AskTaxpayerPassword(const QString& taxpayerId, QString& APassword) {
    const TSessionTaxpayer t = TambShell::LoadTaxpayer(taxpayerId);
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("切换纳税人"));
    auto* prompt = PlainLabel(
        QStringLiteral("请输入纳税人“%1”的网上办税密码：").arg(t.nsrmc.isEmpty() ? taxpayerId : t.nsrmc));
    prompt->setWordWrap(true);
    auto* edit = new QLineEdit;
    edit->setEchoMode(QLineEdit::Password);
    edit->setObjectName(QStringLiteral("taxpayerPassword"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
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
    QString typed = password;
    // A page that did not ask for the password leaves it to the window.
    if (typed.isEmpty() && TSessionManager::SwitchTaxpayerRequiresPassword() &&
        !TambShell::LoadTaxpayer(taxpayerId).IsEmpty() && !AskTaxpayerPassword(taxpayerId, typed))
        throw EAbort();
    try {
        // The platform checks the password while the user waits.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        struct TRestoreCursor {
            ~TRestoreCursor() { QApplication::restoreOverrideCursor(); }
        } restore;
        TSessionManager::SwitchTaxpayer(taxpayerId, typed);
    } catch (const EAbort&) {
        throw;
    } catch (const ETambException& e) {
        // The page that asked may have closed already: the window says it.
        TCommonDialog::ShowErrorMessageAbort(e.Message());
    }
    TambShell::RememberTaxpayer(taxpayerId);
    // What the frame shows belongs to the previous taxpayer.
    CloseFrameForms();
}

void TShellMainWindow::CloseFrameForms() {
    const QList<TFrameEntry> entries = FHistory;
    FHistory.clear();
    for (const TFrameEntry& e : entries)
        DeleteEntry(e);
    ShowEntry(-1);
}

void TShellMainWindow::AfterUserSwitched() {
    RefreshStatus();
}

void TShellMainWindow::RefreshStatus() {
    ISession& session = TApp::GetContext().GetSession();
    const TSessionUser user = session.GetCurrentUser();
    const TSessionTaxpayer taxpayer = session.GetCurrentTaxpayer();
    const QString userName = user.Name.isEmpty() ? user.LoginId : user.Name;
    FUserLabel->setText(
        QStringLiteral("当前用户：%1").arg(user.IsEmpty() ? QStringLiteral("未登录") : userName));
    FTaxpayerLabel->setText(
        taxpayer.IsEmpty() ? QStringLiteral("当前纳税人：未选择")
                           : QStringLiteral("当前纳税人：%1（%2）").arg(taxpayer.nsrmc, taxpayer.nsrsbh));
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
            FQuitting = true;
            FTray->hide();
            close();
            QApplication::quit();
        });
        FTray->setContextMenu(menu);
        connect(FTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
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
    if (FQuitting) {
        event->accept();
        return;
    }
    QString option;
    TUIGuard::Run(QStringLiteral("关闭主界面"), [&] {
        const TClientSettings settings;
        option = settings.GetCloseOption();
        if (!settings.GetShowCloseOptionUI())
            return;
        QDialog ask(this);
        ask.setWindowTitle(QStringLiteral("关闭主界面"));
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
        if (TModalSeam::Exec(ask) != QDialog::Accepted)
            option = QStringLiteral("CANCEL");
        else
            option = hide->isChecked() ? QStringLiteral("HIDE") : QStringLiteral("EXIT");
    });
    if (option == QLatin1String("CANCEL")) {
        event->ignore();
        return;
    }
    if (option == QLatin1String("HIDE")) {
        event->ignore();
        HideToTray();
        return;
    }
    event->accept();
}
