#pragma once
// The scripted tour the client runs when there is no one at the screen:
// it opens every module of the navigation in turn, then the top bar's
// menus and dialogs, and keeps screenshots of what it showed.
#include <QDir>
#include <QSet>
#include <QStringList>

class QMenu;
class QTreeWidgetItem;
class QWidget;
class TShellMainWindow;

class TShellTour {
public:
    explicit TShellTour(const QString& ADir);
    ~TShellTour();

    // Creates the folder and takes over the message boxes and modal
    // displays, so nothing waits on a person. False when the folder cannot
    // be created.
    bool Prepare(QString& AError);

    // Lets the event loop run until the window has painted and its pages
    // have loaded.
    static void Settle(QWidget* AWidget);
    // Saves a picture of the widget as <dir>/<NN>-<name>.png and prints the
    // path. False when the file could not be written.
    bool Snap(QWidget* AWidget, const QString& AName);

    // Shows the window on the home, clicks each entry of the navigation,
    // goes back, then opens the top bar's menus and dialogs.
    // Returns the process exit code.
    int Run(TShellMainWindow& AWindow);

    const QStringList& Written() const { return FWritten; }

private:
    void VisitCommunication(TShellMainWindow& AWindow);
    void VisitTopBar(TShellMainWindow& AWindow);
    void SnapMenu(TShellMainWindow& AWindow, QMenu* AMenu, QWidget* AButton, const QString& AName);
    static QTreeWidgetItem* NavItem(TShellMainWindow& AWindow, const QString& AModuleId);
    void SnapNewWindows(const QSet<QWidget*>& before, QWidget* main, const QString& AName);

    QDir FDir;
    int FCounter = 0;
    bool FFailed = false;
    QStringList FWritten;
};
