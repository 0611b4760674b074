#include "Tamb.Container.h"

#include "Tamb.Module.h"

int __componentCount = 0;

// The host's own services (the remote transport), found when nothing
// registered or overridden answers for the interface. Defined with them.
std::function<std::shared_ptr<void>()> TambHostServiceFactory(std::type_index iface);

void TContainer::Add(TServiceRegistration registration) {
    TRegistrationJournal::Add({QStringLiteral("service"), registration.Name, registration.InterfaceName});
    std::lock_guard<std::mutex> l(FLock);
    FItems.push_back(std::move(registration));
}

void TContainer::Override(std::type_index iface, const QString& interfaceName,
                          std::function<std::shared_ptr<void>()> f) {
    std::lock_guard<std::mutex> l(FLock);
    std::erase_if(FOverrides, [&](const TServiceRegistration& r) { return r.Interface == iface; });
    FOverrides.push_back(TServiceRegistration{QStringLiteral("override"), interfaceName, QString(), iface, std::move(f)});
}

void TContainer::RemoveOverrides() {
    std::lock_guard<std::mutex> l(FLock);
    FOverrides.clear();
}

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
                if (r.Interface == iface && (name.isEmpty() || r.Name == name)) {
                    factory = r.Factory;
                    break;
                }
            }
        }
    }
    if (!factory && name.isEmpty())
        factory = TambHostServiceFactory(iface);
    if (!factory) {
        if (name.isEmpty())
            throw ETambException(QStringLiteral("未找到服务接口[%1]的实现").arg(interfaceName));
        throw ETambException(QStringLiteral("未找到服务接口[%1]名为[%2]的实现").arg(interfaceName, name));
    }
    return factory();
}

TContainer& TSpringUtils::GetContainer() {
    static TContainer container;
    return container;
}
