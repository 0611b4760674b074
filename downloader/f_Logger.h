#pragma once
// TLogger: timestamped, levelled lines in a daily-named file beside the program.
#include <QString>

#include <memory>
#include <mutex>
#include <stdexcept>

class QFile;

class ELoggerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TLogger {
public:
    // An empty (or blank) directory means the program directory + "Marlinsk/Log/";
    // any other value is used exactly as given, the file name appended directly.
    explicit TLogger(const QString& ALogDir = QString());
    ~TLogger();

    // Level 0..3 get a prefix, other non-negative levels none, negative levels
    // write nothing. File errors reach the caller as ELoggerError.
    void Log(const QString& AMessage, int ALevel);

    QString LogDir() const { return LogDirValue; }
    QString FileName() const { return FileNameValue; }

private:
    std::mutex Lock;
    std::unique_ptr<QFile> Stream;
    QString LogDirValue;
    QString FileNameValue;
};
