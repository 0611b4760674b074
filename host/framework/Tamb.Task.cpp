#include "Tamb.Task.h"

#include "Tamb.Log.h"
#include "Tamb.UI.Guard.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <atomic>

namespace {
std::atomic<qint64> gTicket{0};
// Tasks handed to the pool and not yet done with (run, or dropped unrun).
std::atomic<int> gPending{0};
std::atomic<int> gActive{0};
std::atomic<int> gDropped{0};
std::atomic<bool> gStopping{false};
// Held while a task is handed to the pool, so that no task starts after
// Shutdown has looked at the pool.
QMutex gSubmitLock;

QThreadPool& Pool() {
    // Never destroyed, and its few threads never end: once the tasks are
    // done they wait on the pool for good, touching nothing while the
    // program's globals are torn down (a thread ending then would run its
    // libraries' thread clean-ups against globals already gone).
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

class TTaskRunnable final : public QRunnable {
public:
    TTaskRunnable(std::shared_ptr<ITask> task, QVariantList args) : FTask(std::move(task)), FArgs(std::move(args)) {
        setAutoDelete(true);
    }
    ~TTaskRunnable() override {
        if (FTask)
            ++gDropped; // cleared from the queue before it could run
        FTask.reset();
        FArgs.clear();
        --gPending; // last: nothing of the task is touched after this
    }
    void run() override {
        ++gActive;
        // Errors the task does not handle itself end here: logged and shown,
        // never allowed to take the pool thread down. While quitting nobody
        // is there to read a dialog.
        try {
            FTask->Execute(FArgs);
        } catch (...) {
            if (gStopping)
                TLoggerUtils::Error(
                    QStringLiteral("后台任务出错:") + TUIGuard::LogText(std::current_exception()), false);
            else
                TUIGuard::Report(QStringLiteral("后台任务"), std::current_exception());
        }
        FTask.reset();
        --gActive;
    }

private:
    std::shared_ptr<ITask> FTask;
    QVariantList FArgs;
};

bool OnUiThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Waits until every task handed to the pool is done with, delivering the
// calling thread's posted events in between (a task may be waiting on them).
bool WaitForPool(QDeadlineTimer deadline, QEventLoop::ProcessEventsFlags flags) {
    const bool uiThread = OnUiThread();
    while (gPending.load() > 0) {
        if (deadline.hasExpired())
            return false;
        if (uiThread)
            QCoreApplication::processEvents(flags, 5);
        QThread::msleep(uiThread ? 1 : 5);
    }
    return true;
}
} // namespace

QString TTaskExecutor::Execute(std::shared_ptr<ITask> ATask, const QVariantList& AArgs) {
    if (!ATask)
        throw ETambException(QStringLiteral("任务为空"));
    QMutexLocker l(&gSubmitLock);
    if (gStopping)
        throw ETambException(QStringLiteral("客户端正在退出，不再执行新的任务"));
    const qint64 n = ++gTicket;
    ++gPending;
    Pool().start(new TTaskRunnable(std::move(ATask), AArgs));
    return QStringLiteral("task:%1").arg(n);
}

bool TTaskExecutor::WaitForIdle(int timeoutMs) {
    return WaitForPool(QDeadlineTimer(timeoutMs), QEventLoop::AllEvents);
}

bool TTaskExecutor::Shutdown(int ATimeoutMs) {
    {
        QMutexLocker l(&gSubmitLock);
        gStopping = true;
        Pool().clear();
    }
    if (const int dropped = gDropped.exchange(0))
        TLoggerUtils::Error(QStringLiteral("客户端退出，%1个尚未开始的后台任务不再执行").arg(dropped), false);
    if (WaitForPool(QDeadlineTimer(ATimeoutMs), QEventLoop::ExcludeUserInputEvents))
        return true;
    TLoggerUtils::Error(QStringLiteral("客户端退出时仍有%1个后台任务未结束").arg(gActive.load()), false);
    return false;
}

bool TTaskExecutor::StopRequested() {
    return gStopping.load(std::memory_order_relaxed);
}

int TTaskExecutor::MaxThreads() { return Pool().maxThreadCount(); }

int TTaskExecutor::ActiveCount() {
    return gActive.load();
}

qint64 TTaskExecutor::SubmittedCount() { return gTicket.load(); }
