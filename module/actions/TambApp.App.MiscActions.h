#pragma once
// Native actions of the namespace "misc": taxpayer data refreshed from the
// tax authority. Both actions are asynchronous: they submit a task and the
// page hears the end through "complete" with one text, empty on success,
// otherwise the error message (no prefix in this namespace).
//
// While the tax items sync, the page also hears the progress through its
// function "progress" with two arguments (kind, value):
//   progress("message", text)   what is being done ("同步税费种认定信息")
//   progress("start", max)      the amount of work (a number)
//   progress("update", count)   the work done so far (a number)
//   progress("complete", "")    the work is done
// "complete" follows in every case, also when the work failed half-way.
#include "TambApp.Biz.Intf.SynchronizeService.h"

#include <QObject>
#include <QVariant>

// Forwards the progress of a synchronization to the page of a view.
// Called from the task's thread; the calls reach the page on its own thread.
class TViewProgressReceiver final : public IProgressReceiver {
public:
    explicit TViewProgressReceiver(int AViewHandle) : FViewHandle(AViewHandle) {}
    void UpdateMessage(const QString& AMessage) override;
    void StartProgress(double AMaxValue) override;
    void CompleteProgress() override;
    void UpdateProgress(double AWorkCount) override;

    static inline const QString kProgress = QStringLiteral("progress");

private:
    int FViewHandle;
};

class TMiscWebActions : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE TMiscWebActions() = default;

    // Refreshes the tax items the current taxpayer is registered for.
    Q_INVOKABLE QVariant SyncTaxItems(int ALoadingBoxViewHandle);
    // Refreshes the stored record of the taxpayer with this djxh.
    Q_INVOKABLE QVariant SyncTaxpayerBasicData(int ALoadingBoxViewHandle, const QString& ATaxpayerId);
};
