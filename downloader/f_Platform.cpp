/*
 * Wraps the operating-system services the downloader uses: program location, a connectivity check,
 * opening files or URLs, hard termination, modal dialogs, a folder picker and a single-instance
 * lock. The connectivity check, opening, termination, modal display and folder picker each first
 * consult a hook kept in a function-local static std::function. When that hook is set it replaces
 * the real behaviour entirely, and setting an empty function brings the real behaviour back.
 * Program location and the lock have no hook.
 */
#include "f_Platform.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/file.h>
#include <unistd.h>

namespace WendlowPlatform {

namespace {
TConnectedStateProbe& probeHook() {
    static TConnectedStateProbe h;
    return h;
}
TShellOpen& shellHook() {
    static TShellOpen h;
    return h;
}
TTerminate& terminateHook() {
    static TTerminate h;
    return h;
}
TModalHandler& modalHook() {
    static TModalHandler h;
    return h;
}
TFolderPicker& folderHook() {
    static TFolderPicker h;
    return h;
}

bool isLoopbackHost(const QString& host) {
    QString h = host;
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    if (h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray text = h.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, text.constData(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}
} // namespace

QString ProgramPath() {
    // Resolved once, on the first call. If /proc/self/exe cannot be resolved, the empty result is
    // cached and the other Program* functions derive from it.
    static const QString path = [] {
        QString p = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        return p;
    }();
    return path;
}

QString ProgramDir() {
    return QFileInfo(ProgramPath()).absolutePath() + QLatin1Char('/');
}

QString ProgramFileName() {
    return QFileInfo(ProgramPath()).fileName();
}

QString ProgramBaseName() {
    return QFileInfo(ProgramPath()).completeBaseName();
}

bool InternetGetConnectedState(const QString& AHost, quint32& AFlags) {
    AFlags = 0;
    if (probeHook())
        return probeHook()(AHost, AFlags);
    if (isLoopbackHost(AHost)) {
        AFlags = CONNECTION_LAN;
        return true;
    }
    // Returns true even when no interface qualifies, leaving AFlags at 0; only a failing
    // getifaddrs gives false. The host itself is never contacted.
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if ((i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING) && !(i->ifa_flags & IFF_LOOPBACK)) {
            AFlags = CONNECTION_LAN;
            break;
        }
    }
    freeifaddrs(list);
    return true;
}

void SetConnectedStateProbe(TConnectedStateProbe AProbe) {
    probeHook() = std::move(AProbe);
}

bool ShellOpen(const QString& ATarget) {
    if (shellHook())
        return shellHook()(ATarget);
    // An existing path becomes a file URL; anything else is parsed as a URL as written.
    const QUrl url = QFileInfo::exists(ATarget) ? QUrl::fromLocalFile(ATarget) : QUrl(ATarget);
    return QDesktopServices::openUrl(url);
}

void SetShellOpen(TShellOpen AHandler) {
    shellHook() = std::move(AHandler);
}

// _exit skips atexit handlers and static destructors; the parent sees exit status 255, the low
// eight bits of -1.
void TerminateProcess() {
    if (terminateHook()) {
        terminateHook()();
        return;
    }
    ::_exit(-1);
}

void SetTerminate(TTerminate AHandler) {
    terminateHook() = std::move(AHandler);
}

int ExecModal(QDialog& ADialog) {
    if (!modalHook())
        return ADialog.exec();
    // Clears any result left from an earlier run, so a handler that does nothing still yields 0
    // through the reject below.
    ADialog.setResult(0);
    ADialog.show();
    modalHook()(ADialog);
    if (ADialog.isVisible())
        ADialog.reject();
    return ADialog.result();
}

void SetModalHandler(TModalHandler AHandler) {
    modalHook() = std::move(AHandler);
}

QString PickFolder(const QString& ATitle, const QString& AStart) {
    if (folderHook())
        return folderHook()(ATitle, AStart);
    return QFileDialog::getExistingDirectory(nullptr, ATitle, AStart, QFileDialog::ShowDirsOnly);
}

void SetFolderPicker(TFolderPicker APicker) {
    folderHook() = std::move(APicker);
}

QString InstanceLockPath(const QString& AName) {
    // Falls back to the temporary directory when XDG_RUNTIME_DIR is unset, empty or not a
    // directory. For example, "/run/user/1000" and the name "x" give "/run/user/1000/x".
    QString dir = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        dir = QDir::tempPath();
    return dir + QLatin1Char('/') + AName;
}

bool AcquireInstanceLock(const QString& AName) {
    const QByteArray path = QFile::encodeName(InstanceLockPath(AName));
    // Deliberately never closed: the lock is the process's for its whole life.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return true; // no place for a lock: behave as the only copy
    // flock locks belong to the open file description, so a second call in the same process, which
    // opens a new descriptor, also returns false. O_CLOEXEC keeps programs started later from
    // inheriting the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace WendlowPlatform
