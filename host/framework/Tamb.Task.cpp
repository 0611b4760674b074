#include "Tamb.Task.h"

#include "Tamb.Log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <atomic>

namespace {
std::atomic<qint64> gTicket{0};

QThreadPool& Pool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

class TTaskRunnable final : public QRunnable {
public:
    TTaskRunnable(std::shared_ptr<ITask> task, QVariantList args) : FTask(std::move(task)), FArgs(std::move(args)) {
        setAutoDelete(true);
    }
    void run() override {
        // Errors the task does not handle itself end here: logged, never
        // allowed to take the pool thread down.
        try {
            FTask->Execute(FArgs);
        } catch (const std::exception& e) {
            TLoggerUtils::Error(QStringLiteral("任务执行失败:") + QString::fromUtf8(e.what()), false);
        } catch (...) {
            TLoggerUtils::Error(QStringLiteral("任务执行失败:未知错误"), false);
        }
        FTask.reset();
    }

private:
    std::shared_ptr<ITask> FTask;
    QVariantList FArgs;
};
} // namespace

QString TTaskExecutor::Execute(std::shared_ptr<ITask> ATask, const QVariantList& AArgs) {
    if (!ATask)
        throw ETambException(QStringLiteral("任务为空"));
    const qint64 n = ++gTicket;
    Pool().start(new TTaskRunnable(std::move(ATask), AArgs));
    return QStringLiteral("task:%1").arg(n);
}

bool TTaskExecutor::WaitForIdle(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    const bool uiThread =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    while (!deadline.hasExpired()) {
        if (Pool().waitForDone(uiThread ? 5 : 50))
            return true;
        if (uiThread)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return Pool().activeThreadCount() == 0;
}

int TTaskExecutor::MaxThreads() { return Pool().maxThreadCount(); }

qint64 TTaskExecutor::SubmittedCount() { return gTicket.load(); }
