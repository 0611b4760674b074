#pragma once
// Loads the module library the client is built around.
#include <QString>

namespace TambShell {
// <installation folder>/ovra.app
QString ModuleLibraryPath();

// Loads the library at APath once (RTLD_NOW, so a missing symbol shows up
// here rather than on first use). Loading runs the module's registrations;
// when one of them fails the load fails with its reason. Returns the
// handle, or nullptr with a message for the user that names the file in
// AError.
void* LoadModuleLibrary(const QString& APath, QString& AError);
} // namespace TambShell
