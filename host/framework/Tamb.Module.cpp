/*
 * Holds the registries of module forms and opens a form by its module id. A form class becomes a
 * module through its "ModuleEntry" class info, from which TModuleEntry::Parse reads an id and a
 * title. Plugin modules go into the manager and host pages into THostModules. The launcher looks
 * an id up in the manager first, then in THostModules, then through TambHostModule. Each plugin
 * registration is also written to the journal, so TModuleRegistration::Run can undo, newest first,
 * everything that a failing registration callback made.
 */
#include "Tamb.Module.h"

#include "Tamb.Container.h"
#include "Tamb.Log.h"
#include "Tamb.UI.Guard.h"
#include "Tamb.UI.PaymentVoucher.h"
#include "Tamb.UI.SkinForm.h"

#include <QApplication>
#include <utility>
#include <algorithm>
#include <memory>
#include <vector>
#include <QMetaClassInfo>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>

// Defined with the native-action registry.
bool TambWithdrawNativeAction(const QString& ANamespace);

namespace {
// gJournalLock guards both gJournal and gLoadFailure.
QMutex gJournalLock;
QList<TRegistrationRecord> gJournal;
QString gLoadFailure;

QString EntryText(const QMetaObject& mo) {
    // With no "ModuleEntry" class info the text is empty, Parse finds no id, and ModuleInfoOf
    // refuses the class.
    const int i = mo.indexOfClassInfo("ModuleEntry");
    return i < 0 ? QString() : QString::fromUtf8(mo.classInfo(i).value());
}

// The module info of a form class; raises when the class cannot be a module.
TModuleInfo ModuleInfoOf(const QMetaObject& formClass) {
    const QString className = QString::fromLatin1(formClass.className());
    TModuleInfo info;
    info.FormClass = &formClass;
    info.Entry = TModuleEntry::Parse(EntryText(formClass));
    if (info.Entry.Id.isEmpty())
        throw ETambException(QStringLiteral("窗体类[%1]没有模块标识").arg(className));
    // Launching calls TTambSkinForm::CreateInstance on this class, so the class must derive from
    // the skin form and declare at least one invokable constructor.
    if (!formClass.inherits(&TTambSkinForm::staticMetaObject) || formClass.constructorCount() == 0)
        throw ETambException(QStringLiteral("窗体类[%1]不能作为模块创建").arg(className));
    return info;
}

QMutex gHostModulesLock;
// Never shrinks: Find's pointers stay valid.
std::vector<std::unique_ptr<TModuleInfo>> gHostModules;

class TModuleManagerImpl final : public IModuleManager {
public:
    // Registering the same class again only refreshes its entry in place. The same id under a
    // different class raises, and the registry is left as it was.
    void Register(const QMetaObject& formClass, const QString&) override {
        const TModuleInfo info = ModuleInfoOf(formClass);
        {
            QMutexLocker l(&FLock);
            auto it = std::find_if(FModules.begin(), FModules.end(),
                                   [&](const auto& m) { return m->Entry.Id == info.Entry.Id; });
            if (it != FModules.end() && (*it)->FormClass != &formClass)
                throw ETambException(
                    QStringLiteral("模块标识[%1]已由窗体类[%2]使用").arg(info.Entry.Id, (*it)->ClassName()));
            if (it != FModules.end())
                **it = info;
            else
                FModules.push_back(std::make_unique<TModuleInfo>(info));
        }
        // The journal record is written only after the entry is stored and FLock is released, so a
        // registration that raises leaves nothing to undo.
        TRegistrationJournal::Add({QStringLiteral("module"), info.Entry.Id, info.Entry.Title});
    }
    // Drops a module whose library failed to load. Entries are kept (Find's
    // pointers stay valid) but can no longer be found.
    void Withdraw(const QString& moduleId) {
        QMutexLocker l(&FLock);
        for (auto it = FModules.begin(); it != FModules.end(); ++it) {
            if ((*it)->Entry.Id == moduleId) {
                // Only the first match is moved. Moving it to FWithdrawn keeps the object alive
                // for pointers that Find already returned.
                FWithdrawn.push_back(std::move(*it));
                FModules.erase(it);
                return;
            }
        }
    }
    QList<TModuleInfo> Modules() const override {
        QMutexLocker l(&FLock);
        QList<TModuleInfo> out;
        for (const auto& m : FModules)
            out.append(*m);
        return out;
    }
    // Entries are held by pointer so what Find returns stays valid while
    // later modules are registered.
    const TModuleInfo* Find(const QString& moduleId) const override {
        QMutexLocker l(&FLock);
        for (const auto& m : FModules)
            if (m->Entry.Id == moduleId)
                return m.get();
        return nullptr;
    }

private:
    mutable QMutex FLock;
    std::vector<std::unique_ptr<TModuleInfo>> FModules;
    std::vector<std::unique_ptr<TModuleInfo>> FWithdrawn;
};

// A function-local static, so the manager is built on first use, whatever order the libraries
// register in.
TModuleManagerImpl& Manager() {
    static TModuleManagerImpl m;
    return m;
}

class TModuleLauncherImpl final : public IModuleLauncher {
public:
    bool ShowModal(const QString& moduleId, QVariant& AOutValue) override {
        return ShowModal(moduleId, QVariant(), AOutValue);
    }
    // The form receives a list that starts with a null item, followed by AParam. If initialization
    // raises, the unique_ptr frees the form. An invalid OutValue means no result: the method
    // returns false and leaves AOutValue unchanged.
    bool ShowModal(const QString& moduleId, const QVariant& AParam, QVariant& AOutValue) override {
        const TModuleInfo info = Require(moduleId);
        std::unique_ptr<TTambSkinForm> form(Create(info, QVariantList{QVariant(), AParam}, QApplication::activeWindow()));
        form->RunInitialize();
        TModalSeam::Exec(*form);
        form->RunFinalize();
        if (!form->OutValue().isValid())
            return false;
        AOutValue = form->OutValue();
        return true;
    }
    void Launch(const QString& moduleId, const QVariant& AParam) override {
        ShowWindow(Require(moduleId), QVariantList{QVariant(), AParam});
    }
    // The same modal sequence as ShowModal, but AArgs follow the leading null item one by one, and
    // the form's result is dropped.
    void LaunchWithArgs(const QString& moduleId, const QVariantList& AArgs) override {
        const TModuleInfo info = Require(moduleId);
        QVariantList params{QVariant()};
        params.append(AArgs);
        std::unique_ptr<TTambSkinForm> form(Create(info, params, QApplication::activeWindow()));
        form->RunInitialize();
        TModalSeam::Exec(*form);
        form->RunFinalize();
    }
    void LaunchInFrame(const QString& moduleId, const QVariant& AParam, const QString&) override {
        const TModuleInfo info = Require(moduleId);
        // With no frame set, the module opens as a window of its own.
        if (!FFrame) {
            ShowWindow(info, QVariantList{QVariant(), AParam});
            return;
        }
        // Owned here until the frame takes it, so a failing Initialize frees it.
        std::unique_ptr<TTambSkinForm> form(Create(info, QVariantList{QVariant(), AParam}, nullptr));
        form->RunInitialize();
        Track(form.get());
        FFrame->ShowInFrame(form.release(), info);
    }
    void ShowHistory(int AStep) override {
        if (FFrame)
            FFrame->ShowHistory(AStep);
    }
    void SetFrame(IModuleFrame* frame) override { FFrame = frame; }
    // Forms that have already been destroyed show up as null QPointers and are skipped.
    QList<TTambSkinForm*> OpenForms() const override {
        QList<TTambSkinForm*> out;
        for (const auto& p : FOpen)
            if (p)
                out.append(p.data());
        return out;
    }

private:
    // Returns a copy, so the caller is unaffected if the entry is withdrawn later. A host module
    // found through TambHostModule is not checked by ModuleInfoOf, and an unknown id raises.
    TModuleInfo Require(const QString& moduleId) const {
        const TModuleInfo* info = ModuleManager().Find(moduleId);
        if (info)
            return *info;
        if (const TModuleInfo* page = THostModules::Find(moduleId))
            return *page;
        // Modules of the host itself (the payment vouchers) need no registration.
        if (const QMetaObject* host = TambHostModule(moduleId)) {
            TModuleInfo h;
            h.FormClass = host;
            h.Entry = TModuleEntry::Parse(EntryText(*host));
            return h;
        }
        throw ETambException(QStringLiteral("模块[%1]未注册").arg(moduleId));
    }
    TTambSkinForm* Create(const TModuleInfo& info, const QVariantList& params, QWidget* parent) {
        TTambSkinForm* form = TTambSkinForm::CreateInstance(*info.FormClass, parent);
        form->SetParameters(params);
        // A title that the form sets itself takes precedence over the title from its entry.
        if (form->windowTitle().isEmpty())
            form->setWindowTitle(info.Entry.Title);
        return form;
    }
    void Track(TTambSkinForm* form) {
        // Entries of forms that were closed and destroyed are pruned on each insert, so FOpen does
        // not grow with every window that is opened.
        FOpen.removeAll(QPointer<TTambSkinForm>());
        FOpen.append(form);
    }
    void ShowWindow(const TModuleInfo& info, const QVariantList& params) {
        std::unique_ptr<TTambSkinForm> form(Create(info, params, nullptr));
        // With WA_DeleteOnClose the window deletes itself when closed. Until show, the unique_ptr
        // still frees the form if initialization raises.
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->RunInitialize();
        Track(form.get());
        form.release()->show();
    }

    IModuleFrame* FFrame = nullptr;
    QList<QPointer<TTambSkinForm>> FOpen;
};
} // namespace

// Each field is the first quoted value after its key, and a missing key gives an empty string. For
// example, 'id: "sales", title: "Sales"' gives Id "sales" and Title "Sales". Because of \b,
// "userid: ..." does not match.
TModuleEntry TModuleEntry::Parse(const QString& text) {
    static const QRegularExpression idRe(QStringLiteral(R"(\bid\s*:\s*"([^"]*)\")"));
    static const QRegularExpression titleRe(QStringLiteral(R"(\btitle\s*:\s*"([^"]*)\")"));
    TModuleEntry e;
    e.Id = idRe.match(text).captured(1);
    e.Title = titleRe.match(text).captured(1);
    return e;
}

// Adding the same class again does nothing, while a clash of ids raises. Host pages are not
// written to the journal, so a failing load never removes them.
void THostModules::Add(const QMetaObject& formClass) {
    const TModuleInfo info = ModuleInfoOf(formClass);
    QMutexLocker l(&gHostModulesLock);
    for (const auto& m : gHostModules) {
        if (m->FormClass == &formClass)
            return;
        if (m->Entry.Id == info.Entry.Id)
            throw ETambException(
                QStringLiteral("模块标识[%1]已由窗体类[%2]使用").arg(info.Entry.Id, m->ClassName()));
    }
    gHostModules.push_back(std::make_unique<TModuleInfo>(info));
}

// gHostModules is only appended to, so the pointer returned here stays valid.
const TModuleInfo* THostModules::Find(const QString& moduleId) {
    QMutexLocker l(&gHostModulesLock);
    for (const auto& m : gHostModules)
        if (m->Entry.Id == moduleId)
            return m.get();
    return nullptr;
}

QList<TModuleInfo> THostModules::Modules() {
    QMutexLocker l(&gHostModulesLock);
    QList<TModuleInfo> out;
    for (const auto& m : gHostModules)
        out.append(*m);
    return out;
}

void TRegistrationJournal::Add(const TRegistrationRecord& record) {
    QMutexLocker l(&gJournalLock);
    gJournal.append(record);
}

QList<TRegistrationRecord> TRegistrationJournal::Records() {
    QMutexLocker l(&gJournalLock);
    return gJournal;
}

IModuleManager& ModuleManager() {
    return Manager();
}

// Any exception from ARegister is caught and not rethrown. Every journal record past mark is then
// taken out and undone. A service counts off __componentCount only when the container reports that
// it withdrew it. The reason is logged with the number of records undone and kept for TakeFailure.
bool TModuleRegistration::Run(const QString& AModuleName, const std::function<void()>& ARegister) {
    qsizetype mark;
    {
        QMutexLocker l(&gJournalLock);
        mark = gJournal.size();
    }
    try {
        ARegister();
        return true;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        QList<TRegistrationRecord> made;
        {
            QMutexLocker l(&gJournalLock);
            made = gJournal.mid(mark);
            gJournal.resize(mark);
        }
        // Taken back newest first, so the host is as it was before the load.
        for (auto it = made.crbegin(); it != made.crend(); ++it) {
            if (it->Kind == QLatin1String("module")) {
                Manager().Withdraw(it->Key);
            } else if (it->Kind == QLatin1String("action")) {
                TambWithdrawNativeAction(it->Key);
            } else if (it->Kind == QLatin1String("service")) {
                if (TSpringUtils::GetContainer().Withdraw(it->Title, it->Key))
                    --__componentCount;
            }
        }
        const QString reason = TUIGuard::LogText(error);
        TLoggerUtils::Error(QStringLiteral("模块[%1]注册失败，已撤销%2项注册:%3")
                                .arg(AModuleName)
                                .arg(made.size())
                                .arg(reason),
                            false);
        QMutexLocker l(&gJournalLock);
        gLoadFailure = reason;
        return false;
    }
}

// Returns the last failure reason and clears it, so a second call returns an empty string.
QString TModuleRegistration::TakeFailure() {
    QMutexLocker l(&gJournalLock);
    return std::exchange(gLoadFailure, QString());
}

IModuleLauncher& ModuleLauncher() {
    static TModuleLauncherImpl l;
    return l;
}
