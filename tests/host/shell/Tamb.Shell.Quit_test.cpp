// Quitting the client while background tasks run. Quitting is once per
// process: the test that returns from Quit runs last (suites named
// ...DeathTest run first, each in a child process of its own).
#include "RecordingView.h"
#include "ServiceTestSupport.h"
#include "Tamb.NativeAction.h"
#include "Tamb.Shell.Application.h"
#include "Tamb.Shell.ModuleLoader.h"
#include "Tamb.Task.h"
#include "TestSupport.h"

#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {
// Work that ignores every request to stop.
class TStubbornTask : public ITask {
public:
    explicit TStubbornTask(QSemaphore* started) : FStarted(started) {}
    void Execute(const QVariantList&) override {
        FStarted->release();
        QSemaphore never;
        never.acquire();
    }

private:
    QSemaphore* FStarted;
};
} // namespace

TEST(ShellQuitDeathTest, ATaskThatDoesNotGiveUpIsLeftBehindAndTheClientEndsAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QSemaphore started;
            TTaskExecutor::Execute(std::make_shared<TStubbornTask>(&started));
            started.acquire();
            TambShell::Quit(7, 200);
            std::exit(0); // Quit returned: wrong
        },
        ::testing::ExitedWithCode(7), "");
}

// A tax platform that takes the request and never answers.
class ShellQuit : public ServiceTest {
protected:
    // The module is loaded as the client loads it.
    static void SetUpTestSuite() {
        QString error;
        ASSERT_NE(TambShell::LoadModuleLibrary(TambShell::ModuleLibraryPath(), error), nullptr) << error.toStdString();
    }
    void SetUp() override {
        ServiceTest::SetUp();
        ASSERT_TRUE(FServer.listen(QHostAddress::LocalHost));
        QObject::connect(&FServer, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = FServer.nextPendingConnection())
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] { FReceived += s->readAll(); });
        });
        qputenv("OVRA_TAX_GATEWAY", QStringLiteral("http://127.0.0.1:%1").arg(FServer.serverPort()).toUtf8());
    }
    void TearDown() override {
        qunsetenv("OVRA_TAX_GATEWAY");
        ServiceTest::TearDown();
    }

    QTcpServer FServer;
    QByteArray FReceived;
};

TEST_F(ShellQuit, QuittingDuringASyncCutsItsRequestShortAndWaitsForIt) {
    TRecordingView page;
    const int stored = Count(QStringLiteral("SELECT COUNT(*) FROM t_notices"));
    TNativeActionRegistry::Invoke(QStringLiteral("comm"), QStringLiteral("SyncNotices"), {page.Handle()});
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return FReceived.contains("\r\n\r\n"); }, 30000));
    ASSERT_EQ(TTaskExecutor::ActiveCount(), 1);

    // The platform would keep the request for a minute; quitting does not
    // wait for it. (Were the task left running, Quit would end the process
    // with this code instead of returning it.)
    EXPECT_EQ(TambShell::Quit(3), 3);
    EXPECT_EQ(TTaskExecutor::ActiveCount(), 0);
    const QStringList calls = page.Settle();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls[0].startsWith(QStringLiteral("complete(刷新通知公告信息失败，"))) << calls[0].toStdString();
    EXPECT_TRUE(calls[0].contains(QStringLiteral("请求已取消"))) << calls[0].toStdString();
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM t_notices")), stored);

    // No more work is taken; the process then ends with its globals torn
    // down behind no running task.
    EXPECT_THROW(TTaskExecutor::Execute(std::make_shared<TStubbornTask>(nullptr)), ETambException);
}
