#pragma once
#include "TambApp.UI.HtmlForm.h"

// The tax-query home: the query modules by group and a twelve-month chart of
// the current taxpayer's declarations and payments. Its page calls the
// methods below as native.view.<Method>(...).
class TTaxQueryHomeForm : public THtmlPageForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleTaxQueryHome\",title:\"涉税查询首页\"}")
public:
    Q_INVOKABLE explicit TTaxQueryHomeForm(QWidget* parent = nullptr);

    // [{"groupId","moduleId","title"}] of the enabled query modules.
    Q_INVOKABLE QVariant GetTaxQueryModules();
    // Opens the module's query page in the client's frame.
    Q_INVOKABLE void LoadQueryModule(const QString& AModuleId);
    // {"SB12": series, "JK12": series} as the host prepared it; twelve zero
    // months when it has not (yet).
    Q_INVOKABLE QVariant GetGraphData();

protected:
    void Showing() override;
    // The chart data is ready: the page redraws its chart ("drawGraph").
    bool WndProc(int AMsg) override;
};

namespace TaxQuery {
// The enabled modules, leaving out one group (empty: none).
QString Modules(const QString& AExcludedGroup);
// Lower-cased, every "form" removed: the frame's page name.
QString PageName(const QString& AModuleId);
void Load(const QString& AModuleId);
} // namespace TaxQuery
