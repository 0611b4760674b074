/*
 * Appends one timestamped line per Log call to a file named from the program's base name and the
 * date of the first call, inside a directory fixed at construction. Each call, under the mutex,
 * drops the previous handle, reopens the file for append, writes, flushes and keeps the handle
 * until the next call.
 */
#include "f_Logger.h"

#include "f_Platform.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>

TLogger::TLogger(const QString& ALogDir) {
    // A blank argument picks the default folder; any other string is kept as given, so it must end
    // with its own separator.
    LogDirValue = ALogDir.trimmed().isEmpty() ? WendlowPlatform::ProgramDir() + QStringLiteral("Marlinsk/Log/") : ALogDir;
    if (!QFileInfo(LogDirValue).isDir() && !QDir().mkpath(LogDirValue))
        throw ELoggerError("日志路径错误，日志类对象不能被创建");
}

TLogger::~TLogger() = default;

void TLogger::Log(const QString& AMessage, int ALevel) {
    std::lock_guard<std::mutex> guard(Lock);
    if (ALevel < 0)
        return;
    // The name is fixed by the first line: a run past midnight stays in the file it started.
    if (FileNameValue.isEmpty())
        FileNameValue = WendlowPlatform::ProgramBaseName() + QLatin1Char('_') +
                        QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
    const QString path = LogDirValue + FileNameValue;
    Stream.reset();
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
        throw ELoggerError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file->errorString()).toStdString());

    static const char* const kPrefixes[] = {"[Information] ", "[Notice] ", "[Warning] ", "[Error] "};
    QString line = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")) + QLatin1Char(' ');
    if (ALevel <= 3)
        line += QLatin1String(kPrefixes[ALevel]);
    line += AMessage + QStringLiteral("\r\n");
    QByteArray bytes = line.toLocal8Bit();
    // A NUL in the encoded text cuts the line there, and the line ending goes with it.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    if (file->write(bytes) != bytes.size())
        throw ELoggerError(QStringLiteral("Error writing \"%1\". %2").arg(path, file->errorString()).toStdString());
    file->flush();
    Stream = std::move(file);
}
