// The program's start-up rules, checked on the installed program itself.
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Builds the installed program's path from the OVRA_ROOT environment variable; when OVRA_ROOT is
// unset the path begins at "/resources".
QString Program() {
    return qEnvironmentVariable("OVRA_ROOT") + "/resources/other/wendlow.exe";
}

// Starts from the current environment and adds an offscreen Qt platform and a private
// XDG_RUNTIME_DIR. The lock file Wendlow_LN is then created inside the test's temporary folder, so
// separate runs cannot see each other's lock. XDG_DATA_HOME is overridden only when a folder is
// passed.
void Prepare(QProcess& p, const QString& runtimeDir, const QString& dataHome = QString()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtimeDir);
    if (!dataHome.isEmpty())
        env.insert("XDG_DATA_HOME", dataHome);
    p.setProcessEnvironment(env);
}

// True once /proc/locks lists a lock of process `pid` on the file.
bool HoldsLock(qint64 pid, const QString& path) {
    // stat supplies the inode number, which is how /proc/locks names a file; a missing file means
    // no lock.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    QFile locks("/proc/locks");
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QString inode = ":" + QString::number(st.st_ino);
    for (const QByteArray& raw : locks.readAll().split('\n')) {
        const QStringList f = QString::fromLatin1(raw).simplified().split(' ');
        // After simplified() a line reads like "1: FLOCK ADVISORY WRITE 4321 08:01:131090 0 EOF",
        // so f[4] is the pid and f[5] ends with ":131090". Only flock entries of this pid on this
        // inode count.
        if (f.size() > 5 && f[1] == "FLOCK" && f[4] == QString::number(pid) && f[5].endsWith(inode))
            return true;
    }
    return false;
}

// Each argument list must make the program exit normally with code 0 within 60 s, before it
// creates any lock file in the runtime folder.
TEST(WendlowStart, AnyArgumentEndsTheProgramAtOnce) {
    ASSERT_TRUE(QFile::exists(Program())) << Program().toStdString();
    QTemporaryDir runtime;
    // The second list is Qt's own -platform option, which also counts as an argument here.
    for (const QStringList& args : {QStringList{"setup.exe"}, QStringList{"-platform", "offscreen"}}) {
        QProcess p;
        Prepare(p, runtime.path());
        p.start(Program(), args);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        // It never got as far as taking the single-instance lock.
        EXPECT_FALSE(QFile::exists(runtime.path() + "/Wendlow_LN"));
    }
}

// Starts the program and waits until its window is up (it holds its lock).
bool StartedWindow(QProcess& p, const QString& lock) {
    // Polls every 100 ms at most 600 times, about one minute in all. It returns false early once
    // the process stops running.
    for (int i = 0; i < 600 && p.state() == QProcess::Running; ++i) {
        if (HoldsLock(p.processId(), lock))
            return true;
        QThread::msleep(100);
    }
    return false;
}

TEST(WendlowStart, ProgramFolderThatCannotBeWrittenMovesToTheUsersFolder) {
    // A copy of the program in a folder where Marlinsk/ cannot be made.
    QTemporaryDir root, runtime;
    const QString program = root.path() + "/install/wendlow.exe";
    ASSERT_TRUE(QDir().mkpath(root.path() + "/install"));
    ASSERT_TRUE(QFile::copy(Program(), program));
    // A plain file named Marlinsk stops the program from creating a Marlinsk folder next to the
    // copy.
    QFile blocker(root.path() + "/install/Marlinsk");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QProcess p;
    // XDG_DATA_HOME points at root/share, so the fallback to the user's folder lands inside the
    // temporary folder.
    Prepare(p, runtime.path(), root.path() + "/share");
    p.start(program, {});
    ASSERT_TRUE(p.waitForStarted(60000));
    ASSERT_TRUE(StartedWindow(p, runtime.path() + "/Wendlow_LN")) << p.readAllStandardError().toStdString();
    // The log file name carries the current date as yyyyMMdd.
    const QString log =
        root.path() + "/share/Marlinsk/Log/wendlow_" + QDate::currentDate().toString("yyyyMMdd") + ".log";
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << log.toStdString();
    // The log must hold the not-writable notice, the same text the global logger writes when it
    // moves to the user's folder.
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("不可写")));
    // The blocking file is still a file, so the program did not delete or replace it.
    EXPECT_TRUE(QFileInfo(root.path() + "/install/Marlinsk").isFile());
    // The program keeps its window open and does not exit on its own, so it is killed.
    p.kill();
    p.waitForFinished(60000);
}

TEST(WendlowStart, SecondCopyLeavesQuietly) {
    QTemporaryDir runtime;
    const QString lock = runtime.path() + "/Wendlow_LN";
    QProcess first;
    Prepare(first, runtime.path());
    first.start(Program(), {});
    ASSERT_TRUE(first.waitForStarted(60000));
    bool held = false;
    // The same wait as StartedWindow, written out inline; the first copy must hold the lock before
    // the second one starts.
    for (int i = 0; i < 600 && !held && first.state() == QProcess::Running; ++i) {
        held = HoldsLock(first.processId(), lock);
        if (!held)
            QThread::msleep(100);
    }
    ASSERT_TRUE(held) << first.readAllStandardError().toStdString();

    QProcess second;
    Prepare(second, runtime.path());
    second.start(Program(), {});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // The second copy left without ending or disturbing the first one.
    EXPECT_EQ(first.state(), QProcess::Running);

    first.kill();
    first.waitForFinished(60000);
}

} // namespace
