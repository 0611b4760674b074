#pragma once
// Service container and locator. Interfaces are abstract classes declaring
// TAMB_INTERFACE(Name); implementations are registered by type with a
// factory and found again by interface.
#include "Tamb.Core.h"

#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

#define TAMB_INTERFACE(Name) \
public:                      \
    static QString InterfaceName() { return QStringLiteral(#Name); }

// Counts the components registered with the container.
TAMB_API extern int __componentCount;

struct TAMB_API TServiceRegistration {
    QString ImplementationName;
    QString InterfaceName;
    QString Name;
    std::type_index Interface = typeid(void);
    std::function<std::shared_ptr<void>()> Factory;
};

// The name of a class as written in its declaration, without namespaces:
// "TSqhdService" for TambApp::TSqhdService.
TAMB_API QString TambTypeName(const std::type_info& type);

class TAMB_API TContainer {
public:
    template <class TImpl>
    class TTypeRegistration {
    public:
        explicit TTypeRegistration(TContainer& c) : FContainer(c), FTypeName(TambTypeName(typeid(TImpl))) {}
        // Declares that the type implements I under `name`: the name is
        // trimmed, and an empty name stands for the type's own name.
        template <class I>
        TTypeRegistration& Implements(const QString& name = QString()) {
            static_assert(std::is_base_of_v<I, TImpl>, "the type must implement the interface");
            QString n = name.trimmed();
            if (n.isEmpty())
                n = FTypeName;
            FContainer.Add(TServiceRegistration{FTypeName, I::InterfaceName(), n, typeid(I), [] {
                                                    std::shared_ptr<I> p = std::make_shared<TImpl>();
                                                    return std::static_pointer_cast<void>(p);
                                                }});
            return *this;
        }
        const QString& TypeName() const { return FTypeName; }

    private:
        TContainer& FContainer;
        QString FTypeName;
    };

    // Registration of a type; its name is the class's own (TambTypeName).
    template <class TImpl> TTypeRegistration<TImpl> RegisterType() { return TTypeRegistration<TImpl>(*this); }

    // Adds a registration. A second registration of the same interface
    // under the same name is refused with ETambException.
    void Add(TServiceRegistration registration);
    // Replaces every registration of an interface with an instance factory
    // (tests swap in fakes this way).
    void Override(std::type_index iface, const QString& interfaceName, std::function<std::shared_ptr<void>()> f);
    void RemoveOverrides();
    std::vector<TServiceRegistration> Registrations() const;
    // Takes back a registration (a module whose loading failed); true when
    // there was one.
    bool Withdraw(const QString& interfaceName, const QString& name);
    std::shared_ptr<void> Resolve(std::type_index iface, const QString& interfaceName, const QString& name) const;

private:
    mutable std::mutex FLock;
    std::vector<TServiceRegistration> FItems;
    std::vector<TServiceRegistration> FOverrides;
};

class TAMB_API TSpringUtils {
public:
    static TContainer& GetContainer();
};

class TAMB_API ServiceLocator {
public:
    // The registered implementation of I as I. A name picks the registration
    // of that name; without one the first registration is used. Raises
    // ETambException naming the interface when nothing is registered.
    template <class I>
    static std::shared_ptr<I> GetService(const QString& name = QString()) {
        return std::static_pointer_cast<I>(
            TSpringUtils::GetContainer().Resolve(typeid(I), I::InterfaceName(), name));
    }

    // Makes GetService<I> return `instance` (or what `factory` makes) until
    // RemoveOverrides; used by tests and by the host for its own services.
    template <class I>
    static void Override(std::shared_ptr<I> instance) {
        TSpringUtils::GetContainer().Override(typeid(I), I::InterfaceName(),
                                              [instance] { return std::static_pointer_cast<void>(instance); });
    }
    static void RemoveOverrides() { TSpringUtils::GetContainer().RemoveOverrides(); }
};
