// tamb: the desktop client. It loads ovra.app at run time (it does not link
// it), opens the local database, logs a local user in and shows the modules
// the library registered.
#include "Tamb.App.h"
#include "Tamb.Shell.Application.h"
#include "Tamb.Shell.LocalData.h"
#include "Tamb.Shell.LoginDialog.h"
#include "Tamb.Shell.MainWindow.h"
#include "Tamb.Shell.ModuleLoader.h"
#include "Tamb.Shell.PasswordDialog.h"
#include "Tamb.Shell.StartProbe.h"
#include "Tamb.Shell.Tour.h"
#include "Tamb.UI.CommonDialog.h"
#include "Tamb.UI.SciterEx.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <cstdio>
#include <optional>

namespace {
enum EExitCode { ExitOk = 0, ExitModule = 1, ExitDatabase = 2, ExitLogin = 3, ExitTour = 4 };

bool Headless() {
    const QString p = QGuiApplication::platformName();
    return p == QLatin1String("offscreen") || p == QLatin1String("minimal");
}

// Failures before the window is up go to stderr and, when someone can see
// it, to a message box.
int Fail(int code, const QString& text, bool quiet) {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    if (!quiet && !Headless())
        TCommonDialog::ShowErrorMessage(text);
    return code;
}

struct TDemoLogin {
    QString User;
    QString Password;
};

// OVRA_DEMO_LOGIN=user:password logs that user in without asking.
std::optional<TDemoLogin> DemoLogin() {
    const QString v = qEnvironmentVariable("OVRA_DEMO_LOGIN");
    const int colon = v.indexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    return TDemoLogin{v.left(colon), v.mid(colon + 1)};
}
} // namespace

int main(int argc, char* argv[]) {
    // The page scheme and the shared GL context must be set before the application exists.
    TSciterEx::RegisterSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TShellApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tamb"));
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 10));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("电子税务局客户端"));
    parser.addHelpOption();
    const QCommandLineOption tourOption(QStringLiteral("tour"),
                                        QStringLiteral("离屏运行演示并把截图写入目录 DIR"), QStringLiteral("DIR"));
    parser.addOption(tourOption);
    parser.process(app);
    const bool touring = parser.isSet(tourOption);

    QString error;
    if (!TambShell::LoadModuleLibrary(TambShell::ModuleLibraryPath(), error))
        return Fail(ExitModule, error, touring);

    if (!TambShell::OpenLocalDatabase(error))
        return Fail(ExitDatabase, error, touring);

    std::optional<TShellTour> tour;
    if (touring) {
        tour.emplace(parser.value(tourOption));
        if (!tour->Prepare(error))
            return Fail(ExitTour, error, true);
    }

    const std::optional<TDemoLogin> demo = DemoLogin();
    // The shipped password must be replaced at the first login. Without a
    // person at the screen the new one comes from OVRA_DEMO_NEW_PASSWORD.
    const auto changePassword = [&](TShellPasswordDialog& dialog) {
        const QString next = qEnvironmentVariable("OVRA_DEMO_NEW_PASSWORD");
        if (next.isEmpty())
            return !Headless() && dialog.exec() == QDialog::Accepted;
        dialog.SetNewPassword(next, next);
        dialog.show();
        if (tour) {
            TShellTour::Settle(&dialog);
            tour->Snap(&dialog, QStringLiteral("password"));
        }
        const bool changed = dialog.TryChange();
        dialog.hide();
        return changed;
    };
    if (tour) {
        if (!demo)
            return Fail(ExitLogin, QStringLiteral("离屏演示需要在OVRA_DEMO_LOGIN中给出用户名和密码(用户名:密码)"), true);
        // The tour shows the login dialog too, filled in, then logs in through it.
        TShellLoginDialog login;
        login.SetPasswordChanger(changePassword);
        login.SetUser(demo->User);
        login.SetPassword(demo->Password);
        login.show();
        TShellTour::Settle(&login);
        tour->Snap(&login, QStringLiteral("login"));
        if (!login.TryLogIn())
            return Fail(ExitLogin, login.ErrorText(), true);
    } else if (demo) {
        TShellLoginDialog login;
        login.SetPasswordChanger(changePassword);
        login.SetUser(demo->User);
        login.SetPassword(demo->Password);
        if (!login.TryLogIn())
            return Fail(ExitLogin, login.ErrorText(), false);
    } else {
        TShellLoginDialog login;
        if (login.exec() != QDialog::Accepted)
            return ExitLogin;
    }
    TambShell::RestoreTaxpayer();

    // Quitting waits for the background tasks while the window (and the
    // views their results go to) still exists.
    TShellMainWindow window;
    window.ShowHome();
    if (tour)
        return TambShell::Quit(tour->Run(window));
    window.show();
    TambShell::InstallStartProbe(window);
    return TambShell::Quit(app.exec());
}
