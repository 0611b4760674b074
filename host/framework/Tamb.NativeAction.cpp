#include "Tamb.NativeAction.h"

#include "Tamb.Module.h"
#include "Tamb.TaxApply.Actions.h"

#include <QHash>
#include <algorithm>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QMutex>
#include <QObject>
#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {
QMutex gLock;
QList<TNativeActionClass> gClasses;

// The host's own namespaces. They are not registrations of a module, so the
// journal does not list them; a module's namespace of the same name wins.
const QList<TNativeActionClass>& HostClasses() {
    static const QList<TNativeActionClass> classes{
        {QStringLiteral("apply"), &THostTaxApplyActions::staticMetaObject}};
    return classes;
}
// One instance per action class, made on first use and kept for the run.
std::unordered_map<const QMetaObject*, std::unique_ptr<QObject>> gInstances;

QList<QMetaMethod> ActionMethods(const QMetaObject* mo) {
    QList<QMetaMethod> out;
    for (int i = 0; i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        if (m.methodType() == QMetaMethod::Method && m.access() == QMetaMethod::Public)
            out.append(m);
    }
    return out;
}

QObject* InstanceOf(const QMetaObject* mo) {
    {
        QMutexLocker l(&gLock);
        if (auto it = gInstances.find(mo); it != gInstances.end())
            return it->second.get();
    }
    // Made outside the lock: a constructor may look at the registry itself.
    std::unique_ptr<QObject> made(mo->newInstance());
    if (!made)
        throw ETambException(
            QStringLiteral("本地方法类[%1]无法创建").arg(QString::fromLatin1(mo->className())));
    QMutexLocker l(&gLock);
    // A second caller may have made one meanwhile; the first one stays.
    return gInstances.emplace(mo, std::move(made)).first->second.get();
}

// The overload that fits the argument count best: the same count, else the
// fewest parameters that take every argument, else the most parameters.
QMetaMethod PickOverload(const QList<QMetaMethod>& candidates, int argc) {
    QMetaMethod best;
    for (const QMetaMethod& m : candidates) {
        const int n = m.parameterCount();
        if (n == argc)
            return m;
        if (!best.isValid()) {
            best = m;
            continue;
        }
        const int b = best.parameterCount();
        if (n > argc && (b < argc || n < b))
            best = m;
        else if (n < argc && b < argc && n > b)
            best = m;
    }
    return best;
}

QVariant ConvertArgument(const QVariant& value, QMetaType type, int position, const QString& action) {
    if (type == QMetaType::fromType<QVariant>())
        return value.metaType() == QMetaType::fromType<std::nullptr_t>() ? QVariant() : value;
    if (!value.isValid() || value.isNull() || value.metaType() == QMetaType::fromType<std::nullptr_t>())
        return QVariant(type);
    if (value.metaType() == type)
        return value;
    // Script objects and arrays given for a text parameter arrive as their
    // JSON text.
    if (type == QMetaType::fromType<QString>() && (value.metaType() == QMetaType::fromType<QVariantMap>() ||
                                                   value.metaType() == QMetaType::fromType<QVariantList>()))
        return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
    QVariant v = value;
    if (!v.convert(type))
        throw ETambException(
            QStringLiteral("调用本地方法[%1]的第%2个参数类型不符").arg(action).arg(position + 1));
    return v;
}
} // namespace

void RegisterNativeAction(const QString& ANamespace, const QMetaObject& AActionClass) {
    const QString className = QString::fromLatin1(AActionClass.className());
    if (ANamespace.trimmed().isEmpty() || ANamespace != ANamespace.trimmed())
        throw ETambException(QStringLiteral("本地方法类[%1]的命名空间[%2]无效").arg(className, ANamespace));
    // The bridge makes one instance of the class through its invokable
    // default constructor.
    if (!AActionClass.inherits(&QObject::staticMetaObject) || AActionClass.constructorCount() == 0)
        throw ETambException(QStringLiteral("本地方法类[%1]不能创建").arg(className));
    {
        QMutexLocker l(&gLock);
        gClasses.removeIf([&](const TNativeActionClass& c) { return c.Namespace == ANamespace; });
        gClasses.append({ANamespace, &AActionClass});
    }
    TRegistrationJournal::Add({QStringLiteral("action"), ANamespace, className});
}

// Takes back a namespace whose module failed to load.
bool TambWithdrawNativeAction(const QString& ANamespace) {
    QMutexLocker l(&gLock);
    return gClasses.removeIf([&](const TNativeActionClass& c) { return c.Namespace == ANamespace; }) > 0;
}

QList<TNativeActionClass> TNativeActionRegistry::Classes() {
    QMutexLocker l(&gLock);
    QList<TNativeActionClass> out = gClasses;
    for (const auto& h : HostClasses())
        if (std::none_of(out.begin(), out.end(), [&](const TNativeActionClass& c) { return c.Namespace == h.Namespace; }))
            out.append(h);
    return out;
}

const QMetaObject* TNativeActionRegistry::Find(const QString& ANamespace) {
    QMutexLocker l(&gLock);
    for (const auto& c : gClasses)
        if (c.Namespace == ANamespace)
            return c.ActionClass;
    for (const auto& c : HostClasses())
        if (c.Namespace == ANamespace)
            return c.ActionClass;
    return nullptr;
}

QStringList TNativeActionRegistry::Actions(const QString& ANamespace) {
    QStringList out;
    if (const QMetaObject* mo = Find(ANamespace))
        for (const QMetaMethod& m : ActionMethods(mo)) {
            const QString name = QString::fromLatin1(m.name());
            if (!out.contains(name))
                out.append(name);
        }
    return out;
}

namespace {
// Calls one of AMethods of AObject by name, the arguments converted as for
// an action; AFull names the call in messages.
QVariant CallByName(QObject* AObject, const QList<QMetaMethod>& AMethods, const QString& AName,
                    const QVariantList& AArgs, const QString& AFull) {
    QList<QMetaMethod> candidates;
    const QByteArray name = AName.toLatin1();
    for (const QMetaMethod& m : AMethods)
        if (m.name() == name)
            candidates.append(m);
    if (candidates.isEmpty())
        throw ETambException(QStringLiteral("本地方法[%1]不存在").arg(AFull));
    const QMetaMethod method = PickOverload(candidates, int(AArgs.size()));
    const int n = method.parameterCount();
    if (n > 10)
        throw ETambException(QStringLiteral("本地方法[%1]的参数过多").arg(AFull));

    // Arguments live in variants; a QVariant parameter takes the variant
    // itself, any other type the variant's payload.
    std::vector<QVariant> args(static_cast<size_t>(n));
    void* argv[11] = {};
    for (int i = 0; i < n; ++i) {
        const QMetaType t = method.parameterMetaType(i);
        args[size_t(i)] = ConvertArgument(i < AArgs.size() ? AArgs.at(i) : QVariant(), t, i, AFull);
        argv[i + 1] = t == QMetaType::fromType<QVariant>() ? static_cast<void*>(&args[size_t(i)])
                                                           : args[size_t(i)].data();
    }

    const QMetaType rt = method.returnMetaType();
    QVariant result;
    QVariant storage;
    if (rt == QMetaType::fromType<QVariant>()) {
        argv[0] = &result;
    } else if (rt.isValid() && rt.id() != QMetaType::Void) {
        storage = QVariant(rt);
        argv[0] = storage.data();
    }
    QMetaObject::metacall(AObject, QMetaObject::InvokeMetaMethod, method.methodIndex(), argv);
    if (storage.isValid())
        result = storage;
    return result;
}

// The public methods a class adds below AFrom.
QList<QMetaMethod> MethodsBelow(const QMetaObject* mo, const QMetaObject& AFrom) {
    QList<QMetaMethod> out;
    for (const QMetaMethod& m : ActionMethods(mo))
        if (m.methodIndex() >= AFrom.methodCount())
            out.append(m);
    return out;
}
} // namespace

QVariant TNativeActionRegistry::Invoke(const QString& ANamespace, const QString& AAction,
                                       const QVariantList& AArgs) {
    const QString full = ANamespace + QLatin1Char('.') + AAction;
    const QMetaObject* mo = Find(ANamespace);
    if (!mo)
        throw ETambException(QStringLiteral("本地方法[%1]不存在").arg(full));
    const QList<QMetaMethod> methods = ActionMethods(mo);
    if (std::none_of(methods.begin(), methods.end(),
                     [&](const QMetaMethod& m) { return m.name() == AAction.toLatin1(); }))
        throw ETambException(QStringLiteral("本地方法[%1]不存在").arg(full));
    return CallByName(InstanceOf(mo), methods, AAction, AArgs, full);
}

QStringList TNativeActionRegistry::MethodsOf(const QMetaObject& AClass, const QMetaObject& AFrom) {
    QStringList out;
    for (const QMetaMethod& m : MethodsBelow(&AClass, AFrom)) {
        const QString name = QString::fromLatin1(m.name());
        if (!out.contains(name))
            out.append(name);
    }
    return out;
}

QVariant TNativeActionRegistry::InvokeOn(QObject* ATarget, const QMetaObject& AFrom, const QString& AMethod,
                                         const QVariantList& AArgs) {
    const QString full = QString::fromLatin1(ATarget->metaObject()->className()) + QLatin1Char('.') + AMethod;
    return CallByName(ATarget, MethodsBelow(ATarget->metaObject(), AFrom), AMethod, AArgs, full);
}
