/*
 * Tests the day-file logger: the prefix each level puts on a line, the timestamp shape, appending
 * to an existing day file, cutting a message at an embedded NUL, whole-line writes from two
 * threads, and how the log folder is chosen, created or refused. Each test uses its own
 * QTemporaryDir, so files from different tests never mix. The two helpers build the expected file
 * name for today and read a file's bytes for comparison.
 */
#include "f_Logger.h"
#include "f_Platform.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

namespace {

// Expected name of the logger's day file: the program base name, an underscore, today's date as
// yyyyMMdd and ".log".
QString TodaysName() {
    return WendlowPlatform::ProgramBaseName() + "_" + QDate::currentDate().toString("yyyyMMdd") + ".log";
}

// Returns empty bytes when the file cannot be opened, so a missing file fails the later
// comparisons instead of throwing.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(Logger, LevelsPrefixTheLineAndNegativeLevelsWriteNothing) {
    QTemporaryDir dir;
    TLogger log(dir.path() + "/");
    const struct {
        int Level;
        const char* Prefix;
    } cases[] = {{0, "[Information] "}, {1, "[Notice] "}, {2, "[Warning] "}, {3, "[Error] "}, {7, ""}};
    for (const auto& c : cases)
        log.Log(QStringLiteral("下载失败dsFail。"), c.Level);
    // A negative level must write nothing; the line count checked below would be six instead of
    // five if it did.
    log.Log("never", -1);
    EXPECT_EQ(log.FileName(), TodaysName());

    const QStringList lines = QString::fromUtf8(ReadAll(dir.path() + "/" + TodaysName())).split("\r\n");
    // Splitting on CRLF leaves one empty part after the last terminator, so five written lines
    // give six parts.
    ASSERT_EQ(lines.size(), 6) << lines.join("|").toStdString(); // five lines and the empty rest
    for (int i = 0; i < 5; ++i) {
        // Each line must start with an HH:MM:SS.mmm timestamp and a space; the prefix is escaped
        // because its brackets are regex metacharacters.
        const QRegularExpression shape(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ") +
                                       QRegularExpression::escape(QString::fromUtf8(cases[i].Prefix)) +
                                       QStringLiteral("下载失败dsFail。$"));
        EXPECT_TRUE(shape.match(lines[i]).hasMatch()) << lines[i].toStdString();
    }
    EXPECT_TRUE(lines[5].isEmpty());
}

TEST(Logger, AppendsToTheDaysFileAndCutsAMessageAtItsNul) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/" + TodaysName();
    {
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("from an earlier run\r\n");
    }
    TLogger log(dir.path() + "/");
    // Everything from the NUL on is dropped, including the CRLF the logger would otherwise append
    // after the message.
    log.Log(QString("cut") + QChar(0) + "lost", 0);
    log.Log("next", 1);
    const QByteArray text = ReadAll(path);
    EXPECT_TRUE(text.startsWith("from an earlier run\r\n"));
    // The line end went with the cut, so the next line follows directly.
    const QRegularExpression shape("\\[Information\\] cut\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[Notice\\] next\r\n$");
    EXPECT_TRUE(shape.match(QString::fromUtf8(text)).hasMatch()) << text.toStdString();
    EXPECT_FALSE(text.contains("lost"));
}

TEST(Logger, ConcurrentWritersNeverInterleave) {
    QTemporaryDir dir;
    TLogger log(dir.path() + "/");
    // Each thread writes 200 lines of 120 identical characters at level 2; a torn write would show
    // up as a line mixing 'a' and 'b' or as a wrong line count.
    auto writer = [&log](char tag) {
        for (int i = 0; i < 200; ++i)
            log.Log(QString(120, QLatin1Char(tag)), 2);
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    // SkipEmptyParts drops the empty part after the final CRLF, so exactly 2 × 200 = 400 lines
    // remain.
    const QStringList lines = QString::fromUtf8(ReadAll(dir.path() + "/" + TodaysName())).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 400);
    // \S+ matches the timestamp; the rest must be one thread's whole 120-character run.
    const QRegularExpression whole("^\\S+ \\[Warning\\] (a{120}|b{120})$");
    for (const QString& line : lines)
        ASSERT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
}

TEST(Logger, DirectoryRules) {
    QTemporaryDir dir;
    // Missing levels are created.
    TLogger nested(dir.path() + "/a/b/c/");
    nested.Log("x", 0);
    EXPECT_TRUE(QFile::exists(dir.path() + "/a/b/c/" + TodaysName()));

    // A folder that cannot exist (a file is in the way) stops the logger from being made.
    QFile blocker(dir.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        // The path runs through a regular file, so the folder can never be created and the
        // constructor must throw.
        TLogger bad(dir.path() + "/file/log/");
        FAIL() << "constructed";
    } catch (const ELoggerError& e) {
        EXPECT_STREQ(e.what(), "日志路径错误，日志类对象不能被创建");
    }

    // Blank means the program's own folder.
    TLogger standard(QStringLiteral("   "));
    EXPECT_EQ(standard.LogDir(), WendlowPlatform::ProgramDir() + "Marlinsk/Log/");
    EXPECT_TRUE(QDir(standard.LogDir()).exists());
}

} // namespace
