#pragma once
// What the downloader needs of the operating system, each behind a hook so
// that tests can drive the windows without a person or a real network.
#include <QString>
#include <QtGlobal>
#include <functional>

class QDialog;

namespace WendlowPlatform {

// Full path of the running program, its directory with a trailing "/", its
// file name and its base name (file name without the last extension).
QString ProgramPath();
QString ProgramDir();
QString ProgramFileName();
QString ProgramBaseName();

// Connected-state flags as the Internet client service reports them.
constexpr quint32 CONNECTION_MODEM = 0x01;
constexpr quint32 CONNECTION_LAN = 0x02;
constexpr quint32 CONNECTION_PROXY = 0x04;
constexpr quint32 CONNECTION_MODEM_BUSY = 0x08;

// False when the state cannot be queried. A loopback host always counts as
// reachable over the LAN; otherwise any non-loopback interface that is up does.
using TConnectedStateProbe = std::function<bool(const QString& AHost, quint32& AFlags)>;
bool InternetGetConnectedState(const QString& AHost, quint32& AFlags);
void SetConnectedStateProbe(TConnectedStateProbe AProbe); // empty restores the real one

// Opens a file or URL with the desktop's default handler.
using TShellOpen = std::function<bool(const QString& ATarget)>;
bool ShellOpen(const QString& ATarget);
void SetShellOpen(TShellOpen AHandler);

// Ends the process at once (exit code -1), running no clean-up at all.
// A test may replace it; the caller then simply returns.
using TTerminate = std::function<void()>;
void TerminateProcess();
void SetTerminate(TTerminate AHandler);

// Modal display. With a handler set, the dialog is shown without a nested
// loop and the handler acts on it (presses a button, Esc...); whatever it
// leaves open is rejected.
using TModalHandler = std::function<void(QDialog& ADialog)>;
int ExecModal(QDialog& ADialog);
void SetModalHandler(TModalHandler AHandler);

// The system folder picker; returns the chosen folder or empty.
using TFolderPicker = std::function<QString(const QString& ATitle, const QString& AStart)>;
QString PickFolder(const QString& ATitle, const QString& AStart);
void SetFolderPicker(TFolderPicker APicker);

// The named single-instance lock: true when this process now holds it, false
// when another process does. The lock lives until the process ends.
bool AcquireInstanceLock(const QString& AName);
QString InstanceLockPath(const QString& AName);

} // namespace WendlowPlatform
