/*
 * Keeps service factories keyed by interface type and an optional name, together with at most one
 * override per interface that takes precedence. Add refuses a second factory for the same
 * interface and name and records each registration in the journal. Resolve looks in the overrides
 * first, then in the registrations in the order they were added, then, for unnamed requests only,
 * in the host's own services, and calls the chosen factory outside the lock. GetContainer returns
 * the single process-wide instance. TambTypeName turns a type into a readable name without its
 * namespaces.
 */
#include "Tamb.Container.h"

#include "Tamb.Module.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

int __componentCount = 0;

QString TambTypeName(const std::type_info& type) {
    int status = 0;
    // A non-zero status or a null result falls back to the raw type name.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : type.name());
    // Drop the namespaces of the class itself, not those inside template
    // arguments: "a::b::TFoo<c::d>" -> "TFoo<c::d>".
    const qsizetype args = name.indexOf(QLatin1Char('<'));
    // Searches for "::" only before the first '<'. A name with no scope, such as "TFoo", is left
    // unchanged.
    const qsizetype scope = name.lastIndexOf(QStringLiteral("::"), args < 0 ? -1 : args - 1);
    if (scope >= 0)
        name.remove(0, scope + 2);
    return name;
}

// The host's own services (the remote transport), found when nothing
// registered or overridden answers for the interface. Defined with them.
std::function<std::shared_ptr<void>()> TambHostServiceFactory(std::type_index iface);

// The journal record is built before the registration is moved into the list.
void TContainer::Add(TServiceRegistration registration) {
    const TRegistrationRecord record{QStringLiteral("service"), registration.Name,
                                     registration.InterfaceName};
    {
        std::lock_guard<std::mutex> l(FLock);
        // An empty name is a name of its own, so two unnamed factories for one interface clash as
        // well.
        for (const auto& r : FItems)
            if (r.Interface == registration.Interface && r.Name == registration.Name)
                throw ETambException(QStringLiteral("服务接口[%1]名为[%2]的实现已注册为[%3]")
                                         .arg(r.InterfaceName, r.Name, r.ImplementationName));
        FItems.push_back(std::move(registration));
    }
    // Journalled after the lock is released.
    TRegistrationJournal::Add(record);
}

bool TContainer::Withdraw(const QString& interfaceName, const QString& name) {
    std::lock_guard<std::mutex> l(FLock);
    // Matches by interface name and registration name, not by type. Returns whether anything was
    // removed.
    return std::erase_if(FItems, [&](const TServiceRegistration& r) {
               return r.InterfaceName == interfaceName && r.Name == name;
           }) > 0;
}

void TContainer::Override(std::type_index iface, const QString& interfaceName,
                          std::function<std::shared_ptr<void>()> f) {
    std::lock_guard<std::mutex> l(FLock);
    // Any earlier override for the interface is dropped, so at most one override exists per
    // interface.
    std::erase_if(FOverrides, [&](const TServiceRegistration& r) { return r.Interface == iface; });
    FOverrides.push_back(TServiceRegistration{QStringLiteral("override"), interfaceName, QString(), iface, std::move(f)});
}

void TContainer::RemoveOverrides() {
    std::lock_guard<std::mutex> l(FLock);
    FOverrides.clear();
}

// Returns a copy taken under the lock, so callers can walk it while others register.
std::vector<TServiceRegistration> TContainer::Registrations() const {
    std::lock_guard<std::mutex> l(FLock);
    return FItems;
}

std::shared_ptr<void> TContainer::Resolve(std::type_index iface, const QString& interfaceName,
                                          const QString& name) const {
    std::function<std::shared_ptr<void>()> factory;
    {
        std::lock_guard<std::mutex> l(FLock);
        for (const auto& r : FOverrides)
            if (r.Interface == iface)
                factory = r.Factory;
        if (!factory) {
            for (const auto& r : FItems) {
                // An empty name takes the first registration for the interface in the order added.
                if (r.Interface == iface && (name.isEmpty() || r.Name == name)) {
                    factory = r.Factory;
                    break;
                }
            }
        }
    }
    // Named requests never fall back to host services.
    if (!factory && name.isEmpty())
        factory = TambHostServiceFactory(iface);
    if (!factory) {
        if (name.isEmpty())
            throw ETambException(QStringLiteral("未找到服务接口[%1]的实现").arg(interfaceName));
        throw ETambException(QStringLiteral("未找到服务接口[%1]名为[%2]的实现").arg(interfaceName, name));
    }
    // Called outside the lock, so a factory can resolve its own dependencies from this container;
    // the mutex is not recursive.
    return factory();
}

TContainer& TSpringUtils::GetContainer() {
    // A function-local static, created on first use with thread-safe initialisation.
    static TContainer container;
    return container;
}
