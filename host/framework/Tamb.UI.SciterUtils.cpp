#include "Tamb.UI.Sciter.h"

#include "Tamb.Log.h"
#include "Tamb.UI.Guard.h"

#include <QHash>
#include <QMutex>
#include <QThread>

namespace {
struct TViewEntry {
    QObject* Context = nullptr;
    TSciterUtils::ViewCall Call;
};
struct TViewRegistry {
    QMutex Lock;
    QHash<int, TViewEntry> Views;
    int NextHandle = 1000;
};

// Never destroyed: a task that finishes while the program ends may still
// look a view up, and must find the registry there.
TViewRegistry& Registry() {
    static auto* registry = new TViewRegistry();
    return *registry;
}

bool Lookup(int handle, TViewEntry& out) {
    TViewRegistry& r = Registry();
    QMutexLocker l(&r.Lock);
    auto it = r.Views.constFind(handle);
    if (it == r.Views.constEnd())
        return false;
    out = it.value();
    return true;
}
} // namespace

int TSciterUtils::RegisterView(QObject* AContext, ViewCall ACall) {
    int handle;
    {
        TViewRegistry& r = Registry();
        QMutexLocker l(&r.Lock);
        handle = ++r.NextHandle;
        r.Views.insert(handle, {AContext, std::move(ACall)});
    }
    // Emitted while the context is still a valid object; unregistering takes
    // the lock, so no other thread can be posting to it at the same time.
    QObject::connect(AContext, &QObject::destroyed, [handle] { UnregisterView(handle); });
    return handle;
}

void TSciterUtils::UnregisterView(int AViewHandle) {
    TViewRegistry& r = Registry();
    QMutexLocker l(&r.Lock);
    r.Views.remove(AViewHandle);
}

void TSciterUtils::InvokeViewMethod(int AViewHandle, const QString& AMethod, const QVariantList& AArgs) {
    TViewRegistry& r = Registry();
    QMutexLocker l(&r.Lock);
    auto it = r.Views.constFind(AViewHandle);
    if (it == r.Views.constEnd()) {
        l.unlock();
        TDebugUtils::Trace(QStringLiteral("InvokeViewMethod: 视图[%1]不存在, 方法%2").arg(AViewHandle).arg(AMethod));
        return;
    }
    QObject* ctx = it->Context;
    if (QThread::currentThread() == ctx->thread()) {
        // Same thread: the view cannot go away under us; call outside the lock
        // so the page function may register or call views itself.
        const TSciterUtils::ViewCall call = it->Call;
        l.unlock();
        call(AMethod, AArgs);
        return;
    }
    // Posted while the lock holds the registration (and so the context)
    // alive. A view destroyed before delivery drops its posted events; one
    // unregistered but still alive is checked again on arrival.
    QMetaObject::invokeMethod(
        ctx,
        [AViewHandle, AMethod, AArgs] {
            TViewEntry e;
            if (Lookup(AViewHandle, e))
                TUIGuard::Run(QStringLiteral("页面回调[%1]").arg(AMethod), [&] { e.Call(AMethod, AArgs); });
        },
        Qt::QueuedConnection);
}
