#include "Tamb.NativeAction.h"

#include "Tamb.Module.h"

#include <QMutex>

namespace {
QMutex gLock;
QList<TNativeActionClass> gClasses;
} // namespace

void RegisterNativeAction(const QString& ANamespace, const QMetaObject& AActionClass) {
    {
        QMutexLocker l(&gLock);
        gClasses.removeIf([&](const TNativeActionClass& c) { return c.Namespace == ANamespace; });
        gClasses.append({ANamespace, &AActionClass});
    }
    TRegistrationJournal::Add({QStringLiteral("action"), ANamespace, QString::fromLatin1(AActionClass.className())});
}

QList<TNativeActionClass> TNativeActionRegistry::Classes() {
    QMutexLocker l(&gLock);
    return gClasses;
}

const QMetaObject* TNativeActionRegistry::Find(const QString& ANamespace) {
    QMutexLocker l(&gLock);
    for (const auto& c : gClasses)
        if (c.Namespace == ANamespace)
            return c.ActionClass;
    return nullptr;
}
