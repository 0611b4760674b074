#pragma once
// The calls from native code into HTML pages, by view handle.
#include "Tamb.Core.h"

#include <QObject>
#include <functional>

class TAMB_API TSciterUtils {
public:
    using ViewCall = std::function<void(const QString& AMethod, const QVariantList& AArgs)>;

    // Calls the page function AMethod of the view with this handle. May be
    // called from any thread; the call reaches the page on the thread of the
    // view (the user-interface thread): at once when the caller is on that
    // thread, otherwise queued. An unknown handle is logged and ignored, and
    // a call queued for a view that closes meanwhile is dropped.
    static void InvokeViewMethod(int AViewHandle, const QString& AMethod, const QVariantList& AArgs);

    // Views register a receiver and get a handle; the context's thread is
    // where calls are delivered. The registration ends with the context.
    static int RegisterView(QObject* AContext, ViewCall ACall);
    static void UnregisterView(int AViewHandle);
};
