#include "Tamb.UI.Sciter.h"

#include "Tamb.Log.h"

#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QThread>

namespace {
struct TViewEntry {
    QPointer<QObject> Context;
    TSciterUtils::ViewCall Call;
};
QMutex gLock;
QHash<int, TViewEntry> gViews;
int gNextHandle = 1000;
} // namespace

int TSciterUtils::RegisterView(QObject* AContext, ViewCall ACall) {
    int handle;
    {
        QMutexLocker l(&gLock);
        handle = ++gNextHandle;
        gViews.insert(handle, {AContext, std::move(ACall)});
    }
    QObject::connect(AContext, &QObject::destroyed, [handle] { UnregisterView(handle); });
    return handle;
}

void TSciterUtils::UnregisterView(int AViewHandle) {
    QMutexLocker l(&gLock);
    gViews.remove(AViewHandle);
}

void TSciterUtils::InvokeViewMethod(int AViewHandle, const QString& AMethod, const QVariantList& AArgs) {
    TViewEntry e;
    {
        QMutexLocker l(&gLock);
        e = gViews.value(AViewHandle);
    }
    if (!e.Context) {
        TDebugUtils::Trace(QStringLiteral("InvokeViewMethod: 视图[%1]不存在, 方法%2").arg(AViewHandle).arg(AMethod));
        return;
    }
    if (QThread::currentThread() == e.Context->thread()) {
        e.Call(AMethod, AArgs);
        return;
    }
    QPointer<QObject> ctx = e.Context;
    QMetaObject::invokeMethod(
        e.Context.data(),
        [ctx, call = e.Call, AViewHandle, AMethod, AArgs] {
            if (!ctx)
                return;
            // The view may have gone while the call was queued.
            {
                QMutexLocker l(&gLock);
                if (!gViews.contains(AViewHandle))
                    return;
            }
            call(AMethod, AArgs);
        },
        Qt::QueuedConnection);
}
