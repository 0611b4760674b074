// A stand-in for ovra.app whose registration fails half-way: a form, an
// action namespace and a service are registered, then a form without a
// module id is refused.
#include "Tamb.Container.h"
#include "Tamb.Module.h"
#include "Tamb.NativeAction.h"
#include "Tamb.UI.SkinForm.h"

// Carries a module entry, so its registration succeeds; it is the form the loader test then
// expects ModuleManager no longer to find.
class TFailingLoadForm : public TTambSkinForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleFailingLoad\",title:\"注册失败前的模块\"}")
public:
    Q_INVOKABLE explicit TFailingLoadForm(QWidget* parent = nullptr) : TTambSkinForm(parent) {}
};

// Has no ModuleEntry class info; registering it is the step that fails, and the loader's error
// names this class.
class TNoEntryForm : public TTambSkinForm {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TNoEntryForm(QWidget* parent = nullptr) : TTambSkinForm(parent) {}
};

class TFailingLoadActions : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE TFailingLoadActions() = default;
    Q_INVOKABLE QString Hello() { return QStringLiteral("hello"); }
};

class IFailingLoadService {
    TAMB_INTERFACE(IFailingLoadService)
public:
    virtual ~IFailingLoadService() = default;
};

class TFailingLoadService : public IFailingLoadService {};

namespace {
// The global instance's constructor runs when the library is loaded. The steps run in order, so a
// form, an action namespace, a service and a component count increment all come before the refused
// form, and the loader test checks that each one is undone.
struct TFailingModuleLoader {
    TFailingModuleLoader() {
        TModuleRegistration::Run(QStringLiteral("failing.app"), [] {
            ModuleManager().Register(TFailingLoadForm::staticMetaObject);
            RegisterNativeAction(QStringLiteral("failingload"), TFailingLoadActions::staticMetaObject);
            TSpringUtils::GetContainer().RegisterType<TFailingLoadService>().Implements<IFailingLoadService>();
            ++__componentCount;
            ModuleManager().Register(TNoEntryForm::staticMetaObject);
        });
    }
} gFailingModuleLoader;
} // namespace

#include "FailingModule.moc"
