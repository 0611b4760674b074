/*
 * Estimates the VAT burden as VAT over sales less costs, shown as a percent. All three amounts
 * must be filled. Equal sales and costs answer 0 % instead of dividing, and any other case formats
 * the quotient.
 */
#include "TambApp.UI.Sfjsq.Ygzsf.h"

#include "Tamb.UI.CommonDialog.h"
#include "TambApp.UI.TaxTools.Common.h"

#include <QPushButton>

TYgzsfForm::TYgzsfForm(QWidget* parent) : TTambSkinForm(parent) {
    TCalculatorLayout layout(this, QStringLiteral("营改增税负测算"));
    edtSales = layout.AddCurrency(QStringLiteral("edtSales"), QStringLiteral("公司当期销售额："),
                                  QStringLiteral("元"));
    edtCost = layout.AddCurrency(QStringLiteral("edtCost"), QStringLiteral("公司当期成本、费用："),
                                 QStringLiteral("元"));
    edtVat = layout.AddCurrency(QStringLiteral("edtVat"), QStringLiteral("公司当期增值税税额："),
                                QStringLiteral("元"));
    connect(layout.AddOKButton(), &QPushButton::clicked, this, &TYgzsfForm::btnOKClick);
    lblResult = layout.AddResult(QStringLiteral("lblResult"), QStringLiteral("测算结果："),
                                 QStringLiteral("点击确定后显示"));
    layout.AddFormula(QStringLiteral("公式说明："),
                      {QStringLiteral("增值税税负 = 增值税税额 ÷ （ 销售额 - 成本、费用 ）")});
}

void TYgzsfForm::Initialize() {
    // Unlike the other calculators, this one runs the base form's Initialize first.
    TTambSkinForm::Initialize();
    setWindowTitle(QStringLiteral("营改增税负测算"));
}

void TYgzsfForm::btnOKClick() {
    if (edtSales->IsEmpty()) {
        TCommonDialog::ShowErrorMessage(QStringLiteral("请输入公司当期销售额。"));
        return;
    }
    if (edtCost->IsEmpty()) {
        TCommonDialog::ShowErrorMessage(QStringLiteral("请输入公司当期成本、费用。"));
        return;
    }
    if (edtVat->IsEmpty()) {
        TCommonDialog::ShowErrorMessage(QStringLiteral("请输入公司当期增值税税额。"));
        return;
    }
    // Costs above sales make the base negative, and then the burden is negative too.
    const double base = edtSales->Value() - edtCost->Value();
    // Equal amounts typed differently ("100" and "100.00") leave nothing to
    // divide by; they read the same as identical texts.
    if (edtCost->text() == edtSales->text() || base == 0) {
        lblResult->SetCaption(QStringLiteral("营改增税负为0%。"));
        return;
    }
    // Example: sales 1000, costs 600 and VAT 20 give 20 ÷ 400 × 100 = 5.
    const double burden = edtVat->Value() / base * 100;
    lblResult->SetCaption(QStringLiteral("营改增税负为") + TTaxTools::FormatAmount(burden) +
                          QStringLiteral("%。"));
}
