// The action contract end to end without a browser: actions are called the
// way the bridge calls them, tasks run on the real executor and "complete"
// reaches a recording view on the user-interface thread.
#include "TambApp.Frame.Contract.h"

#include "Tamb.Container.h"
#include "Tamb.Log.h"
#include "Tamb.NativeAction.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {
// A service whose outcome each test chooses.
class ITestNoticeService {
    // The interface that TTestNoticeService implements; tasks look it up through ServiceLocator,
    // so each test controls their outcome only through gOutcome and gMessage.
    TAMB_INTERFACE(ITestNoticeService)
public:
    virtual ~ITestNoticeService() = default;
    virtual void SyncNotices() = 0;
};

// Picks what the next SyncNotices call does: return normally, throw ETambException, throw through
// ThrowBizException, or throw a std::runtime_error. SetUp puts it back to Ok before each test.
enum class EOutcome { Ok, Common, Biz, Other };
// Atomic because the test thread writes it and an executor worker reads it inside the task.
std::atomic<EOutcome> gOutcome{EOutcome::Ok};
// Message for the Common and Biz outcomes. It is set before a task is submitted and reset in
// SetUp.
QString gMessage;

// Registered in SetUpTestSuite as the ITestNoticeService implementation, so every task built by
// TTestCommActions::Submit ends up here.
class TTestNoticeService : public ITestNoticeService {
public:
    void SyncNotices() override {
        switch (gOutcome.load()) {
        case EOutcome::Ok:
            return;
        case EOutcome::Common:
            throw ETambException(gMessage);
        case EOutcome::Biz:
            ThrowBizException(gMessage);
        case EOutcome::Other:
            throw std::runtime_error("not a common exception");
        }
    }
};

// Last id passed to OpenNotice. It lets the synchronous test see that a void action really ran.
QString gOpened;
} // namespace

// Action set shaped like the module's: synchronous answers, asynchronous
// actions that submit a task, one with a check that can fail fast.
class TTestCommActions : public QObject {
    Q_OBJECT
public:
    // Invokable so an instance can be built from staticMetaObject alone, which is all that
    // RegisterNativeAction receives.
    Q_INVOKABLE TTestCommActions() = default;

    // Builds a compact JSON array of ALimitRows strings numbered from 1. For example, 2 gives
    // ["公告1","公告2"]. A count of zero or less gives no rows, and then the kEmptyArray text is
    // returned in place of the serialised array.
    Q_INVOKABLE QString GetNotices(int ALimitRows) {
        QJsonArray rows;
        for (int i = 1; i <= ALimitRows; ++i)
            rows.append(QStringLiteral("公告%1").arg(i));
        return rows.isEmpty() ? TambFrame::kEmptyArray : QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact));
    }
    Q_INVOKABLE bool IsHallVersion() { return true; }
    Q_INVOKABLE void OpenNotice(const QString& AId) { gOpened = AId; }
    Q_INVOKABLE QVariant Echo(const QVariant& AValue) { return AValue; }
    Q_INVOKABLE QString ReadFails() { ThrowBizException(QStringLiteral("本地数据读取失败")); }

    // Returns what TambFrame::Submit returns. PrefixWrap around kSyncNoticesFailed shapes the
    // failure text, so a common exception with message m completes as that prefix joined to m.
    Q_INVOKABLE QVariant SyncNotices(int ALoadingBoxHandle) {
        return Submit(ALoadingBoxHandle, PrefixWrap(TambFrame::kSyncNoticesFailed));
    }
    Q_INVOKABLE QVariant AcceptIAskQuestionAnswer(int AViewHandle, const QString&) {
        return Submit(AViewHandle, &TambFrame::AcceptAnswerFailed);
    }
    // An empty nickname fails before any task exists. CheckFailed answers the view at once, and
    // its result becomes the action's answer, which the fail-fast test expects to be an invalid
    // QVariant.
    Q_INVOKABLE QVariant AnswerIAskQuestion(int AViewHandle, const QString& ANickName) {
        if (ANickName.isEmpty())
            return TambFrame::CheckFailed(AViewHandle, QStringLiteral("未设置昵称,回答问题失败"));
        return Submit(AViewHandle, &TambFrame::AnswerQuestionFailed);
    }

private:
    // Each asynchronous action builds a task that calls the notice service on the executor. wrap
    // turns a common exception's message into the text that "complete" sends to the given view
    // handle.
    static QVariant Submit(int handle, TFunctionViewTask::Wrapper wrap) {
        auto task = std::make_shared<TFunctionViewTask>(
            handle, [] { ServiceLocator::GetService<ITestNoticeService>()->SyncNotices(); }, std::move(wrap));
        return TambFrame::Submit(task);
    }
};

namespace {
// One call a view received, together with the thread it arrived on, so tests can check delivery on
// the user-interface thread.
struct TCall {
    QString Method;
    QVariantList Args;
    QThread* Thread;
};

// A view that records what the page would have received.
class TRecordingView {
public:
    // FContext owns the registration, and destroying a context closes its view. The mutex guards
    // FCalls because the callback and Calls() may run on different threads.
    TRecordingView() {
        FHandle = TSciterUtils::RegisterView(&FContext, [this](const QString& m, const QVariantList& a) {
            QMutexLocker l(&FLock);
            FCalls.append({m, a, QThread::currentThread()});
        });
    }
    int Handle() const { return FHandle; }
    QList<TCall> Calls() {
        QMutexLocker l(&FLock);
        return FCalls;
    }
    // Lets every submitted task finish and every queued call arrive.
    QList<TCall> Settle() {
        // WaitForIdle comes first so every task has queued its "complete". processEvents and
        // sendPostedEvents then deliver those queued calls on this thread before the list is read.
        EXPECT_TRUE(TTaskExecutor::WaitForIdle());
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        return Calls();
    }

private:
    QObject FContext;
    int FHandle;
    QMutex FLock;
    QList<TCall> FCalls;
};

class ContractTest : public ::testing::Test {
protected:
    // Runs once for the suite, so the container knows the test service and the actions are
    // registered under "testcomm" before any Call.
    static void SetUpTestSuite() {
        TSpringUtils::GetContainer().RegisterType<TTestNoticeService>().Implements<ITestNoticeService>();
        RegisterNativeAction(QStringLiteral("testcomm"), TTestCommActions::staticMetaObject);
    }
    // Resets the shared outcome and message so a throwing test cannot leak into the next one.
    void SetUp() override {
        gOutcome = EOutcome::Ok;
        gMessage.clear();
    }
    // Invokes an action the way the bridge does: module name, method name and a list of QVariant
    // arguments.
    static QVariant Call(const QString& action, const QVariantList& args) {
        return TNativeActionRegistry::Invoke(QStringLiteral("testcomm"), action, args);
    }
};

TEST_F(ContractTest, SynchronousActionsAnswerAtOnceWithArgumentsConverted) {
    // Script numbers arrive as doubles, absent arguments as nothing.
    EXPECT_EQ(Call(QStringLiteral("GetNotices"), {2.0}), QVariant(QStringLiteral("[\"公告1\",\"公告2\"]")));
    // With no argument the row count yields no rows, so the empty-array text comes back.
    EXPECT_EQ(Call(QStringLiteral("GetNotices"), {}), QVariant(QStringLiteral("[]")));
    const QVariant hall = Call(QStringLiteral("IsHallVersion"), {});
    EXPECT_EQ(hall.metaType(), QMetaType::fromType<bool>());
    EXPECT_TRUE(hall.toBool());
    // An argument beyond the method's parameters is accepted, and a void method answers with an
    // invalid QVariant.
    EXPECT_FALSE(Call(QStringLiteral("OpenNotice"), {QStringLiteral("n-7"), 99}).isValid());
    EXPECT_EQ(gOpened, QStringLiteral("n-7"));
    EXPECT_EQ(Call(QStringLiteral("Echo"), {QVariant()}), QVariant());
    EXPECT_EQ(Call(QStringLiteral("Echo"), {QStringLiteral("类别")}), QVariant(QStringLiteral("类别")));
    // The invokable methods are listed in declaration order. The constructor and the private
    // Submit are not among them.
    EXPECT_EQ(TNativeActionRegistry::Actions(QStringLiteral("testcomm")),
              (QStringList{QStringLiteral("GetNotices"), QStringLiteral("IsHallVersion"), QStringLiteral("OpenNotice"),
                           QStringLiteral("Echo"), QStringLiteral("ReadFails"), QStringLiteral("SyncNotices"),
                           QStringLiteral("AcceptIAskQuestionAnswer"), QStringLiteral("AnswerIAskQuestion")}));
}

TEST_F(ContractTest, SynchronousFailuresReachTheCaller) {
    try {
        Call(QStringLiteral("ReadFails"), {});
        FAIL() << "no exception";
    } catch (const EBizException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("本地数据读取失败"));
    }
    // A string that cannot convert to the int parameter is reported as ETambException, not passed
    // on.
    EXPECT_THROW(Call(QStringLiteral("GetNotices"), {QStringLiteral("many")}), ETambException);
    EXPECT_THROW(Call(QStringLiteral("getNotices"), {}), ETambException); // names are exact
    EXPECT_THROW(TNativeActionRegistry::Invoke(QStringLiteral("nosuch"), QStringLiteral("GetNotices"), {}),
                 ETambException);
}

TEST_F(ContractTest, SucceedingTaskCompletesOnceWithEmptyText) {
    TRecordingView view;
    const qint64 before = TTaskExecutor::SubmittedCount();
    // The action answers at once with the executor's submission text, while the task may still be
    // running.
    const QVariant answer = Call(QStringLiteral("SyncNotices"), {view.Handle()});
    EXPECT_EQ(TTaskExecutor::SubmittedCount(), before + 1);
    // For example, if 41 tasks were submitted earlier, the answer is "task:42".
    EXPECT_EQ(answer.toString(), QStringLiteral("task:%1").arg(before + 1)); // the executor's text, unchanged

    const QList<TCall> calls = view.Settle();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].Method, QStringLiteral("complete"));
    // A succeeding task completes with exactly one argument, an empty string.
    EXPECT_EQ(calls[0].Args, QVariantList{QString()});
    EXPECT_EQ(calls[0].Thread, QCoreApplication::instance()->thread());
}

TEST_F(ContractTest, CommonExceptionInTaskBecomesTheCompleteText) {
    const QString m = QStringLiteral("远程服务不可用");
    struct TCase {
        const char* Action;
        EOutcome Outcome;
        QString Expected;
    } cases[] = {
        {"SyncNotices", EOutcome::Common, QStringLiteral("刷新通知公告信息失败，远程服务不可用")},
        {"SyncNotices", EOutcome::Biz, QStringLiteral("刷新通知公告信息失败，远程服务不可用")},
        {"AcceptIAskQuestionAnswer", EOutcome::Common, QStringLiteral("采纳答案失败,[远程服务不可用],请稍候再试")},
        {"AnswerIAskQuestion", EOutcome::Common, QStringLiteral("解答问题失败[ 远程服务不可用 ], 请稍候再试")},
    };
    // Each case uses a fresh view so only its own "complete" is counted. The nickname argument is
    // ignored by SyncNotices and lets AnswerIAskQuestion pass its check.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Action);
        gOutcome = c.Outcome;
        gMessage = m;
        TRecordingView view;
        Call(QString::fromLatin1(c.Action), {view.Handle(), QStringLiteral("小王")});
        const QList<TCall> calls = view.Settle();
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].Method, QStringLiteral("complete"));
        EXPECT_EQ(calls[0].Args, QVariantList{c.Expected});
    }
}

TEST_F(ContractTest, FailingCheckCompletesAtOnceAndSubmitsNothing) {
    TRecordingView view;
    const qint64 before = TTaskExecutor::SubmittedCount();
    // An empty nickname, so the check inside the action fails.
    const QVariant answer = Call(QStringLiteral("AnswerIAskQuestion"), {view.Handle(), QString()});
    // Delivered before the action returned, without the event loop.
    const QList<TCall> calls = view.Calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].Method, QStringLiteral("complete"));
    EXPECT_EQ(calls[0].Args, QVariantList{QStringLiteral("未设置昵称,回答问题失败")});
    EXPECT_FALSE(answer.isValid());
    EXPECT_EQ(TTaskExecutor::SubmittedCount(), before);
    // Settling afterwards adds nothing, confirming that no task was queued for this view.
    EXPECT_EQ(view.Settle().size(), 1);
}

TEST_F(ContractTest, OtherExceptionInTaskGivesNoCompleteAndIsLoggedAndShown) {
    // Drains dialogs left by earlier tests so the final comparison sees only this one.
    TestSupport::TakeDialogs();
    QStringList logged;
    QMutex lock;
    // Captures log text from any thread under the local mutex.
    TLoggerUtils::SetObserver([&](const QString&, const QString& text) {
        QMutexLocker l(&lock);
        logged.append(text);
    });
    gOutcome = EOutcome::Other;
    TRecordingView view;
    Call(QStringLiteral("SyncNotices"), {view.Handle()});
    // A non-common exception produces no "complete" at all.
    EXPECT_TRUE(view.Settle().isEmpty());
    // The observer is removed before the captured locals go out of scope.
    TLoggerUtils::SetObserver(nullptr);
    EXPECT_TRUE(logged.join(QLatin1Char('\n')).contains(QStringLiteral("not a common exception")));
    // The page waits in vain, so the user hears of it on the user-interface thread.
    EXPECT_TRUE(TestSupport::WaitUntil([] {
        return TestSupport::TakeDialogs() ==
               QStringList{QStringLiteral("error:程序运行出错，操作未能完成。详细信息已记录在错误日志中。")};
    }));
}

// Counts how often it ran; completes like any task.
class TCountingTask : public TViewTask {
public:
    // FRuns points at a counter owned by the test, which must outlive the task.
    TCountingTask(int handle, std::atomic<int>* runs) : TViewTask(handle), FRuns(runs) {}

protected:
    void DoWork(const QVariantList&) override { ++*FRuns; }

private:
    std::atomic<int>* FRuns;
};

// Four submitter threads push tasks at the same time to check that none is lost or run twice.
TEST_F(ContractTest, EveryTaskRunsOnceAndCompletesOnceUnderConcurrency) {
    constexpr int kThreads = 4, kPerThread = 60;
    TRecordingView view;
    // One counter per task, indexed t * kPerThread + i, so 4 threads of 60 give 240 counters. A
    // task that ran twice or never shows a value other than 1.
    std::vector<std::atomic<int>> runs(kThreads * kPerThread);
    QList<QThread*> submitters;
    for (int t = 0; t < kThreads; ++t)
        submitters.append(QThread::create([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                TambFrame::Submit(std::make_shared<TCountingTask>(view.Handle(), &runs[size_t(t * kPerThread + i)]));
        }));
    for (QThread* s : submitters)
        s->start();
    // Each thread is joined before deletion; the counters and the view are captured by reference
    // and must stay alive until then.
    for (QThread* s : submitters) {
        s->wait();
        delete s;
    }
    const QList<TCall> calls = view.Settle();
    for (size_t i = 0; i < runs.size(); ++i)
        ASSERT_EQ(runs[i].load(), 1) << "task " << i;
    // One "complete" per task, 240 in all.
    ASSERT_EQ(calls.size(), kThreads * kPerThread);
    for (const TCall& c : calls) {
        ASSERT_EQ(c.Args, QVariantList{QString()});
        ASSERT_EQ(c.Thread, QCoreApplication::instance()->thread());
    }
}

// Holds its worker until released, then completes.
class TGatedTask : public TViewTask {
public:
    // All gated tasks share one semaphore, and each release lets exactly one waiting task past
    // acquire.
    TGatedTask(int handle, QSemaphore* gate) : TViewTask(handle), FGate(gate) {}

protected:
    void DoWork(const QVariantList&) override { FGate->acquire(); }

private:
    QSemaphore* FGate;
};

TEST_F(ContractTest, CompleteForAClosedViewIsDropped) {
    QSemaphore gate;
    auto* context = new QObject;
    int calls = 0;
    const int handle = TSciterUtils::RegisterView(context, [&](const QString&, const QVariantList&) { ++calls; });
    // Two tasks on the same handle, both blocked at the gate.
    TambFrame::Submit(std::make_shared<TGatedTask>(handle, &gate));
    TambFrame::Submit(std::make_shared<TGatedTask>(handle, &gate));
    // Only one task can proceed, so exactly one "complete" reaches the open view.
    gate.release(); // one completes while the view is open...
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return calls == 1; }));
    // Deleting the context closes the view while the second task is still blocked.
    delete context; // ...the other after it closed
    gate.release();
    // Once both tasks are done and queued events have run, the count stays 1: the late "complete"
    // was dropped.
    EXPECT_TRUE(TTaskExecutor::WaitForIdle());
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    // A direct call on the stale handle does not reach the callback either.
    TSciterUtils::InvokeViewMethod(handle, TambFrame::kComplete, {QString()}); // unknown handle: ignored
    EXPECT_EQ(calls, 1);
}
} // namespace

#include "TambApp.Frame.Contract_test.moc"
