/*
 * Medical insurance calculator, built directly on TTambSkinForm because it covers two funds rather
 * than one pair of rates. The constructor lays out the wage inputs, one section per fund and three
 * result lines. Initialize presets the rates and the fixed amount. btnOKClick checks all six
 * inputs, sums each fund and writes the total and both parts. The explanation block is the same
 * text the other contribution calculators show.
 */
#include "TambApp.UI.Wxyj.Ylbx.h"

#include "Tamb.UI.CommonDialog.h"
#include "TambApp.UI.TaxTools.Common.h"
#include "TambApp.UI.Wxyj.Common.h"

#include <QPushButton>

TYbaoForm::TYbaoForm(QWidget* parent) : TTambSkinForm(parent) {
    TCalculatorLayout layout(this, QStringLiteral("医疗保险计算器"));
    edtWage =
        layout.AddCurrency(QStringLiteral("edtWage"), QStringLiteral("当前月工资："), QStringLiteral("元"));
    edtAverage = layout.AddCurrency(QStringLiteral("edtAverage"), QStringLiteral("本市职工上年月平均工资："),
                                    QStringLiteral("元"));
    layout.AddSection(QStringLiteral("基本医疗保险资金："));
    edtBasicEmployerRate = layout.AddCurrency(QStringLiteral("edtBasicEmployerRate"),
                                              QStringLiteral("单位缴纳比例："), QStringLiteral("%"));
    edtBasicEmployeeRate = layout.AddCurrency(QStringLiteral("edtBasicEmployeeRate"),
                                              QStringLiteral("个人缴纳比例："), QStringLiteral("%"));
    layout.AddSection(QStringLiteral("大额医疗费用互助资金："));
    edtMajorEmployerRate = layout.AddCurrency(QStringLiteral("edtMajorEmployerRate"),
                                              QStringLiteral("单位缴纳比例："), QStringLiteral("%"));
    edtMajorEmployeeAmount = layout.AddCurrency(QStringLiteral("edtMajorEmployeeAmount"),
                                                QStringLiteral("个人缴纳金额："), QStringLiteral("元"));
    connect(layout.AddOKButton(), &QPushButton::clicked, this, &TYbaoForm::btnOKClick);
    lblTotal = layout.AddResult(QStringLiteral("lblTotal"), QStringLiteral("本月缴存医疗保险金金额："));
    lblBasic = layout.AddResult(QStringLiteral("lblBasic"), QStringLiteral("其中基本医疗保险资金："));
    lblMajor = layout.AddResult(QStringLiteral("lblMajor"), QStringLiteral("其中大额医疗费用互助资金："));
    layout.AddFormula(QString(), TWxyj::Explanation());
}

// Defaults: the basic fund at 8 and 2 percent, and the major-illness fund at 1 percent for the
// employer plus a fixed employee amount of 2.
void TYbaoForm::Initialize() {
    setWindowTitle(QStringLiteral("医疗保险计算器"));
    edtBasicEmployerRate->SetValue(8);
    edtBasicEmployeeRate->SetValue(2);
    edtMajorEmployerRate->SetValue(1);
    edtMajorEmployeeAmount->SetValue(2);
}

void TYbaoForm::btnOKClick() {
    const QPair<TTambCurrencyEdit*, QString> required[] = {
        {edtWage, QStringLiteral("当前月工资不能为空。")},
        {edtAverage, QStringLiteral("本市职工上年月平均工资不能为空。")},
        {edtBasicEmployerRate, QStringLiteral("基本医疗保险资金：单位缴纳比例不能为空。")},
        {edtBasicEmployeeRate, QStringLiteral("基本医疗保险资金：个人缴纳比例不能为空。")},
        {edtMajorEmployerRate, QStringLiteral("大额医疗费用互助资金：单位缴纳比例不能为空。")},
        {edtMajorEmployeeAmount, QStringLiteral("大额医疗费用互助资金：个人缴纳金额不能为空。")}};
    // Inputs are checked in array order. The first empty one is reported and the calculation
    // stops.
    for (const auto& [box, message] : required)
        if (box->IsEmpty()) {
            TCommonDialog::ShowErrorMessage(message);
            return;
        }

    using TTaxTools::BoundedContribution;
    const double wage = edtWage->Value();
    const double average = edtAverage->Value();
    // Each rate is bounded on its own. With average 10000 and wage 5000, the employer's 8 % gives
    // 400, raised to the floor of 480, and the employee's 2 % gives 100, raised to 120, so basic
    // is 600.
    const double basic = BoundedContribution(wage, average, edtBasicEmployerRate->Value()) +
                         BoundedContribution(wage, average, edtBasicEmployeeRate->Value());
    // The employee's share of the major-illness fund is a fixed amount, not
    // a rate of the wage, so it is not bounded.
    const double major =
        edtMajorEmployeeAmount->Value() + BoundedContribution(wage, average, edtMajorEmployerRate->Value());
    // The total adds the rounded fund amounts, so it matches the two lines shown beneath it.
    lblTotal->SetCaption(TTaxTools::MoneyText(TTaxTools::Round2(basic) + TTaxTools::Round2(major)));
    lblBasic->SetCaption(TTaxTools::MoneyText(basic));
    lblMajor->SetCaption(TTaxTools::MoneyText(major));
}
