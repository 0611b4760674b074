#pragma once
// Registers the module's forms, native actions and services with the host.
#include "Tamb.Container.h"

namespace TambFrame {
// Runs every registration in the module's fixed order. Called once, when the
// library is loaded; a second call does nothing.
void RegisterModule();

// Registers a service implementation under an interface (name trimmed; an
// empty name stands for the implementation's type name) and counts it.
template <class TImpl, class I>
void RegisterService(const QString& typeName, const QString& name = QString()) {
    TSpringUtils::GetContainer().RegisterType<TImpl>(typeName).template Implements<I>(name);
    ++__componentCount;
}
} // namespace TambFrame
