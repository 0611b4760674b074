/*
 * Lists the enabled query modules from the local configuration table and opens a module's page in
 * the frame form; TTaxQueryFrameForm uses the same helpers. Showing asks the data-sync helper for
 * the chart data with the form's handle. When its message arrives, WndProc makes the page redraw,
 * and GetGraphData serves the session's stored text or twelve empty months until then.
 */
#include "TambApp.UI.Sscx.TaxQueryHomeForm.h"

#include "Tamb.App.h"
#include "Tamb.DataSync.h"
#include "Tamb.Module.h"
#include "TambApp.Data.Entities.h"
#include "TambApp.Data.EntityPersister.h"
#include "TambApp.Frame.Contract.h"

QString TaxQuery::Modules(const QString& AExcludedGroup) {
    // Only rows with Enabled "1", in SortNo order.
    auto fetcher = TEntityFetcher<TTaxQueryModuleConfig>::Create(Repository::GetPersisterProxy())
                       ->Eq(QStringLiteral("Enabled"), QStringLiteral("1"))
                       ->Asc(QStringLiteral("SortNo"));
    TObjectListEx<TTaxQueryModuleConfig> list;
    fetcher->List(list);
    QJsonArray a;
    for (const TTaxQueryModuleConfig* m : list) {
        if (!AExcludedGroup.isEmpty() && m->groupId == AExcludedGroup)
            continue;
        a.append(QJsonObject{{QStringLiteral("groupId"), m->groupId},
                             {QStringLiteral("moduleId"), m->moduleId},
                             {QStringLiteral("title"), m->title}});
    }
    return TambFrame::ToJson(a);
}

QString TaxQuery::PageName(const QString& AModuleId) {
    // Lower-cases first, so "Form" in any case is removed, at every occurrence: "GsscjysdnscxForm"
    // gives "gsscjysdnscx" and "InformForm" gives "in"; the result must still pass the frame's
    // page-name check.
    return AModuleId.toLower().remove(QStringLiteral("form"));
}

void TaxQuery::Load(const QString& AModuleId) {
    ModuleLauncher().LaunchInFrame(QStringLiteral("ModuleTaxQueryFrame"), PageName(AModuleId), QString());
}

TTaxQueryHomeForm::TTaxQueryHomeForm(QWidget* parent)
    : THtmlPageForm(QStringLiteral("res:misc@/html/taxQueryHome.html"), parent) {
    FView->SetScriptTarget(this, THtmlPageForm::staticMetaObject);
}

QVariant TTaxQueryHomeForm::GetTaxQueryModules() {
    return TaxQuery::Modules(QString());
}

void TTaxQueryHomeForm::LoadQueryModule(const QString& AModuleId) {
    TaxQuery::Load(AModuleId);
}

QVariant TTaxQueryHomeForm::GetGraphData() {
    const QString data = TApp::GetContext()
                             .GetSession()
                             .GetValue(QString::fromLatin1(TDataSyncHelper::SscxHomeDataKey))
                             .toString();
    if (!data.isEmpty())
        return data;
    return TambFrame::ToJson(QJsonObject{{QStringLiteral("SB12"), TDataSyncHelper::TwelveMonthSeries({})},
                                         {QStringLiteral("JK12"), TDataSyncHelper::TwelveMonthSeries({})}});
}

void TTaxQueryHomeForm::Showing() {
    FView->Showing();
    // The view is shown before the fetch is requested; the answer comes back as a message to this
    // form's handle.
    TDataSyncHelper::GetSscxHomeData(Handle());
}

bool TTaxQueryHomeForm::WndProc(int AMsg) {
    // Any other message goes to the base class; this one is reported handled.
    if (AMsg != TDataSyncHelper::WM_SSCX_HOME_DATA)
        return THtmlPageForm::WndProc(AMsg);
    FView->Call(QStringLiteral("drawGraph"));
    return true;
}
