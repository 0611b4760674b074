#pragma once
// File pickers and the shell's "open" verb. The pickers run through
// TModalSeam (tests fill them in and accept them); the shell opener can be
// replaced so no test starts a browser.
#include "Tamb.Core.h"

#include <functional>

class TAMB_API TFileDialogs {
public:
    // A file to open; AFilter reads "名称|*.pdf". Empty when none was chosen
    // or the chosen file does not exist.
    static QString OpenFile(const QString& ATitle, const QString& AFilter);
    // A path to save to; ADefaultExt (".pdf") is added when the name has no
    // suffix. Empty when cancelled. The overwrite prompt is the dialog's.
    static QString SaveFile(const QString& ATitle, const QString& AFilter, const QString& ADefaultExt);
};

class TAMB_API TShellUtils {
public:
    // Opens an address with the desktop's handler ("open" verb). Callable
    // from any thread: the desktop is asked on the user-interface thread,
    // a replaced opener on the caller's.
    static void ShellOpen(const QString& AAddress);
    // Tests record the addresses instead; nullptr restores the desktop.
    static void SetOpener(std::function<void(const QString&)> AOpener);
};
