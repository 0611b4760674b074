// Wendlow: fetches the personal-income-tax client's installer and starts it.
#include "f_GlobalVar.h"
#include "f_Main.h"
#include "f_Platform.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    // The log exists before anything else; without a usable log folder the program does not start.
    try {
        InitGlobalLogger();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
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
    Tfrm_Main form;
    form.show();
    return app.exec();
}
