#include "Tamb.Shell.Application.h"

#include "Tamb.Log.h"
#include "Tamb.Task.h"
#include "Tamb.UI.Guard.h"

#include <cstdio>
#include <cstdlib>

TShellApplication::TShellApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TShellApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        TUIGuard::Report(QStringLiteral("事件处理"), std::current_exception());
        return false;
    }
}

int TambShell::Quit(int AExitCode, int AWaitMs) {
    if (TTaskExecutor::Shutdown(AWaitMs))
        return AExitCode;
    TLoggerUtils::Error(QStringLiteral("后台任务未能在退出前结束，客户端直接退出"), false);
    std::fflush(nullptr);
    std::_Exit(AExitCode);
}
