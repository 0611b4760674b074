#pragma once
// The client's main window: a top bar with the current taxpayer and user,
// the navigation by module title in groups, the frame that shows the
// modules opened in it with its history (返回), and a status bar. The
// e-tax home is the frame's first page. It is the shell and the module
// frame the host offers; it installs itself as both while it exists.
#include "Tamb.App.h"
#include "Tamb.Module.h"
#include "Tamb.Shell.Navigation.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

class QLabel;
class QMenu;
class QSystemTrayIcon;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QToolButton;
class TTambSkinForm;

class TShellMainWindow : public QMainWindow, public IModuleFrame, public IShell {
    Q_OBJECT
public:
    explicit TShellMainWindow(QWidget* parent = nullptr);
    ~TShellMainWindow() override;

    // Fills the navigation with what the current user's roles permit.
    void ReloadModules();
    // Opens the e-tax home as the frame's first page and shows it; from
    // then on the home comes back after a switch of taxpayer or user.
    // False when it could not be opened (the reason was shown).
    bool ShowHome();
    // Opens a module as the navigation does: in the frame, or as a dialog
    // for modal modules. Failures are shown to the user; true when none.
    bool OpenModule(const QString& moduleId);
    // Open the module through the launcher; failures are shown to the user.
    // True when the launcher raised nothing.
    bool OpenInFrame(const QString& moduleId);
    bool OpenModal(const QString& moduleId);

    // IModuleFrame
    void ShowInFrame(TTambSkinForm* form, const TModuleInfo& module) override;
    void ShowHistory(int AStep) override;

    // IShell. Switching the taxpayer asks for its bureau password when the
    // session requires one and none was given; a refused switch is shown to
    // the user and ends the action (EAbort). The frame's forms, which show
    // the previous taxpayer, close, and the home opens again for the new one.
    void SwitchTaxpayer(const QString& taxpayerId, const QString& password) override;
    // Another user logged in: the navigation follows their roles and the
    // frame starts again at the home.
    void AfterUserSwitched() override;

    // The items of the top bar's menus, run as a click on them does.
    // 切换纳税人 to the taxpayer with this id; true when it became current.
    bool SwitchTaxpayerFromMenu(const QString& taxpayerId);
    void ChangePassword();
    void SwitchUser();
    void ShowSettings();
    void ShowAbout();
    void QuitClient();

    // What the frame shows: the module id of the current form (the home's
    // id for the home, empty for the start page without a home); and the
    // number of forms kept in the history after the first page.
    QString CurrentModuleId() const;
    int HistoryCount() const { return FHistory.size(); }
    // True when 返回 has somewhere to go.
    bool CanGoBack() const { return FCurrent >= 0; }
    // The navigation: groups at the top level, module titles below; an
    // entry's module id is in its Qt::UserRole data, never on screen.
    QTreeWidget* ModuleList() const { return FNav; }
    const QList<TShellNavGroup>& NavGroups() const { return FGroups; }
    QMenu* TaxpayerMenu() const { return FTaxpayerMenu; }
    QMenu* UserMenu() const { return FUserMenu; }
    QString StatusText() const;
    // The title above the frame: the shown form's own title.
    QString FrameTitle() const;

    // Hides the window to an icon in the system tray, whose menu shows it
    // again (显示主界面) or ends the client (退出).
    void HideToTray();
    QSystemTrayIcon* TrayIcon() const { return FTray; }

public slots:
    void RefreshStatus();

protected:
    // Closing follows the close option of the settings: "HIDE" hides to the
    // tray, anything else ends the client; with the close prompt on the
    // user chooses (and may cancel).
    void closeEvent(QCloseEvent* event) override;

private:
    struct TFrameEntry {
        TTambSkinForm* Key = nullptr; // identity, also once the form is gone
        QPointer<TTambSkinForm> Form;
        QString ModuleId;
        QString Title;
    };

    QWidget* BuildTopBar();
    void FillTaxpayerMenu();
    bool AskTaxpayerPassword(const QString& taxpayerId, QString& APassword);
    void CloseFrameForms();
    void AfterSessionChanged();
    void ShowEntry(int index);
    void DropEntry(TTambSkinForm* form);
    void DeleteEntry(const TFrameEntry& entry);
    void SelectNavFor(const QString& moduleId);

    QTreeWidget* FNav = nullptr;
    QList<TShellNavGroup> FGroups;
    QStackedWidget* FFrame = nullptr;
    QWidget* FStartPage = nullptr;
    QLabel* FFrameTitle = nullptr;
    QToolButton* FBackButton = nullptr;
    QLabel* FUserLabel = nullptr;
    QLabel* FTaxpayerLabel = nullptr;
    QToolButton* FTaxpayerButton = nullptr;
    QToolButton* FUserButton = nullptr;
    QMenu* FTaxpayerMenu = nullptr;
    QMenu* FUserMenu = nullptr;
    QSystemTrayIcon* FTray = nullptr;
    bool FQuitting = false;
    // The home: the frame's first page once ShowHome opened it.
    TFrameEntry FHome;
    bool FHomeWanted = false;
    bool FOpeningHome = false;
    QList<TFrameEntry> FHistory;
    int FCurrent = -1; // -1: the first page (the home, or the start page)
};
