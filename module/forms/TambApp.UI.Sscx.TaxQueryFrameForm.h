#pragma once
#include "TambApp.UI.HtmlForm.h"

// One query page of the tax-query function, named by launch parameter 1
// (res:misc@html/taxquery/<name>.html). Its page calls the methods below as
// native.view.<Method>(...).
//
// Query reports to the page's "complete" with one JSON text:
//   {"rows":[{field: text, ...}], "recordCount": n, "pageCount": n}
// and, when the query failed, "error" with the message for the user.
class TTaxQueryFrameForm : public THtmlPageForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleTaxQueryFrame\",title:\"涉税查询功能框架\"}")
public:
    Q_INVOKABLE explicit TTaxQueryFrameForm(QWidget* parent = nullptr);

    // As the home's, without the group "fpsyxx".
    Q_INVOKABLE QVariant GetTaxQueryModules();
    Q_INVOKABLE void LoadQueryModule(const QString& AModuleId);
    // [{"value","text"}] of the current taxpayer's valid levy items, each once.
    Q_INVOKABLE QVariant GetCurrentTaxpayerTaxItems();
    // [{"value","text"}] of its levy item details under one levy item.
    Q_INVOKABLE QVariant GetCurrentTaxpayerZspm(const QString& AZsxmDm);
    Q_INVOKABLE QVariant GetDictItems(const QString& ADictName);
    // [{"value","text","zjzlDm"}] of the taxpayer's investors as the platform
    // has them; the taxpayer itself when it lists none.
    Q_INVOKABLE QVariant GetDictTZFXXItems();
    // Runs the query in the background; see above.
    Q_INVOKABLE QVariant Query(int ALoadingBoxHandle, const QString& AQueryId, const QString& AConditions,
                               const QString& AFields, int APageNow, int APageSize);

    // Pages of APageSize for ARecordCount records (rounded up); raises for a
    // page size below 1.
    static int PageCount(int ARecordCount, int APageSize);
    // The shipped page for a page name; empty when there is none.
    static QString PageAddress(const QString& APageName);

protected:
    void Initialize() override;
};
