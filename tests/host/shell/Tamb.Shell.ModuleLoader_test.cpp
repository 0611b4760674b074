// Loading a module library whose registration fails.
#include "Tamb.Container.h"
#include "Tamb.Module.h"
#include "Tamb.NativeAction.h"
#include "Tamb.Shell.ModuleLoader.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

// Loads a library whose registration stops part-way. It checks that the load returns null, with an
// error that names the file and the form without a module id. It also checks that the module
// manager, native actions, container, component count and journal are each back to their counts
// from before the load.
TEST(ShellModuleLoader, ARegistrationThatFailsFailsTheLoadAndTakesBackWhatItRegistered) {
    // Counts are taken before the load, so the checks hold whatever earlier tests in this
    // executable registered.
    const int journal = TRegistrationJournal::Records().size();
    const int components = __componentCount;
    const int modules = ModuleManager().Modules().size();

    QString error;
    EXPECT_EQ(TambShell::LoadModuleLibrary(QStringLiteral(OVRA_FAILING_MODULE), error), nullptr);
    EXPECT_TRUE(error.startsWith(QStringLiteral("模块文件[%1]注册失败：").arg(OVRA_FAILING_MODULE))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("窗体类[TNoEntryForm]没有模块标识"))) << error.toStdString();

    // Nothing of it is left with the host.
    EXPECT_EQ(ModuleManager().Find(QStringLiteral("ModuleFailingLoad")), nullptr);
    EXPECT_EQ(ModuleManager().Modules().size(), modules);
    EXPECT_EQ(TNativeActionRegistry::Find(QStringLiteral("failingload")), nullptr);
    for (const TServiceRegistration& r : TSpringUtils::GetContainer().Registrations())
        EXPECT_NE(r.InterfaceName, QStringLiteral("IFailingLoadService"));
    EXPECT_EQ(__componentCount, components);
    EXPECT_EQ(TRegistrationJournal::Records().size(), journal);
    EXPECT_TRUE(TModuleRegistration::TakeFailure().isEmpty());
}
