/*
 * Appends timestamped lines to log files, one file per kind and day under the local data
 * directory, and passes each message to an optional observer. Write is the only path: it holds
 * gLogLock while it finds the path, appends the line and calls the observer, so lines from
 * different threads never interleave. Error lines always go to the error file. Trace lines are
 * written only while the trace setting is on, and TraceAndLog also copies its text into the error
 * file at INFO level.
 */
#include "Tamb.Log.h"

#include "Tamb.App.h"
#include "Tamb.Files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QThread>

namespace {
QMutex gLogLock;
std::function<void(const QString&, const QString&)> gObserver;

QString LogPath(const QString& kind) {
    const QString dir = TApp::GetLocalDataDir() + QStringLiteral("/logs");
    TambMakePrivateDir(dir);
    // The date is read on every call, so the first line written after midnight starts a new file,
    // such as trace_<yyyyMMdd>.log.
    return dir + QStringLiteral("/%1_%2.log").arg(kind, QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
}

void Write(const QString& kind, const QString& level, const QString& text) {
    QMutexLocker l(&gLogLock);
    const QString path = LogPath(kind);
    TambMakePrivateFile(path);
    QFile f(path);
    if (f.open(QIODevice::Append | QIODevice::Text)) {
        const QString line = QStringLiteral("%1 [%2] [%3] %4\n")
                                 .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                                      level, QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId())),
                                      text);
        f.write(line.toUtf8());
    }
    // The observer runs while gLogLock is held, and QMutex is not recursive, so an observer that
    // logs through these functions would block itself.
    if (gObserver)
        gObserver(level, text);
}
} // namespace

void TLoggerUtils::Error(const QString& text, bool) { Write(QStringLiteral("error"), QStringLiteral("ERROR"), text); }

QString TLoggerUtils::ErrorLogPath() { return LogPath(QStringLiteral("error")); }

void TLoggerUtils::SetObserver(std::function<void(const QString&, const QString&)> observer) {
    QMutexLocker l(&gLogLock);
    gObserver = std::move(observer);
}

bool TDebugUtils::IsTraceEnabled() {
    const QString v =
        TApp::GetContext().GetSettings().GetValue(QString::fromLatin1(EnabledSetting)).trimmed().toLower();
    // The setting is read again on every call and is trimmed and lowercased first, so " Yes" or
    // "TRUE" turns tracing on.
    return v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("y") ||
           v == QLatin1String("yes");
}

void TDebugUtils::Trace(const QString& text) {
    if (IsTraceEnabled())
        Write(QStringLiteral("trace"), QStringLiteral("TRACE"), text);
}

void TDebugUtils::TraceAndLog(const QString& text) {
    Trace(text);
    Write(QStringLiteral("error"), QStringLiteral("INFO"), text);
}

QString TDebugUtils::TraceLogPath() { return LogPath(QStringLiteral("trace")); }
