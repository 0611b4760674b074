/*
 * Turns the registered modules and a set of permitted ids into the navigation's groups, and reads
 * the permitted ids and the enabled taxpayers the shell shows. Navigation walks the placement
 * table first, so those modules keep its group and order. It then puts every other permitted,
 * registered module under 其他. Ids in the not-offered list are marked as placed beforehand, so they
 * never appear. Groups come out in the order their first entry was added.
 */
#include "Tamb.Shell.Navigation.h"

#include "Tamb.Container.h"
#include "Tamb.Data.Persister.h"
#include "Tamb.Module.h"
#include "TambApp.Biz.Intf.UserService.h"

namespace {
struct TPlace {
    const char* Group;
    const char* ModuleId;
    bool Modal;
};

// Where each module is found. The order is the order on screen.
const TPlace kPlaces[] = {
    {"首页", "ModuleOvraHome", false},          {"税企互动", "ModuleCommHome", false},
    {"税企互动", "ModuleZxkfHome", false},      {"办税", "ModuleTaxApplyHomeV1", false},
    {"办税", "ModuleSTBIntegration", false},    {"办税", "ModuleSTBIntegrationBS", false},
    {"办税", "ModuleSTBIntegrationAlt", false},
    {"查询", "ModuleTaxQueryHome", false},      {"查询", "ModulePersonalIncomeTaxQuery", false},
    {"工具", "ModuleTaxToolsHome", false},      {"培训与帮助", "ModuleCoursewareHome", false},
    {"培训与帮助", "ModuleFaqHome", false},     {"系统", "ModuleTaxpayerHome", false},
    {"系统", "ModuleUserManage", false},        {"系统", "ModuleXtszHome", true},
};

// Opened from other modules with the parameters they need, never alone
// (the social-insurance site from the e-tax home's 社保费申报, with the
// address and token of its single sign-on).
const char* const kNotOffered[] = {
    "ModuleNoticeDetail",         "ModuleNoticeDetailData", "ModuleTaxQueryFrame",
    "ModuleApplyReceiptView",     "ModuleApplyAttachmentRepos", "ModuleSTBLoginSecret",
    "ModuleSBFDeclareWrapper",
};

// The loaded library's registry is asked first, so an id it registers wins over a host module with
// the same id.
const TModuleInfo* Known(const QString& id) {
    if (const TModuleInfo* m = ModuleManager().Find(id))
        return m;
    return THostModules::Find(id);
}
} // namespace

QList<TShellNavGroup> TambShell::Navigation(const QSet<QString>& APermitted) {
    QList<TShellNavGroup> groups;
    QSet<QString> placed;
    for (const char* id : kNotOffered)
        placed.insert(QString::fromLatin1(id));
    // The returned reference is used at once, before the next append can move the list's items.
    auto groupNamed = [&](const QString& title) -> TShellNavGroup& {
        for (TShellNavGroup& g : groups)
            if (g.Title == title)
                return g;
        groups.append({title, {}});
        return groups.last();
    };
    for (const TPlace& p : kPlaces) {
        const QString id = QString::fromLatin1(p.ModuleId);
        // Marked even when the module is unknown or not permitted, so a listed module can never
        // also land under 其他.
        placed.insert(id);
        const TModuleInfo* m = Known(id);
        if (!m || !APermitted.contains(id))
            continue;
        groupNamed(QString::fromUtf8(p.Group)).Entries.append({id, m->Entry.Title, p.Modal});
    }
    QList<TModuleInfo> rest = ModuleManager().Modules();
    rest.append(THostModules::Modules());
    for (const TModuleInfo& m : std::as_const(rest)) {
        if (placed.contains(m.Entry.Id) || !APermitted.contains(m.Entry.Id))
            continue;
        // Marking here keeps an id that both the library and the host register to a single entry.
        placed.insert(m.Entry.Id);
        groupNamed(QStringLiteral("其他")).Entries.append({m.Entry.Id, m.Entry.Title, false});
    }
    groups.removeIf([](const TShellNavGroup& g) { return g.Entries.isEmpty(); });
    return groups;
}

QSet<QString> TambShell::PermittedModules(const QString& AUserId) {
    QSet<QString> out;
    // No user means no permitted modules, and so an empty navigation.
    if (AUserId.isEmpty())
        return out;
    TObjectListEx<TModuleItem> items;
    ServiceLocator::GetService<IUserService>()->GetUserModules(AUserId, items);
    for (TModuleItem* item : items)
        out.insert(item->Id);
    return out;
}

QList<TShellTaxpayerItem> TambShell::Taxpayers() {
    QList<TShellTaxpayerItem> out;
    // Only enabled taxpayers, sorted by nsrmc; each item takes the three columns in the query's
    // order.
    auto ds = TDatabase::Default()->Persister().Query(
        QStringLiteral("SELECT id,nsrmc,nsrsbh FROM t_taxpayers WHERE enabled=1 ORDER BY nsrmc"));
    for (; !ds->Eof(); ds->Next())
        out.append({ds->Fields(0).AsString(), ds->Fields(1).AsString(), ds->Fields(2).AsString()});
    return out;
}
