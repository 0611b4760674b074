/*
 * Drives the main download window end to end against a local test HTTP server that serves the
 * installer at a fixed path, with the download URL passed through the WENDLOW_URL environment
 * variable. The fixture swaps the platform's modal dialogs, process termination and shell-open for
 * recorders: message boxes and the failure dialog are answered from queues, termination only
 * increments a counter, and opened targets are collected. SetUp builds a fresh window after the
 * hooks and the variable are in place, then points its save folder at a per-test temporary
 * directory. The logger is set up once per suite, and TearDown undoes the hooks, the variable and
 * the HTTP client settings.
 */
#include "f_GlobalVar.h"
#include "f_Info.h"
#include "f_Main.h"
#include "f_MsgDlgBox.h"
#include "f_Platform.h"
#include "f_Skin.h"

#include "TestHttpServer.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>

namespace {

// kName is the last segment of kPath, and the tests expect the installer to be saved under that
// name in the save folder.
const std::string kPath = "/uploads/ln/个税客户端安装包.exe";
const QString kName = QStringLiteral("个税客户端安装包.exe");

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class MainFlowTest : public ::testing::Test {
protected:
    // The logger is initialised once for the whole suite; LogDir lives until the suite ends, so
    // FailureDialogChoices can read what earlier steps wrote.
    static void SetUpTestSuite() {
        LogDir = new QTemporaryDir;
        InitGlobalLogger(LogDir->path() + "/");
    }
    static void TearDownTestSuite() {
        delete LogDir;
        LogDir = nullptr;
    }

    void SetUp() override {
        Messages.clear();
        Server.ClearRequests();
        // Fills the 700000-byte body with bytes that vary with position, so a truncated, shifted
        // or doubled copy never compares equal to Whole().
        Content = std::make_shared<std::string>(700000, '\0');
        for (size_t i = 0; i < Content->size(); ++i)
            (*Content)[i] = static_cast<char>((i * 131) >> 3);
        // Every test starts with the installer served with status 200; individual tests
        // re-register the path with another status or behaviour.
        ServeInstaller(200);
        qputenv("WENDLOW_URL", (Server.BaseUrl() + kPath).c_str());
        // Hooks are installed before the window is created, so everything the window does from
        // construction on goes through the recorders.
        WendlowPlatform::SetModalHandler([this](QDialog& d) { OnDialog(d); });
        WendlowPlatform::SetTerminate([this] { ++Terminated; });
        WendlowPlatform::SetShellOpen([this](const QString& t) {
            Opened << t;
            return ShellResult;
        });
        Form = std::make_unique<Tfrm_Main>();
        Form->show();
        // Set after construction, replacing whatever folder the window chose, so downloads land in
        // Dir.
        Form->SaveDir = Dir.path() + "/";
    }

    void TearDown() override {
        // Lets go of any response the server is still holding before the window is destroyed.
        Server.ReleaseStall();
        Form.reset();
        // Undoes the time-out and retry count that
        // WindowPaintsAndClosesWhileTheServerKeepsItWaiting changes on the shared client.
        GetHttpClient()->ResetDefaults();
        WendlowPlatform::SetModalHandler({});
        WendlowPlatform::SetTerminate({});
        WendlowPlatform::SetShellOpen({});
        WendlowPlatform::SetConnectedStateProbe({});
        qunsetenv("WENDLOW_URL");
    }

    void ServeInstaller(int status) {
        TServedFile f;
        f.Content = Content;
        f.Status = status;
        Server.Serve(kPath, f);
    }

    // Message boxes are answered from MessageAnswers (left button when empty);
    // the failure dialog from InfoChoices.
    void OnDialog(QDialog& d) {
        // Each message box is recorded as "kind:title:text", the form the tests compare against.
        if (auto* box = dynamic_cast<Tfrm_MsgDlg*>(&d)) {
            Messages << QString::number(box->Kind) + ":" + box->windowTitle() + ":" +
                            box->labMessage->text().trimmed();
            // Answer 1 presses the left button and any other value the right; an empty queue means
            // the left button.
            const int answer = MessageAnswers.empty() ? 1 : MessageAnswers.front();
            if (!MessageAnswers.empty())
                MessageAnswers.pop_front();
            (answer == 1 ? box->sBtnLeft : box->sBtnRight)->click();
        } else if (auto* info = dynamic_cast<Tfrm_Info*>(&d)) {
            ++InfoShown;
            EXPECT_EQ(info->labText->text(),
                      QStringLiteral("在线下载异常，您可以选择重新下载或直接下载安装包安装"));
            // Runs before the button is pressed, so a test can change what the server returns for
            // a download the choice starts.
            if (BeforeInfoChoice)
                BeforeInfoChoice();
            const int choice = InfoChoices.empty() ? 0 : InfoChoices.front();
            if (!InfoChoices.empty())
                InfoChoices.pop_front();
            (choice == 2 ? info->btnReLoad : choice == 1 ? info->btnUseIE : info->btnClose)->click();
        }
    }

    QString SaveFile() const { return Dir.path() + "/" + kName; }
    QByteArray Whole() const { return QByteArray::fromStdString(*Content); }

    static QTemporaryDir* LogDir;
    TTestHttpServer Server;
    QTemporaryDir Dir;
    std::shared_ptr<std::string> Content;
    std::unique_ptr<Tfrm_Main> Form;
    QStringList Messages;
    std::deque<int> MessageAnswers;
    std::deque<int> InfoChoices;
    std::function<void()> BeforeInfoChoice;
    int InfoShown = 0;
    int Terminated = 0;
    QStringList Opened;
    // What the fake shell-open reports back to the window; false makes it behave as if the file
    // could not be opened.
    bool ShellResult = true;
};

QTemporaryDir* MainFlowTest::LogDir = nullptr;

TEST_F(MainFlowTest, EitherLineDownloadsTheInstallerAndOffersToInstallIt) {
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Marlinsk（辽宁）_在线安装包"));
    EXPECT_TRUE(Form->rdbDX->isChecked());
    EXPECT_EQ(Form->PC->currentWidget(), Form->TS1);
    // Both line choices must fetch the same URL once each and end on the finished page with the
    // full file.
    for (QRadioButton* line : {Form->rdbDX, Form->RdbLT}) {
        QFile::remove(SaveFile());
        // State is reset and the install button hidden, so the second pass proves they are set
        // again by its own download.
        Form->ResetState();
        Form->btnInstall->hide();
        line->setChecked(true);
        Form->btnDownloadNow->click();
        EXPECT_TRUE(Messages.isEmpty()) << Messages.join("\n").toStdString();
        EXPECT_TRUE(Form->Finished);
        EXPECT_TRUE(Form->btnInstall->isVisibleTo(Form.get()));
        EXPECT_EQ(Form->PC->currentWidget(), Form->TS3);
        EXPECT_EQ(Form->SaveFile, SaveFile());
        EXPECT_EQ(ReadAll(SaveFile()), Whole());
        EXPECT_EQ(Form->labProcess->text(), QStringLiteral("正在下载(100%)"));
        // At 100% the inner bar must fill the outer one exactly.
        EXPECT_EQ(Form->imgProcessInner->width(), Form->imgProcessOuter->width());
        EXPECT_EQ(Server.Count("GET", kPath), 1);
        Server.ClearRequests();
    }

    // A failed open shows a kind-0 notice and does not terminate; the later successful open
    // terminates once, and Opened lists both attempts.
    ShellResult = false;
    Form->btnInstall->click();
    EXPECT_EQ(Messages, QStringList{QStringLiteral("0:提示信息:无法自动打开下载的文件。")});
    EXPECT_EQ(Terminated, 0);
    ShellResult = true;
    Form->btnInstall->click();
    EXPECT_EQ(Opened, (QStringList{SaveFile(), SaveFile()}));
    EXPECT_EQ(Terminated, 1);
}

TEST_F(MainFlowTest, FailureDialogChoices) {
    // Same name scheme as the logger's day file, in the suite's log folder.
    const QString log = LogDir->path() + "/" + WendlowPlatform::ProgramBaseName() + "_" +
                        QDate::currentDate().toString("yyyyMMdd") + ".log";
    for (int choice : {0, 1, 2}) {
        // Re-registered with 404 on every pass, so each first attempt fails and the failure dialog
        // appears.
        ServeInstaller(404);
        QFile::remove(SaveFile());
        Form->ResetState();
        Form->PC->setCurrentWidget(Form->TS1);
        Opened.clear();
        Terminated = 0;
        InfoShown = 0;
        InfoChoices = {choice};
        // Choosing to download again: the server has recovered by then.
        BeforeInfoChoice = [&] {
            if (choice == 2)
                ServeInstaller(200);
        };
        // Only log text written after this size is searched, so a line from an earlier pass cannot
        // satisfy the check.
        const qint64 logBefore = QFileInfo(log).size();
        Form->btnDownloadNow->click();
        EXPECT_EQ(InfoShown, 1) << choice;
        EXPECT_TRUE(ReadAll(log).mid(logBefore).contains("[Information] 下载失败dsFail。\r\n")) << choice;
        switch (choice) {
        case 0:
            // Closing the dialog returns to the first page with Failed cleared and no termination.
            EXPECT_EQ(Form->PC->currentWidget(), Form->TS1);
            EXPECT_FALSE(Form->Failed);
            EXPECT_EQ(Terminated, 0);
            break;
        case 1:
            // Using the browser opens the installer URL and ends the program.
            EXPECT_EQ(Opened, QStringList{InstallerUrl()});
            EXPECT_EQ(Terminated, 1);
            break;
        case 2:
            // Downloading again succeeds because BeforeInfoChoice switched the server to 200
            // before the button was pressed.
            EXPECT_TRUE(Form->Finished);
            EXPECT_TRUE(Form->btnInstall->isVisibleTo(Form.get()));
            EXPECT_EQ(ReadAll(SaveFile()), Whole());
            EXPECT_EQ(Terminated, 0);
            break;
        }
    }
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join("\n").toStdString();
}

TEST_F(MainFlowTest, ExistingInstallerIsOnlyReplacedWhenConfirmed) {
    QFile old(SaveFile());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old installer");
    old.close();
    const QString question =
        QStringLiteral("3:确认信息:") + SaveFile() + QStringLiteral("已存在，需要重新下载吗？");

    // Answer 3 presses the right button and declines the replacement: the old file stays and no
    // request reaches the server.
    MessageAnswers = {3};
    Form->btnDownloadNow->click();
    EXPECT_EQ(Messages, QStringList{question});
    EXPECT_EQ(ReadAll(SaveFile()), "old installer");
    EXPECT_EQ(Form->PC->currentWidget(), Form->TS1);
    EXPECT_TRUE(Server.Requests().empty());

    Messages.clear();
    // The left button confirms, and the old content is replaced by the full download.
    MessageAnswers = {1};
    Form->btnDownloadNow->click();
    EXPECT_EQ(Messages, QStringList{question});
    EXPECT_EQ(ReadAll(SaveFile()), Whole());
    EXPECT_TRUE(Form->Finished);
}

TEST_F(MainFlowTest, ClosingDuringTheTransferAsksFirst) {
    const QString question =
        QStringLiteral("3:确认信息:当前下载还没有完成，如果关闭软件，需要重新下载，确定关闭软件吗？");
    // A slow body, so that a close can come while bytes arrive.
    TServedFile slow;
    slow.Content = Content;
    slow.TrickleMs = 20;
    slow.TrickleChunk = 16384;
    Server.Serve(kPath, slow);
    const struct {
        // Cases: close pressed before any body byte, pressed mid-body and confirmed, pressed
        // mid-body and declined.
        bool DuringBody; // else pressed before the transfer begins
        int Answer;
    } cases[] = {{false, 1}, {true, 1}, {true, 3}};
    for (const auto& c : cases) {
        QFile::remove(SaveFile());
        QFile::remove(SaveFile() + ".tmp");
        Form->ResetState();
        Form->btnInstall->hide();
        Form->PC->setCurrentWidget(Form->TS1);
        Messages.clear();
        Terminated = 0;
        MessageAnswers = {c.Answer};
        bool pressed = false;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            // The ".tmp" file appearing marks that body bytes have started to arrive; pressed
            // keeps the close to one press per case.
            if (!pressed && QFileInfo::exists(SaveFile() + ".tmp")) {
                pressed = true;
                Form->btnCloseClick();
            }
        });
        if (c.DuringBody)
            watcher.start(10);
        else // the press waits in the queue and is handled from inside the transfer
            QMetaObject::invokeMethod(Form.get(), "btnCloseClick", Qt::QueuedConnection);
        Form->btnDownloadNow->click();
        watcher.stop();
        EXPECT_EQ(Messages, QStringList{question}) << c.DuringBody << c.Answer;
        if (c.Answer == 1) {
            EXPECT_EQ(Terminated, 1);
            EXPECT_FALSE(QFileInfo::exists(SaveFile()));
            // What had arrived stays for the next start.
            EXPECT_EQ(QFileInfo::exists(SaveFile() + ".tmp"), c.DuringBody);
        } else {
            // The second button downloads again, to the end this time.
            EXPECT_EQ(Terminated, 0);
            EXPECT_TRUE(Form->Finished);
            EXPECT_EQ(ReadAll(SaveFile()), Whole());
        }
    }
}

// Counts the paint events a widget receives.
struct TPaintCounter : QObject {
    int Paints = 0;
    // Returning false lets the paint event reach the widget as usual; the filter only counts.
    bool eventFilter(QObject*, QEvent* AEvent) override {
        if (AEvent->type() == QEvent::Paint)
            ++Paints;
        return false;
    }
};

TEST_F(MainFlowTest, WindowPaintsAndClosesWhileTheServerKeepsItWaiting) {
    const QString question =
        QStringLiteral("3:确认信息:当前下载还没有完成，如果关闭软件，需要重新下载，确定关闭软件吗？");
    // Without the window's own pumping this would run into the time-out and the failure dialog.
    GetHttpClient()->SetTimeOut(5000);
    GetHttpClient()->SetRetryCount(1);
    const struct {
        const char* Name;
        bool NoAnswer;
        int StallAfter;
    } cases[] = {{"no answer", true, -1}, {"stall mid-body", false, 300000}};
    for (const auto& c : cases) {
        TServedFile f;
        f.Content = Content;
        f.NoAnswer = c.NoAnswer;
        f.StallAfter = c.StallAfter;
        Server.Serve(kPath, f);
        QFile::remove(SaveFile() + ".tmp");
        Form->ResetState();
        Form->PC->setCurrentWidget(Form->TS1);
        Messages.clear();
        Terminated = 0;
        InfoShown = 0;
        MessageAnswers = {1};

        // Once the server holds the connection: ask for a repaint, and press
        // close when the repaint has happened.
        TPaintCounter counter;
        Form->labProcess->installEventFilter(&counter);
        int paintsAtHold = -1;
        bool painted = false;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            // Nothing happens until the server is holding the connection, and nothing more once
            // the close has been pressed.
            if (Server.Holding() == 0 || painted)
                return;
            // The first tick while held records the paint count and asks for a repaint; a later
            // tick that sees a higher count shows the window kept painting while waiting, and then
            // presses close.
            if (paintsAtHold < 0) {
                paintsAtHold = counter.Paints;
                Form->labProcess->update();
            } else if (counter.Paints > paintsAtHold) {
                painted = true;
                Form->btnCloseClick();
            }
        });
        watcher.start(10);
        Form->btnDownloadNow->click();
        watcher.stop();
        Form->labProcess->removeEventFilter(&counter);
        // Lets the held connection go, so the next case starts with the server free.
        Server.ReleaseStall();

        EXPECT_TRUE(painted) << c.Name;
        // No failure dialog means the close ended the transfer before the 5000 ms time-out could
        // run out.
        EXPECT_EQ(InfoShown, 0) << c.Name;
        EXPECT_EQ(Messages, QStringList{question}) << c.Name;
        EXPECT_EQ(Terminated, 1) << c.Name;
        // The client must not be left waiting once the window has closed.
        EXPECT_FALSE(GetHttpClient()->GetOnWait()) << c.Name;
    }
}

TEST_F(MainFlowTest, StartChecksStopWithTheirMessage) {
    struct TCase {
        std::function<void()> Arrange;
        QString Message;
    };
    // Server is not rebuilt by TearDown and SetUp, so this base URL stays valid for every case.
    const std::string base = Server.BaseUrl();
    const TCase cases[] = {
        {[&] { Form->SaveDir.clear(); }, QStringLiteral("请选择保存路径。")},
        {[&] {
             // An auto-exclusive radio button that is checked ignores setChecked(false), so
             // exclusivity is switched off first to leave neither line chosen.
             for (QRadioButton* r : {Form->rdbDX, Form->RdbLT}) {
                 r->setAutoExclusive(false);
                 r->setChecked(false);
             }
         },
         QStringLiteral("找不到下载文件。")},
        {[] { qputenv("WENDLOW_URL", "no url at all"); }, QStringLiteral("解析URL失败！")},
        {[&] { qputenv("WENDLOW_URL", (base + "/uploads/ln/").c_str()); },
         QStringLiteral("不存在下载文件！")},
        {[] {
             // The probe reports success but with zero flags, which the window is expected to
             // treat as no network.
             WendlowPlatform::SetConnectedStateProbe([](const QString&, quint32& f) {
                 f = 0;
                 return true;
             });
         },
         QStringLiteral("网络异常，请检查网络后重试！")},
    };
    for (const auto& c : cases) {
        // Running TearDown and SetUp gives each case a fresh window, hooks and URL within this one
        // test.
        TearDown();
        SetUp();
        c.Arrange();
        Form->btnDownloadNow->click();
        EXPECT_EQ(Messages, QStringList{QStringLiteral("0:提示信息:") + c.Message});
        EXPECT_EQ(Form->PC->currentWidget(), Form->TS1);
        // Each check must stop the start before any request reaches the server.
        EXPECT_TRUE(Server.Requests().empty());
    }
}

TEST_F(MainFlowTest, ProgressLineAndCloseButton) {
    EXPECT_EQ(Form->labProcess->text(), QStringLiteral("正在下载(0%)"));
    const struct {
        qint64 Position, Total;
        const char* Text;
        int Width;
    } cases[] = {
        {42, 100, "正在下载(42%)", 551 * 42 / 100},
        {1, 3, "正在下载(33%)", 551 * 33 / 100},
        {2, 3, "正在下载(67%)", 551 * 67 / 100},
        {5, 0, "正在下载(167%)", 551}, // a zero total is not taken; the bar stops at its end
    };
    for (const auto& c : cases) {
        Form->SetTotal(c.Total);
        Form->SetPosition(c.Position);
        EXPECT_EQ(Form->labProcess->text(), QString::fromUtf8(c.Text));
        EXPECT_EQ(Form->imgProcessInner->width(), c.Width) << c.Text;
    }
    // Confirms the zero total in the last case left the earlier total of 3 in place.
    EXPECT_EQ(Form->Total(), 3);

    // Without a length the line shows what has arrived.
    THttpDownloadInfo info;
    info.Kind = dsProgress;
    info.Position = 1572864;
    info.Total = 0;
    bool cancel = false;
    Form->DownloadProgress(info, cancel);
    // With no total, the position is shown as megabytes: 1572864 / 1048576 = 1.50MB, and the bar
    // stays empty.
    EXPECT_EQ(Form->labProcess->text(), QStringLiteral("正在下载(1.50MB)"));
    EXPECT_EQ(Form->imgProcessInner->width(), 0);

    Form->PC->setCurrentWidget(Form->TS3);
    // On the finished page, close only sets CloseRequested; the next progress report then sets
    // cancel.
    Form->btnCloseClick();
    EXPECT_TRUE(Form->CloseRequested);
    EXPECT_EQ(Terminated, 0);
    Form->DownloadProgress(info, cancel);
    EXPECT_TRUE(cancel);
    // With Failed set, close terminates at once.
    Form->Failed = true;
    Form->btnCloseClick();
    EXPECT_EQ(Terminated, 1);
    Form->ResetState();
    Form->PC->setCurrentWidget(Form->TS1);
    // After a reset, close on the first page also terminates at once.
    Form->btnCloseClick();
    EXPECT_EQ(Terminated, 2);
}

TEST_F(MainFlowTest, CustomFolderPage) {
    // The custom-folder link starts hidden, yet clicking it still opens the folder page, filled
    // with the current save folder.
    EXPECT_FALSE(Form->labCustom->isVisibleTo(Form.get()));
    Form->labCustomClick();
    EXPECT_EQ(Form->PC->currentWidget(), Form->TS2);
    EXPECT_EQ(Form->edtDir->text(), Form->SaveDir);

    QTemporaryDir other;
    QString askedTitle;
    // The picker returns the folder without a trailing slash; the window is expected to add one to
    // both the field and SaveDir.
    WendlowPlatform::SetFolderPicker([&](const QString& title, const QString&) {
        askedTitle = title;
        return other.path();
    });
    Form->btnDirClick();
    WendlowPlatform::SetFolderPicker({});
    EXPECT_EQ(askedTitle, QStringLiteral("请选择目录"));
    EXPECT_EQ(Form->edtDir->text(), other.path() + "/");
    EXPECT_EQ(Form->SaveDir, other.path() + "/");

    // Downloading from the folder page writes the installer into the picked folder.
    Form->btnDownload->click();
    EXPECT_TRUE(Form->Finished);
    EXPECT_EQ(ReadAll(other.path() + "/" + kName), Whole());

    Form->PC->setCurrentWidget(Form->TS2);
    Form->labBackClick();
    EXPECT_EQ(Form->PC->currentWidget(), Form->TS1);
}

} // namespace
