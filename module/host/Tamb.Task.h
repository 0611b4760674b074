#pragma once
// The task executor: runs submitted work on a thread pool, each task once.
#include "Tamb.Core.h"

#include <memory>

class TAMB_API ITask {
public:
    virtual ~ITask() = default;
    // Runs the work. Called exactly once, on an executor thread. What it
    // raises is logged by the executor and shown with the error dialog (not
    // while the client quits), and goes no further.
    virtual void Execute(const QVariantList& AArgs) = 0;
};

class TAMB_API TTaskExecutor {
public:
    // Queues the task and returns at once. The executor keeps the task alive
    // until it has run. The returned text is the task's ticket, "task:<n>".
    // Once the client is quitting (Shutdown) it takes no more tasks and
    // raises ETambException.
    static QString Execute(std::shared_ptr<ITask> ATask, const QVariantList& AArgs = {});
    // Blocks until every queued task has run (tests).
    // Keeps the calling thread's event loop running while it waits.
    static bool WaitForIdle(int timeoutMs = 30000);

    // The client is quitting: takes no more tasks, drops those not yet
    // started, raises StopRequested so that long operations give up, and
    // waits up to ATimeoutMs for the running ones (posted events of the
    // calling thread are delivered meanwhile, user input is not). True when
    // no task is left running; then no executor thread touches anything
    // any more and the client may tear down its globals. False when some
    // task is still running: the client must not tear down then.
    static bool Shutdown(int ATimeoutMs);
    // True once Shutdown has begun. Remote calls and other long waits
    // inside tasks look at it and give up.
    static bool StopRequested();

    static int MaxThreads();
    // Tasks running at this moment.
    static int ActiveCount();
    // Tasks submitted since the start of the run (tests observe the executor).
    static qint64 SubmittedCount();
};
