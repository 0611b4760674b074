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

// The trace log is off unless the setting TRACE_LOG_ENABLED is on ("1",
// "true", "Y"): it records exchanges with the platform, which carry the
// taxpayer's business. Secrets are blanked before anything reaches it.
class TAMB_API TDebugUtils {
public:
    static constexpr const char* EnabledSetting = "TRACE_LOG_ENABLED";
    // Whether Trace writes anything; callers skip building costly trace text
    // when it does not.
    static bool IsTraceEnabled();
    static void Trace(const QString& text);
    // Writes to the error log, and to the trace log when it is on.
    static void TraceAndLog(const QString& text);
    static QString TraceLogPath();
};
