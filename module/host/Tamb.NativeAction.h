#pragma once
// Native actions: classes whose Q_INVOKABLE static-like operations pages
// call as native.<namespace>.<Action>(...).
#include "Tamb.Core.h"

#include <QMetaObject>

struct TAMB_API TNativeActionClass {
    QString Namespace;
    const QMetaObject* ActionClass = nullptr;
};

// Registers the action class under a namespace. A later registration of the
// same namespace replaces the earlier one.
TAMB_API void RegisterNativeAction(const QString& ANamespace, const QMetaObject& AActionClass);

class TAMB_API TNativeActionRegistry {
public:
    static QList<TNativeActionClass> Classes();
    static const QMetaObject* Find(const QString& ANamespace);
};
