#pragma once
// Module manager and launcher: form modules are registered by class and
// opened by module id.
#include "Tamb.Core.h"

#include <QMetaObject>
#include <QWidget>
#include <functional>
#include <memory>

class TTambSkinForm;

// Id and title read from a form's module-entry text, an object literal with
// unquoted keys: {id:"ModuleCommHome",title:"税企互动首页"}.
struct TAMB_API TModuleEntry {
    QString Id;
    QString Title;
    static TModuleEntry Parse(const QString& text);
};

struct TAMB_API TModuleInfo {
    TModuleEntry Entry;
    const QMetaObject* FormClass = nullptr;
    QString ClassName() const { return QString::fromLatin1(FormClass->className()); }
};

// One registration made with the host, in the order it was made.
struct TAMB_API TRegistrationRecord {
    QString Kind;  // "module", "action" or "service"
    QString Key;   // module id, namespace or registered service name
    QString Title; // module title, action class or interface name
};

class TAMB_API TRegistrationJournal {
public:
    static void Add(const TRegistrationRecord& record);
    static QList<TRegistrationRecord> Records();
};

// The registrations of one module library, made while it is loaded, as one
// unit: all of them or none.
class TAMB_API TModuleRegistration {
public:
    // Runs ARegister. When it raises, every form, action namespace and
    // service it registered is taken back (and the component count with
    // them), the reason is logged and kept for the loader, and false is
    // returned.
    static bool Run(const QString& AModuleName, const std::function<void()>& ARegister);
    // Why the last Run failed, for the user; empty when nothing failed
    // since the previous call. The loader asks right after loading.
    static QString TakeFailure();
};

class TAMB_API IModuleManager {
public:
    virtual ~IModuleManager() = default;
    // The form class must derive from TTambSkinForm and carry
    // Q_CLASSINFO("ModuleEntry", "{id:...,title:...}") and a Q_INVOKABLE
    // constructor taking a parent widget; otherwise, or when another class
    // holds the module id already, ETambException is raised.
    virtual void Register(const QMetaObject& formClass, const QString& AGroup = QString()) = 0;
    virtual QList<TModuleInfo> Modules() const = 0;
    virtual const TModuleInfo* Find(const QString& moduleId) const = 0;
};

TAMB_API IModuleManager& ModuleManager();

// The client's own modules (its taxpayer, user, tools and help pages). The
// launcher opens them by id like the module's forms, but they are not
// registrations of the module: the module manager and the journal do not
// list them. A module id the module registered wins over a host one.
class TAMB_API THostModules {
public:
    // Same checks as IModuleManager::Register; adding a class again does
    // nothing.
    static void Add(const QMetaObject& formClass);
    static const TModuleInfo* Find(const QString& moduleId);
    static QList<TModuleInfo> Modules();
};

// Where the launcher puts forms that open in the client's frame. The client
// window installs one; without it such forms open as windows of their own.
class TAMB_API IModuleFrame {
public:
    virtual ~IModuleFrame() = default;
    virtual void ShowInFrame(TTambSkinForm* form, const TModuleInfo& module) = 0;
    virtual void ShowHistory(int AStep) = 0;
};

class TAMB_API IModuleLauncher {
public:
    virtual ~IModuleLauncher() = default;
    // Opens the module modally; true when the form gave back a value, which
    // is stored in AOutValue.
    virtual bool ShowModal(const QString& moduleId, QVariant& AOutValue) = 0;
    virtual bool ShowModal(const QString& moduleId, const QVariant& AParam, QVariant& AOutValue) = 0;
    // Opens the module as a window of its own with one parameter.
    virtual void Launch(const QString& moduleId, const QVariant& AParam = QVariant()) = 0;
    // Opens the module with these arguments (positions 1, 2, ...) and returns
    // after the form has closed, so the caller can read what it left behind.
    virtual void LaunchWithArgs(const QString& moduleId, const QVariantList& AArgs) = 0;
    virtual void LaunchInFrame(const QString& moduleId, const QVariant& AParam, const QString& AReserved) = 0;
    // Goes back (-1) or forward in the frame's history.
    virtual void ShowHistory(int AStep) = 0;
    virtual void SetFrame(IModuleFrame* frame) = 0;
    // Forms the launcher opened and that are still open.
    virtual QList<TTambSkinForm*> OpenForms() const = 0;
};

TAMB_API IModuleLauncher& ModuleLauncher();
