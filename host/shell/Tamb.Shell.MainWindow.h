#pragma once
// The client's main window: the list of registered form modules, the frame
// that shows modules opened in it, and a status bar with the current user
// and taxpayer. It is the shell and the module frame the host offers; it
// installs itself as both while it exists.
#include "Tamb.App.h"
#include "Tamb.Module.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

class QLabel;
class QSystemTrayIcon;
class QStackedWidget;
class QTreeWidget;
class QToolButton;
class TTambSkinForm;

class TShellMainWindow : public QMainWindow, public IModuleFrame, public IShell {
    Q_OBJECT
public:
    explicit TShellMainWindow(QWidget* parent = nullptr);
    ~TShellMainWindow() override;

    // Fills the module list from the module manager.
    void ReloadModules();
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
    // the previous taxpayer, close.
    void SwitchTaxpayer(const QString& taxpayerId, const QString& password) override;
    void AfterUserSwitched() override;

    // What the frame shows: the module id of the current form, empty for
    // the start page; and the number of forms kept in the history.
    QString CurrentModuleId() const;
    int HistoryCount() const { return FHistory.size(); }
    QTreeWidget* ModuleList() const { return FModuleList; }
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

    QString SelectedModuleId() const;
    bool AskTaxpayerPassword(const QString& taxpayerId, QString& APassword);
    void CloseFrameForms();
    void ShowEntry(int index);
    void DropEntry(TTambSkinForm* form);
    void DeleteEntry(const TFrameEntry& entry);

    QTreeWidget* FModuleList = nullptr;
    QStackedWidget* FFrame = nullptr;
    QWidget* FStartPage = nullptr;
    QLabel* FFrameTitle = nullptr;
    QToolButton* FBackButton = nullptr;
    QLabel* FUserLabel = nullptr;
    QLabel* FTaxpayerLabel = nullptr;
    QSystemTrayIcon* FTray = nullptr;
    bool FQuitting = false;
    QList<TFrameEntry> FHistory;
    int FCurrent = -1; // -1: the start page
};
