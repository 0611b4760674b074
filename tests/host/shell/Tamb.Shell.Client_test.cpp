// Runs the client as a process, the way a user starts it.
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
struct TRun {
    // Stays -1 on a timeout, or when the process crashes instead of exiting.
    int ExitCode = -1;
    QString Out;
    QString Err;
};

TRun RunClient(const QString& root, const QString& home, const QStringList& args, const QString& demoLogin,
               const QString& newPassword = QString()) {
    // Starts from the caller's environment and sets or removes each demo variable explicitly, so a
    // value left in the shell running the tests cannot change the run.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (newPassword.isEmpty())
        env.remove(QStringLiteral("OVRA_DEMO_NEW_PASSWORD"));
    else
        env.insert(QStringLiteral("OVRA_DEMO_NEW_PASSWORD"), newPassword);
    env.insert(QStringLiteral("OVRA_ROOT"), root);
    // Data and configuration go under the per-test home, so each run starts with its own database.
    env.insert(QStringLiteral("OVRA_DATA_DIR"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("OVRA_CONFIG_DIR"), home + QStringLiteral("/config"));
    // offscreen lets the client create windows without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (demoLogin.isEmpty())
        env.remove(QStringLiteral("OVRA_DEMO_LOGIN"));
    else
        env.insert(QStringLiteral("OVRA_DEMO_LOGIN"), demoLogin);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(TestSupport::RootDir() + QStringLiteral("/tamb"), args);
    TRun run;
    // Waits three minutes (180000 ms). On a timeout the process is killed and reaped, then the
    // test fails and returns the default TRun.
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "tamb did not finish";
        return run;
    }
    // Output is read only after exit, all at once, as UTF-8.
    run.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.Out = QString::fromUtf8(p.readAllStandardOutput());
    run.Err = QString::fromUtf8(p.readAllStandardError());
    return run;
}
} // namespace

TEST(ShellClient, RefusesToStartWithoutAUsableModuleFile) {
    struct Case {
        const char* name;
        std::function<void(const QString& root)> prepare;
        const char* message;
    } cases[] = {
        {"missing", [](const QString&) {}, "找不到模块文件["},
        {"not a library",
         [](const QString& root) {
             QFile f(root + QStringLiteral("/ovra.app"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("this is not a shared library\n");
         },
         "无法加载模块文件["},
        {"a folder", [](const QString& root) { ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("ovra.app"))); },
         "模块文件["},
        {"a registration fails",
         [](const QString& root) {
             // OVRA_FAILING_MODULE is a path the build defines, and the link makes it appear under
             // the expected module name.
             ASSERT_TRUE(
                 QFile::link(QStringLiteral(OVRA_FAILING_MODULE), root + QStringLiteral("/ovra.app")));
         },
         "]注册失败：窗体类[TNoEntryForm]没有模块标识"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh temporary root and home, so no case sees another's module file or
        // database.
        QTemporaryDir root, home;
        c.prepare(root.path());
        const TRun run = RunClient(root.path(), home.path(), {}, QStringLiteral("admin:123456"));
        // Every module-file failure must end with exit code 1 and a message naming the module's
        // full path followed by ].
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_TRUE(run.Err.contains(QString::fromUtf8(c.message))) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(root.path() + QStringLiteral("/ovra.app]"))) << run.Err.toStdString();
    }
}

namespace {
// Runs the tour and returns the pictures it printed, each checked to be a
// PNG in the folder; `opened` counts the modules it said it opened.
QStringList RunTour(const QString& root, const QString& home, TRun& run, int& opened,
                    const QString& login = QStringLiteral("admin:123456"), const QString& newPassword = QString()) {
    const QString shots = home + QStringLiteral("/shots");
    // Clears pictures left by an earlier tour in the same home, so only this run's files are
    // counted and checked.
    QDir(shots).removeRecursively();
    run = RunClient(root, home, {QStringLiteral("--tour"), shots}, login, newPassword);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    QStringList printed;
    opened = 0;
    // Lines ending in .png name a picture, and lines beginning with the module prefix count one
    // opened module each; other lines are ignored.
    for (const QString& line : run.Out.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.endsWith(QStringLiteral(".png")))
            printed.append(line);
        else if (line.startsWith(QStringLiteral("打开模块 ")))
            ++opened;
    }
    for (const QString& path : printed) {
        EXPECT_TRUE(path.startsWith(shots + u'/')) << path.toStdString();
        // Each picture must lie under the shots folder and load as an image.
        EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
    }
    return printed;
}

// A picture that is one flat colour shows nothing.
bool ShowsSomething(const QImage& image, const QRect& area) {
    const QRgb first = image.pixel(area.topLeft());
    // Samples every fourth pixel in both directions against the top-left one. For an 800 by 600
    // area that is at most 200 × 150 = 30,000 reads.
    for (int y = area.top(); y <= area.bottom(); y += 4)
        for (int x = area.left(); x <= area.right(); x += 4)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}
} // namespace

TEST(ShellClient, TourOfTheBuiltModuleLeavesScreenshots) {
    QTemporaryDir home;
    TRun run;
    int opened = 0;
    const QStringList printed = RunTour(TestSupport::RootDir(), home.path(), run, opened);
    ASSERT_GE(printed.size(), 2) << run.Out.toStdString();
    EXPECT_TRUE(printed.at(0).endsWith(QStringLiteral("-login.png")));
    EXPECT_TRUE(printed.at(1).endsWith(QStringLiteral("-main.png")));
    // One picture per module opened in the frame, and one after going back.
    EXPECT_GE(printed.size(), 2 + opened + (opened ? 1 : 0));
    const QImage main(printed.at(1));
    EXPECT_GE(main.width(), 800);
    EXPECT_TRUE(ShowsSomething(main, main.rect().adjusted(0, 0, -1, -1)));
}

namespace {
// An installation folder with the stand-in module, the build's resources
// (without the demo world, as an installed client has them, when asked)
// and the page the stand-in shows.
void MakeTourRoot(const QString& root, bool demoWorld) {
    // OVRA_TOUR_MODULE is linked in as the module file the client loads from the root.
    ASSERT_TRUE(QFile::link(QStringLiteral(OVRA_TOUR_MODULE), root + QStringLiteral("/ovra.app")));
    const QString resources = root + QStringLiteral("/resources");
    ASSERT_TRUE(QDir().mkpath(resources + QStringLiteral("/tour")));
    const QDir shipped(TestSupport::RootDir() + QStringLiteral("/resources"));
    // Everything shipped is linked except db, which is rebuilt below so that scripts can be
    // filtered and one added.
    for (const QString& entry : shipped.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        if (entry != QLatin1String("db"))
            ASSERT_TRUE(QFile::link(shipped.filePath(entry), resources + u'/' + entry));
    // The shipped database scripts (without the demo world, when asked),
    // and one that lets the administrator's role use the stand-in's modules,
    // as a module ships its own.
    ASSERT_TRUE(QDir().mkpath(resources + QStringLiteral("/db")));
    const QDir scripts(shipped.filePath(QStringLiteral("db")));
    for (const QString& entry : scripts.entryList(QDir::Files))
        if (demoWorld || !entry.contains(QLatin1String("demo_world")))
            ASSERT_TRUE(QFile::link(scripts.filePath(entry), resources + QStringLiteral("/db/") + entry));
    // Adds the five tour module ids and grants every id starting with ModuleTour to the admin
    // role.
    QFile grant(resources + QStringLiteral("/db/900_tour_modules.sql"));
    ASSERT_TRUE(grant.open(QIODevice::WriteOnly));
    grant.write("INSERT INTO xt_module_item (id, title, sort_no) VALUES ('ModuleTourShowFailing', '', 901),"
                " ('ModuleTourLabel', '', 902), ('ModuleTourPage', '', 903), ('ModuleTourModal', '', 904),"
                " ('ModuleTourFailing', '', 905);\n"
                "INSERT INTO xt_role_permission (role_id, module_id) SELECT 'admin', id FROM xt_module_item"
                " WHERE id LIKE 'ModuleTour%';\n");
    grant.close();
    QFile page(resources + QStringLiteral("/tour/page.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    // The page fills the view with #1060d0, which the pixel check on the page module's picture
    // relies on.
    page.write(R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head>)"
               R"(<body style="margin:0;background:#1060d0;color:#fff"><h1>演示网页</h1></body></html>)");
}
} // namespace

TEST(ShellClient, TourOpensEachModuleAndGetsPastDialogsAndFailures) {
    QTemporaryDir root, home;
    MakeTourRoot(root.path(), true);
    TRun run;
    int opened = 0;
    const QStringList printed = RunTour(root.path(), home.path(), run, opened);
    // The client's own five pages and the stand-in's five forms.
    EXPECT_EQ(opened, 10);

    // Login and home first; the stand-in's forms, clicked in the navigation,
    // in the order it registered them; once back to the home; then the top bar.
    QStringList names, tour;
    // mid(3) drops a three-character numbering prefix such as 05-, so tour holds only the tour
    // modules' own file names.
    for (const QString& path : printed) {
        names.append(QFileInfo(path).fileName());
        if (names.last().contains(QStringLiteral("Tour")))
            tour.append(names.last().mid(3));
    }
    EXPECT_EQ(names.mid(0, 2).join(u' '), QStringLiteral("01-login.png 02-main.png"));
    // The dialog picture comes between the page and ModuleTourModal. ModuleTourShowFailing still
    // gets its picture although its show fails.
    EXPECT_EQ(tour.join(u' '),
              QStringLiteral("ModuleTourShowFailing.png ModuleTourLabel.png ModuleTourPage.png "
                             "modal-TTourDialog.png ModuleTourModal.png ModuleTourFailing.png"));
    // Each of these steps must happen exactly once in the tour.
    for (const char* once : {"-back.png", "-topbar-user.png", "-modal-ChangePasswordDialog.png",
                             "-modal-AboutDialog.png", "-modal-TShellLoginDialog.png"})
        EXPECT_EQ(names.filter(QString::fromLatin1(once)).size(), 1) << once;
    EXPECT_TRUE(run.Out.contains(QStringLiteral("打开模块 ModuleTourPage 其他/演示网页模块")))
        << run.Out.toStdString();
    // Each failure is reported with the error dialog, and the tour goes on:
    // the form that fails to show fails again when going back shows it.
    EXPECT_TRUE(run.Err.contains(QStringLiteral("[error] 演示模块初始化失败"))) << run.Err.toStdString();
    EXPECT_EQ(run.Err.count(QStringLiteral("[error] 演示模块显示失败")), 2) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("[error] 演示定时器失败"))) << run.Err.toStdString();

    // The page module's picture shows the page drawn in the frame.
    const QStringList pageShot = printed.filter(QStringLiteral("-ModuleTourPage.png"));
    ASSERT_EQ(pageShot.size(), 1);
    const QImage shot(pageShot.first());
    // Samples a point three quarters across and down, inside the frame. #1060d0 has red 0x10 = 16
    // and blue 0xd0 = 208, well within the thresholds.
    const QRgb inFrame = shot.pixel(shot.width() * 3 / 4, shot.height() * 3 / 4);
    EXPECT_TRUE(qBlue(inFrame) > 180 && qRed(inFrame) < 60) << std::hex << inFrame;
}

TEST(ShellClient, AnInstalledClientLetsTheShippedPasswordInOnlyToChangeIt) {
    QTemporaryDir root, home;
    MakeTourRoot(root.path(), false);
    // Without a new password there is no way past the login.
    TRun run = RunClient(root.path(), home.path(), {}, QStringLiteral("admin:123456"));
    // Exit code 3 marks a refused login.
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("首次登录必须修改初始密码"))) << run.Err.toStdString();

    int opened = 0;
    QStringList printed =
        RunTour(root.path(), home.path(), run, opened, QStringLiteral("admin:123456"), QStringLiteral("Nsr#2026"));
    ASSERT_GE(printed.size(), 3) << run.Out.toStdString();
    EXPECT_TRUE(printed.at(0).endsWith(QStringLiteral("-login.png")));
    EXPECT_TRUE(printed.at(1).endsWith(QStringLiteral("-password.png")));
    EXPECT_TRUE(printed.at(2).endsWith(QStringLiteral("-main.png")));

    // The original password no longer works, even with a new password offered, so the earlier
    // change persisted.
    run = RunClient(root.path(), home.path(), {}, QStringLiteral("admin:123456"), QStringLiteral("Other#2026"));
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("登录用户名或者密码错误"))) << run.Err.toStdString();
    // Logging in with the changed password goes straight from the login picture to the main one.
    printed = RunTour(root.path(), home.path(), run, opened, QStringLiteral("admin:Nsr#2026"));
    ASSERT_GE(printed.size(), 2) << run.Out.toStdString();
    EXPECT_TRUE(printed.at(1).endsWith(QStringLiteral("-main.png")));
}

TEST(ShellClient, ADatabaseFileThatIsNotADatabaseIsReportedAndLeftAlone) {
    QTemporaryDir home;
    const QString dbPath = home.path() + QStringLiteral("/data/ovra.db");
    ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/data")));
    const QByteArray junk("notes, not a database\n");
    {
        QFile f(dbPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(junk);
    }
    const TRun run = RunClient(TestSupport::RootDir(), home.path(), {}, QStringLiteral("admin:123456"));
    // Exit code 2 with the database path in the message. The bytes are compared afterwards to show
    // the file was neither replaced nor changed.
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(run.Err.contains(dbPath)) << run.Err.toStdString();
    QFile f(dbPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), junk);
}

TEST(ShellClient, AWrongDemoPasswordEndsWithTheReason) {
    QTemporaryDir home;
    const TRun run = RunClient(TestSupport::RootDir(), home.path(), {}, QStringLiteral("admin:wrong"));
    // A wrong password in the demo login ends with exit code 3 and the login error on stderr.
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("登录用户名或者密码错误"))) << run.Err.toStdString();
}
