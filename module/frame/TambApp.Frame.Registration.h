#pragma once
// Registers the module's forms, native actions and services with the host.
#include "Tamb.Container.h"

namespace TambFrame {
// Runs every registration in the module's fixed order. Called once, when the
// library is loaded; a second call does nothing.
void RegisterModule();

// Registers a service implementation under an interface and counts it.
// The name is trimmed; an empty one stands for the implementation's own
// class name, so the name always follows the class.
template <class TImpl, class I> void RegisterService(const QString& name = QString()) {
    TSpringUtils::GetContainer().RegisterType<TImpl>().template Implements<I>(name);
    ++__componentCount;
}
} // namespace TambFrame
