#include "Tamb.Process.h"

#include "Tamb.Task.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

QString TProcessUtils::SystemErrorText(int AErrno) {
    char buffer[256] = {};
    // The GNU strerror_r returns the text, not always in the buffer.
    const char* text = strerror_r(AErrno, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
}

bool TProcessUtils::CreateProcess(const QString& AProgram, qint64& APid, QString& AError) {
    APid = 0;
    AError.clear();
    const QByteArray path = QFile::encodeName(AProgram);
    char* argv[] = {const_cast<char*>(path.constData()), nullptr};
    posix_spawnattr_t attr;
    int rc = posix_spawnattr_init(&attr);
    if (rc == 0) {
        // A session of its own: the program outlives the client and gets no
        // signal meant for the client's terminal.
        rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
        pid_t pid = 0;
        if (rc == 0)
            rc = posix_spawn(&pid, path.constData(), nullptr, &attr, argv, environ);
        posix_spawnattr_destroy(&attr);
        if (rc == 0) {
            APid = pid;
            return true;
        }
    }
    AError = SystemErrorText(rc);
    return false;
}

bool TProcessUtils::WaitForProcess(qint64 APid, int ATimeoutMs) {
    if (APid <= 0)
        return false;
    const pid_t pid = static_cast<pid_t>(APid);
    QDeadlineTimer deadline(ATimeoutMs);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR))
            return true;
        if (deadline.hasExpired() || TTaskExecutor::StopRequested())
            break;
        QThread::msleep(20);
    }
    // Still running: collect it when it ends, so it leaves no zombie.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return false;
}
