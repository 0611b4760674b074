/*
 * Runs the client's Qt application with a last catch for exceptions thrown while delivering
 * events, and ends the client in order. Quit first stops the task executor and then backs up the
 * database on the normal path. When tasks outlast the wait, the process ends at once, with no
 * backup and no teardown.
 */
#include "Tamb.Shell.Application.h"

#include "Tamb.Data.Backup.h"
#include "Tamb.Data.Persister.h"
#include "Tamb.Log.h"
#include "Tamb.Settings.h"
#include "Tamb.Task.h"
#include "Tamb.UI.Guard.h"

#include <QElapsedTimer>
#include <QProgressDialog>
#include <cstdio>
#include <cstdlib>

TShellApplication::TShellApplication(int& argc, char** argv) : QApplication(argc, argv) {}

// Any exception escaping event delivery is reported under a fixed label, and the event counts as
// unhandled (false).
bool TShellApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        TUIGuard::Report(QStringLiteral("事件处理"), std::current_exception());
        return false;
    }
}

void TambShell::BackupOnExit() {
    try {
        // Nothing is backed up unless the setting asks for it.
        if (!TClientSettings().GetAutoBackupData())
            return;
        const QString source = TDatabase::Default()->Path();
        std::unique_ptr<QProgressDialog> progress;
        QElapsedTimer clock;
        clock.start();
        // The callback creates the progress window lazily: only after 500 ms have passed, and only
        // when the application object is a QApplication, since widgets need one.
        const QString copy = TDatabaseBackup::Run(
            source, TDatabaseBackup::BackupDir(), TDatabaseBackup::KeepCount, [&](int done, int total) {
                // Shown only when the copy takes more than a moment.
                if (!progress && clock.elapsed() > 500 &&
                    qobject_cast<QApplication*>(QCoreApplication::instance())) {
                    // max(total, 1) keeps the bar's range non-empty when total is 0.
                    progress = std::make_unique<QProgressDialog>(QStringLiteral("正在备份数据，请稍候……"),
                                                                 QString(), 0, std::max(total, 1));
                    progress->setWindowTitle(QStringLiteral("数据备份"));
                    progress->setMinimumDuration(0);
                    progress->show();
                }
                if (progress) {
                    progress->setMaximum(std::max(total, 1));
                    progress->setValue(done);
                    // Paints the progress window without letting the user act in the middle of the
                    // backup.
                    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                }
            });
        TDebugUtils::Trace(QStringLiteral("数据已备份到") + copy);
    } catch (const std::exception& e) {
        // Only std::exception is caught here; the failure is logged and quitting goes on.
        TLoggerUtils::Error(QStringLiteral("退出时备份数据失败:") + QString::fromUtf8(e.what()), false);
    }
}

int TambShell::Quit(int AExitCode, int AWaitMs) {
    // The backup runs only after the executor reports that all tasks have ended.
    if (TTaskExecutor::Shutdown(AWaitMs)) {
        BackupOnExit();
        return AExitCode;
    }
    TLoggerUtils::Error(QStringLiteral("后台任务未能在退出前结束，客户端直接退出"), false);
    // std::_Exit skips destructors, atexit handlers and stream flushing, so all C streams are
    // flushed by hand first.
    std::fflush(nullptr);
    std::_Exit(AExitCode);
}
