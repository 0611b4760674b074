// Service registration: the registered name follows the class.
#include "Tamb.Container.h"

#include <gtest/gtest.h>

namespace {
// A test interface; the test expects registrations against it to record the interface name
// IGreeter.
class IGreeter {
    TAMB_INTERFACE(IGreeter)
public:
    virtual ~IGreeter() = default;
    virtual QString Greet() const = 0;
};
} // namespace

// The implementations differ only in where they are declared (global, in named namespaces, as a
// template, in an unnamed namespace) so the name derived for each can be checked; Greet tells
// which one a Resolve returned.
class TPlainGreeter : public IGreeter {
public:
    QString Greet() const override { return QStringLiteral("plain"); }
};

namespace TambApp::Biz {
class TScopedGreeter : public IGreeter {
public:
    QString Greet() const override { return QStringLiteral("scoped"); }
};
template <class T> class TTemplateGreeter : public IGreeter {
public:
    QString Greet() const override { return QStringLiteral("template"); }
};
} // namespace TambApp::Biz

namespace {
class THiddenGreeter : public IGreeter {
public:
    QString Greet() const override { return QStringLiteral("hidden"); }
};

// Registers T as IGreeter under the given name and returns the name the container stored, read
// from its last registration.
template <class T> QString RegisteredName(TContainer& c, const QString& given) {
    c.RegisterType<T>().template Implements<IGreeter>(given);
    return c.Registrations().back().Name;
}
} // namespace

// An empty or blank name falls back to the class name without its namespaces, while template
// arguments keep their qualification; a given name is trimmed of surrounding spaces.
TEST(TContainer, NamesARegistrationAfterItsClassUnlessANameIsGiven) {
    struct Case {
        const char* name;
        std::function<QString(TContainer&, const QString&)> reg;
        const char* given;
        const char* expected;
    } cases[] = {
        {"global class", RegisteredName<TPlainGreeter>, "", "TPlainGreeter"},
        {"class in namespaces", RegisteredName<TambApp::Biz::TScopedGreeter>, "", "TScopedGreeter"},
        {"class in an unnamed namespace", RegisteredName<THiddenGreeter>, "", "THiddenGreeter"},
        {"template", RegisteredName<TambApp::Biz::TTemplateGreeter<TambApp::Biz::TScopedGreeter>>, "",
         "TTemplateGreeter<TambApp::Biz::TScopedGreeter>"},
        {"blank name", RegisteredName<TPlainGreeter>, " \t ", "TPlainGreeter"},
        {"given name, trimmed", RegisteredName<TPlainGreeter>, "  问候服务 ", "问候服务"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TContainer container;
        EXPECT_EQ(c.reg(container, QString::fromUtf8(c.given)), QString::fromUtf8(c.expected));
        EXPECT_EQ(container.Registrations().back().InterfaceName, QStringLiteral("IGreeter"));
    }
}

// A second IGreeter under the name TPlainGreeter is refused whether the name comes from the class
// or is given; the failed attempts add nothing, so two registrations remain.
TEST(TContainer, RefusesASecondRegistrationUnderOneNameAndCanTakeOneBack) {
    TContainer c;
    c.RegisterType<TPlainGreeter>().Implements<IGreeter>();
    EXPECT_THROW(c.RegisterType<TPlainGreeter>().Implements<IGreeter>(), ETambException);
    EXPECT_THROW(c.RegisterType<THiddenGreeter>().Implements<IGreeter>(QStringLiteral("TPlainGreeter")),
                 ETambException);
    c.RegisterType<THiddenGreeter>().Implements<IGreeter>();
    ASSERT_EQ(c.Registrations().size(), 2u);
    // A named Resolve picks THiddenGreeter out of the two registrations.
    EXPECT_EQ(std::static_pointer_cast<IGreeter>(
                  c.Resolve(typeid(IGreeter), IGreeter::InterfaceName(), QStringLiteral("THiddenGreeter")))
                  ->Greet(),
              QStringLiteral("hidden"));

    // Withdraw reports whether it removed something, so the second call for the same name gives
    // false.
    EXPECT_TRUE(c.Withdraw(QStringLiteral("IGreeter"), QStringLiteral("TPlainGreeter")));
    EXPECT_FALSE(c.Withdraw(QStringLiteral("IGreeter"), QStringLiteral("TPlainGreeter")));
    // With TPlainGreeter withdrawn, an unnamed Resolve finds the one registration left.
    EXPECT_EQ(
        std::static_pointer_cast<IGreeter>(c.Resolve(typeid(IGreeter), IGreeter::InterfaceName(), QString()))
            ->Greet(),
        QStringLiteral("hidden"));
}
