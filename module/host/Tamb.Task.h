#pragma once
// The task executor: runs submitted work on a thread pool, each task once.
#include "Tamb.Core.h"

#include <memory>

class TAMB_API ITask {
public:
    virtual ~ITask() = default;
    // Runs the work. Called exactly once, on an executor thread. What it
    // raises is logged by the executor and goes no further.
    virtual void Execute(const QVariantList& AArgs) = 0;
};

class TAMB_API TTaskExecutor {
public:
    // Queues the task and returns at once. The executor keeps the task alive
    // until it has run. The returned text is the task's ticket, "task:<n>".
    static QString Execute(std::shared_ptr<ITask> ATask, const QVariantList& AArgs = {});
    // Blocks until every queued task has run (the client's shutdown, tests).
    // Keeps the calling thread's event loop running while it waits.
    static bool WaitForIdle(int timeoutMs = 30000);
    static int MaxThreads();
    // Tasks submitted since the start of the run (tests observe the executor).
    static qint64 SubmittedCount();
};
