/*
 * Keeps the downloader's logger and its chosen Marlinsk/ folder in function-local statics and
 * picks that folder at start-up. StartGlobalLogger tries the bases in order, creates the logger in
 * the first whose Marlinsk/ and Marlinsk/Log/ are writable, and records that folder. GlobalLogger
 * and DataFolder give null and empty before that, after a failed start and after DoneGlobalLogger.
 */
#include "f_GlobalVar.h"

#include "f_MsgDlgBox.h"
#include "f_Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
std::unique_ptr<TLogger>& loggerSlot() {
    static std::unique_ptr<TLogger> logger;
    return logger;
}

QString& dataFolderSlot() {
    static QString folder;
    return folder;
}

// Adds "/" only when missing: "/opt/w" becomes "/opt/w/" and "/opt/w/" stays as is.
QString WithDelimiter(const QString& dir) {
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

// The folder exists (or could be made) and this process may write into it.
// A read-only mount refuses even the superuser.
bool Writable(const QString& dir) {
    return (QFileInfo(dir).isDir() || QDir().mkpath(dir)) && QFileInfo(dir).isWritable();
}
} // namespace

TLogger* GlobalLogger() {
    return loggerSlot().get();
}

void InitGlobalLogger(const QString& ALogDir) {
    loggerSlot() = std::make_unique<TLogger>(ALogDir);
}

void DoneGlobalLogger() {
    loggerSlot().reset();
    dataFolderSlot().clear();
}

QStringList DataFolderBases() {
    QStringList bases{WendlowPlatform::ProgramDir()};
    // An empty location is skipped, leaving the program folder as the only base.
    const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!user.isEmpty())
        bases << WithDelimiter(user);
    return bases;
}

QString DataFolder() {
    return dataFolderSlot();
}

bool StartGlobalLogger(const QStringList& ABases) {
    try {
        for (const QString& base : ABases) {
            const QString folder = WithDelimiter(base) + QStringLiteral("Marlinsk/");
            const QString logDir = folder + QStringLiteral("Log/");
            if (!Writable(folder) || !Writable(logDir))
                continue;
            InitGlobalLogger(logDir);
            dataFolderSlot() = folder;
            // Settling on a later base is logged at level 2, naming the first base's Marlinsk/
            // folder that could not be written.
            if (base != ABases.first())
                loggerSlot()->Log(
                    QStringLiteral("%1不可写，安装包和日志改存到%2。")
                        .arg(WithDelimiter(ABases.first()) + QStringLiteral("Marlinsk/"), folder),
                    2);
            return true;
        }
        // Also reached with an empty ABases.
        throw ELoggerError("日志路径错误，日志类对象不能被创建");
    } catch (const ELoggerError& e) {
        // Both are cleared, so a failed start leaves GlobalLogger null and DataFolder empty.
        loggerSlot().reset();
        dataFolderSlot().clear();
        ShowMessageBox(1, QString::fromUtf8(e.what()));
        return false;
    }
}
