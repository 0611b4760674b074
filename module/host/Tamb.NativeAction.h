#pragma once
// Native actions: QObject classes whose Q_INVOKABLE operations pages call as
// native.<namespace>.<Action>(...). The classes hold no state; the bridge
// keeps one instance per class (made through the class's Q_INVOKABLE default
// constructor) only because Qt invokes methods on objects.
#include "Tamb.Core.h"

#include <QMetaObject>
#include <QStringList>

struct TAMB_API TNativeActionClass {
    QString Namespace;
    const QMetaObject* ActionClass = nullptr;
};

// Registers the action class under a namespace. A later registration of the
// same namespace replaces the earlier one. An empty namespace or a class
// without an invokable default constructor is refused (ETambException).
TAMB_API void RegisterNativeAction(const QString& ANamespace, const QMetaObject& AActionClass);

class TAMB_API TNativeActionRegistry {
public:
    static QList<TNativeActionClass> Classes();
    static const QMetaObject* Find(const QString& ANamespace);
    // The action names of a namespace: its class's Q_INVOKABLE methods, each
    // name once, in declaration order.
    static QStringList Actions(const QString& ANamespace);
    // Calls an action by exact name with the page's arguments converted to
    // the parameter types (missing ones are empty, extra ones ignored, as in
    // script). Returns the action's result (text, Boolean or variant); an
    // action returning nothing gives an invalid QVariant. Raises
    // ETambException for an unknown namespace or action or an argument that
    // does not convert; whatever the action raises passes through unchanged.
    // Call it on the user-interface thread.
    static QVariant Invoke(const QString& ANamespace, const QString& AAction, const QVariantList& AArgs);

    // The same for the methods a window offers its own page: the public
    // Q_INVOKABLE methods its class adds below AFrom (the form base), so the
    // page reaches nothing of the widget classes.
    static QStringList MethodsOf(const QMetaObject& AClass, const QMetaObject& AFrom);
    static QVariant InvokeOn(QObject* ATarget, const QMetaObject& AFrom, const QString& AMethod,
                             const QVariantList& AArgs);
};
