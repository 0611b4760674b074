#pragma once
// Starting other programs of the installation.
#include "Tamb.Core.h"

class TAMB_API TProcessUtils {
public:
    // Starts the program with its path alone on the command line, in a
    // session of its own, with the client's environment and working folder.
    // On failure returns false and AError is the system's text for the
    // cause (strerror). APid receives the process id.
    static bool CreateProcess(const QString& AProgram, qint64& APid, QString& AError);
    // Waits up to ATimeoutMs for the process to end; true when it ended. A
    // process still running then is collected in the background when it
    // ends. Gives up early once the client quits.
    static bool WaitForProcess(qint64 APid, int ATimeoutMs);
    // The system's text for an error number.
    static QString SystemErrorText(int AErrno);
};
