/*
 * Computes the monthly income tax and the after-tax wage. The taxable amount is the wage less
 * insurance and the threshold, and a six-bracket table with a 45 % top rate gives the tax.
 * Initialize presets the threshold to 3500.
 */
#include "TambApp.UI.Sfjsq.Gsjsq.h"

#include "Tamb.UI.CommonDialog.h"
#include "TambApp.UI.TaxTools.Common.h"

#include <QPushButton>

TGsjsqForm::TGsjsqForm(QWidget* parent) : TTambSkinForm(parent) {
    TCalculatorLayout layout(this, QStringLiteral("个税计算器"));
    edtIncome =
        layout.AddCurrency(QStringLiteral("edtIncome"), QStringLiteral("税前月收入："), QStringLiteral("元"));
    edtInsurance = layout.AddCurrency(QStringLiteral("edtInsurance"), QStringLiteral("社保/公积金："),
                                      QStringLiteral("元"));
    edtThreshold = layout.AddCurrency(QStringLiteral("edtThreshold"), QStringLiteral("个人起征点："),
                                      QStringLiteral("元"));
    connect(layout.AddOKButton(), &QPushButton::clicked, this, &TGsjsqForm::btnOKClick);
    lblAfterTax = layout.AddResult(QStringLiteral("lblAfterTax"), QStringLiteral("税后月收入："));
    lblTax = layout.AddResult(QStringLiteral("lblTax"), QStringLiteral("缴纳个税："));
    layout.AddFormula(QStringLiteral("公式说明："),
                      {QStringLiteral("税后月收入 = 税前月收入 - 社保/公积金 - 应纳个人所得税税额"),
                       QStringLiteral("应纳个人所得税税额 = 应纳税金额 × 适用税率 - 速算扣除数")});
}

void TGsjsqForm::Initialize() {
    setWindowTitle(QStringLiteral("个税计算器"));
    edtThreshold->SetValue(3500);
}

double TGsjsqForm::IncomeTax(double ATaxable) {
    struct TBracket {
        double Upper, Rate, Deduction;
    };
    // Each bracket applies up to and including Upper, with the quick deduction that makes the tax
    // continuous across bounds.
    static constexpr TBracket kBrackets[] = {{1500, 0.03, 0},     {4500, 0.1, 105},   {9000, 0.2, 555},
                                             {35000, 0.25, 1005}, {55000, 0.3, 2755}, {80000, 0.35, 5505}};
    // A wage at or under insurance plus threshold gives a negative or zero amount, and so no tax.
    if (ATaxable <= 0)
        return 0;
    for (const TBracket& b : kBrackets)
        if (ATaxable <= b.Upper)
            return ATaxable * b.Rate - b.Deduction;
    // Above 80000 the top rate of 45 % applies.
    return ATaxable * 0.45 - 13505;
}

void TGsjsqForm::btnOKClick() {
    // An empty insurance box is allowed. Only a negative value is refused.
    if (edtIncome->IsEmpty() || edtIncome->Value() < 0) {
        TCommonDialog::ShowErrorMessage(QStringLiteral("请正确填写【税前月收入】金额。"));
        return;
    }
    if (edtInsurance->Value() < 0) {
        TCommonDialog::ShowErrorMessage(QStringLiteral("请正确填写【社保/公积金】金额。"));
        return;
    }
    if (edtThreshold->IsEmpty() || edtThreshold->Value() < 0) {
        TCommonDialog::ShowErrorMessage(QStringLiteral("请正确填写【个人起征点】金额。"));
        return;
    }
    const double income = edtIncome->Value();
    const double insurance = edtInsurance->Value();
    // Example: income 10000, insurance 1000 and threshold 3500 leave 5500 taxable. That falls in
    // the 9000 bracket, giving 5500 × 0.2 − 555 = 545 tax and 8455 after tax.
    const double tax = TTaxTools::Round2(IncomeTax(income - insurance - edtThreshold->Value()));
    lblAfterTax->SetCaption(TTaxTools::MoneyText(income - insurance - tax));
    lblTax->SetCaption(TTaxTools::MoneyText(tax));
}
