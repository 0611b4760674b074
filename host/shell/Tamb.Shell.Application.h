#pragma once
// The client's application object and its way out.
#include <QApplication>

class TShellApplication : public QApplication {
    Q_OBJECT
public:
    TShellApplication(int& argc, char** argv);

    // The last line of defence behind the guarded entries (TUIGuard): a
    // failure that reaches the event loop anyway is reported like theirs
    // instead of ending the program.
    bool notify(QObject* receiver, QEvent* event) override;
};

namespace TambShell {
// How long quitting waits for the background tasks still running.
inline constexpr int kQuitWaitMs = 10000;

// Ends the client in order, before its windows and globals go: the task
// executor takes no more work, running tasks are asked to give up (remote
// calls are cut short) and are waited for up to AWaitMs. Returns AExitCode
// for main to return. When a task is still running after that, the
// process ends here and now with AExitCode rather than tear down what the
// task still uses; what the database committed is kept either way.
// With "退出程序时自动备份数据" on, the database is backed up first
// (BackupOnExit).
int Quit(int AExitCode, int AWaitMs = kQuitWaitMs);
// Copies the database into the data folder's backup/ when the settings ask
// for it (AUTO_BACKUP_DATA), keeping the newest ten; a progress window
// shows when it takes more than a moment. Failures are logged.
void BackupOnExit();
} // namespace TambShell
