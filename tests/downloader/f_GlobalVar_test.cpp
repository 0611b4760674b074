/*
 * Checks how the global logger chooses its data folder from a list of candidate bases. The first
 * base under which a Marlinsk/ folder can be made is used, and its Log/ subfolder holds the log.
 * When no base works, one message box is shown and no logger exists. A modal handler stands in for
 * showing dialogs: it records the kind and text of each Tfrm_MsgDlg and clicks its left button so
 * nothing blocks. Every case calls DoneGlobalLogger before the next StartGlobalLogger, and the
 * default base list is checked at the end.
 */
#include "f_GlobalVar.h"
#include "f_MsgDlgBox.h"
#include "f_Platform.h"
#include "f_Skin.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns an empty array when the file cannot be opened, so a missing log reads as empty text.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A folder in which Marlinsk/ cannot be made: a file holds its name.
QString Blocked(const QTemporaryDir& root, const QString& name) {
    // The base keeps its trailing slash because callers append "Marlinsk/" to it directly; the
    // results of mkpath and open are not checked.
    const QString base = root.path() + "/" + name + "/";
    QDir().mkpath(base);
    QFile file(base + "Marlinsk");
    file.open(QIODevice::WriteOnly);
    return base;
}

TEST(GlobalLogger, FallsBackToTheUserFolderAndOtherwiseSaysWhy) {
    QStringList shown;
    // Runs in place of a dialog's modal loop; dialogs that are not Tfrm_MsgDlg are ignored.
    WendlowPlatform::SetModalHandler([&](QDialog& d) {
        if (auto* box = dynamic_cast<Tfrm_MsgDlg*>(&d)) {
            shown << QString::number(box->Kind) + ":" + box->labMessage->text().trimmed();
            box->sBtnLeft->click();
        }
    });
    const QString logName =
        WendlowPlatform::ProgramBaseName() + "_" + QDate::currentDate().toString("yyyyMMdd") + ".log";
    struct TCase {
        const char* Name;
        std::function<QStringList(const QTemporaryDir&)> Bases;
        int Chosen; // index of the base that holds Marlinsk/ afterwards, -1 none
    };
    // The cases are: the first base usable, the first blocked by a file, the first read-only, and
    // both blocked. In the first three, the second base under the temporary folder can always be
    // created.
    const TCase cases[] = {
        {"program folder usable",
         [](const QTemporaryDir& r) {
             return QStringList{r.path() + "/prog/", r.path() + "/user/"};
         },
         0},
        {"program folder blocked",
         [](const QTemporaryDir& r) {
             return QStringList{Blocked(r, "prog"), r.path() + "/user/"};
         },
         1},
        {"program folder read-only",
         [](const QTemporaryDir& r) {
             QDir().mkpath(r.path() + "/prog");
             ::chmod(QFile::encodeName(r.path() + "/prog").constData(), 0555);
             return QStringList{r.path() + "/prog/", r.path() + "/user/"};
         },
         1},
        {"both blocked",
         [](const QTemporaryDir& r) {
             return QStringList{Blocked(r, "prog"), Blocked(r, "user")};
         },
         -1},
    };
    for (const auto& c : cases) {
        // The superuser writes through permission bits; only the other cases apply then.
        if (QString::fromUtf8(c.Name).endsWith("read-only") && ::geteuid() == 0)
            continue;
        QTemporaryDir root;
        const QStringList bases = c.Bases(root);
        shown.clear();
        // StartGlobalLogger returns true exactly when some base could hold Marlinsk/.
        EXPECT_EQ(StartGlobalLogger(bases), c.Chosen >= 0) << c.Name;
        if (c.Chosen < 0) {
            // Exactly one box is expected, of kind 1, with the log-path error text; the data
            // folder stays empty.
            EXPECT_EQ(shown, QStringList{QStringLiteral("1:日志路径错误，日志类对象不能被创建")}) << c.Name;
            EXPECT_EQ(GlobalLogger(), nullptr);
            EXPECT_TRUE(DataFolder().isEmpty());
        } else {
            EXPECT_TRUE(shown.isEmpty()) << c.Name;
            const QString folder = bases[c.Chosen] + "Marlinsk/";
            EXPECT_EQ(DataFolder(), folder);
            ASSERT_NE(GlobalLogger(), nullptr);
            EXPECT_EQ(GlobalLogger()->LogDir(), folder + "Log/");
            // Level 0 is written as "[Information]" and each line ends with CRLF.
            GlobalLogger()->Log("line", 0);
            const QString log = QString::fromUtf8(ReadAll(folder + "Log/" + logName));
            EXPECT_TRUE(log.endsWith("[Information] line\r\n")) << c.Name;
            // A move to the user's folder is noted, naming both places.
            EXPECT_EQ(log.contains(QStringLiteral("[Warning] ") + bases[0] +
                                   QStringLiteral("Marlinsk/不可写，安装包和日志改存到") + folder),
                      c.Chosen > 0)
                << c.Name << ": " << log.toStdString();
        }
        ::chmod(QFile::encodeName(root.path() + "/prog").constData(), 0755);
        // Clears the logger and the data folder so the next case starts with neither.
        DoneGlobalLogger();
    }
    // An empty handler ends the interception of dialogs.
    WendlowPlatform::SetModalHandler({});

    // By default the program's folder comes first, the user's data folder second.
    const QStringList bases = DataFolderBases();
    ASSERT_EQ(bases.size(), 2);
    EXPECT_EQ(bases[0], WendlowPlatform::ProgramDir());
    // The user's base ends with a slash, like the program's base, so "Marlinsk/" can be appended
    // to either.
    EXPECT_TRUE(bases[1].endsWith("/")) << bases[1].toStdString();
}

} // namespace
