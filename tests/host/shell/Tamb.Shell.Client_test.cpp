// Runs the client as a process, the way a user starts it.
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
struct TRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

TRun RunClient(const QString& root, const QString& home, const QStringList& args, const QString& demoLogin) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OVRA_ROOT"), root);
    env.insert(QStringLiteral("OVRA_DATA_DIR"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("OVRA_CONFIG_DIR"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (demoLogin.isEmpty())
        env.remove(QStringLiteral("OVRA_DEMO_LOGIN"));
    else
        env.insert(QStringLiteral("OVRA_DEMO_LOGIN"), demoLogin);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(TestSupport::RootDir() + QStringLiteral("/tamb"), args);
    TRun run;
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "tamb did not finish";
        return run;
    }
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root, home;
        c.prepare(root.path());
        const TRun run = RunClient(root.path(), home.path(), {}, QStringLiteral("admin:123456"));
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_TRUE(run.Err.contains(QString::fromUtf8(c.message))) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(root.path() + QStringLiteral("/ovra.app]"))) << run.Err.toStdString();
    }
}

TEST(ShellClient, TourLogsInOpensEveryModuleAndLeavesScreenshots) {
    QTemporaryDir home;
    const QString shots = home.path() + QStringLiteral("/shots");
    const TRun run = RunClient(TestSupport::RootDir(), home.path(), {QStringLiteral("--tour"), shots},
                               QStringLiteral("admin:123456"));
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();

    QStringList printed;
    int modules = 0;
    for (const QString& line : run.Out.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.endsWith(QStringLiteral(".png")))
            printed.append(line);
        else if (line.startsWith(QStringLiteral("打开模块 ")))
            ++modules;
    }
    ASSERT_GE(printed.size(), 2) << run.Out.toStdString();
    EXPECT_TRUE(printed.first().endsWith(QStringLiteral("-login.png")));
    EXPECT_TRUE(printed.at(1).endsWith(QStringLiteral("-main.png")));
    // One picture per module opened in the frame, plus the way back.
    EXPECT_GE(printed.size(), 2 + modules + (modules ? 1 : 0));
    for (const QString& path : printed) {
        EXPECT_TRUE(path.startsWith(shots + u'/')) << path.toStdString();
        const QImage image(path);
        EXPECT_FALSE(image.isNull()) << path.toStdString();
    }
    // The main window's picture is the window, not a blank surface.
    const QImage main(printed.at(1));
    EXPECT_GE(main.width(), 800);
    EXPECT_NE(main.pixel(5, 5), main.pixel(main.width() / 4, main.height() / 2));
}

TEST(ShellClient, AWrongDemoPasswordEndsWithTheReason) {
    QTemporaryDir home;
    const TRun run = RunClient(TestSupport::RootDir(), home.path(), {}, QStringLiteral("admin:wrong"));
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("登录用户名或者密码错误"))) << run.Err.toStdString();
}
