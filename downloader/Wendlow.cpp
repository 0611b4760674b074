// Wendlow: fetches the personal-income-tax client's installer and starts it.
#include "f_GlobalVar.h"
#include "f_Main.h"
#include "f_Platform.h"

#include <QApplication>

int main(int argc, char** argv) {
    const int ownArguments = argc;
    QApplication app(argc, argv);
    // Any argument at all: not meant for us, leave without a window.
    if (ownArguments > 1)
        return 0;
    // Another copy is already running: leave quietly.
    if (!WendlowPlatform::AcquireInstanceLock(QStringLiteral("Wendlow_LN")))
        return 0;
    QApplication::setApplicationName(QStringLiteral("Wendlow"));
    QApplication::setApplicationDisplayName(ApplicationTitle());
    // The log exists before any window; without a folder for it the user is told why nothing happens.
    if (!StartGlobalLogger())
        return 1;
    Tfrm_Main form;
    form.show();
    return app.exec();
}
