#pragma once
// Error log and trace log, daily files in <data>/logs.
#include "Tamb.Core.h"

#include <functional>

class TAMB_API TLoggerUtils {
public:
    // Writes an error line. AShowDialog is accepted for compatibility; the
    // module always passes false.
    static void Error(const QString& text, bool AShowDialog = false);
    static QString ErrorLogPath();
    // Tests observe what is logged; nullptr removes the observer.
    static void SetObserver(std::function<void(const QString& level, const QString& text)> observer);
};

class TAMB_API TDebugUtils {
public:
    static void Trace(const QString& text);
    // Writes to the trace log and to the error log.
    static void TraceAndLog(const QString& text);
    static QString TraceLogPath();
};
