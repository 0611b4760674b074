/*
 * Holds the shared explanation text and the contribution form that the single-rate and two-rate
 * insurance calculators derive from. The constructor lays out wage, average wage and rate inputs,
 * the OK button and result lines through TCalculatorLayout. btnOKClick checks the inputs, runs
 * each rate through BoundedContribution and writes MoneyText into the result labels. Whether the
 * employee rate and the two breakdown lines exist is fixed at construction, and btnOKClick follows
 * that choice by testing edtEmployeeRate for null.
 */
#include "TambApp.UI.Wxyj.Common.h"

#include "Tamb.UI.CommonDialog.h"
#include "TambApp.UI.TaxTools.Common.h"

#include <QPushButton>

// The empty string shows as a blank line once AddFormula joins the lines with newlines.
QStringList TWxyj::Explanation() {
    return {
        QStringLiteral("1、根据本市职工上年月平均工资核定每月缴纳范围。（下限为平均工资的60% × 缴费比例；"),
        QStringLiteral("上限为平均工资的300% × 缴费比例）"), QString(),
        QStringLiteral("2、通用公式：当前月工资 × 缴纳比例 = 缴存金额。")};
}

TWxyjContributionForm::TWxyjContributionForm(const QString& AHeading, const QString& ATotalCaption,
                                             bool AWithEmployee, const QString& AExtraNote, QWidget* parent)
    : TTambSkinForm(parent) {
    TCalculatorLayout layout(this, AHeading);
    edtWage =
        layout.AddCurrency(QStringLiteral("edtWage"), QStringLiteral("当前月工资："), QStringLiteral("元"));
    edtAverage = layout.AddCurrency(QStringLiteral("edtAverage"), QStringLiteral("本市职工上年月平均工资："),
                                    QStringLiteral("元"));
    edtEmployerRate = layout.AddCurrency(QStringLiteral("edtEmployerRate"), QStringLiteral("单位缴纳比例："),
                                         QStringLiteral("%"));
    // Without AWithEmployee, edtEmployeeRate, lblEmployer and lblEmployee stay nullptr.
    if (AWithEmployee)
        edtEmployeeRate = layout.AddCurrency(QStringLiteral("edtEmployeeRate"),
                                             QStringLiteral("个人缴纳比例："), QStringLiteral("%"));
    connect(layout.AddOKButton(), &QPushButton::clicked, this, &TWxyjContributionForm::btnOKClick);
    lblTotal = layout.AddResult(QStringLiteral("lblTotal"), ATotalCaption);
    if (AWithEmployee) {
        lblEmployer = layout.AddResult(QStringLiteral("lblEmployer"), QStringLiteral("其中单位缴存金额："));
        lblEmployee = layout.AddResult(QStringLiteral("lblEmployee"), QStringLiteral("其中个人缴存金额："));
    }
    QStringList explanation = TWxyj::Explanation();
    // A blank line separates the extra note from the explanation.
    if (!AExtraNote.isEmpty())
        explanation << QString() << AExtraNote;
    layout.AddFormula(QString(), explanation);
}

void TWxyjContributionForm::btnOKClick() {
    QList<QPair<TTambCurrencyEdit*, QString>> required{
        {edtWage, QStringLiteral("当前月工资不能为空。")},
        {edtAverage, QStringLiteral("本市职工上年月平均工资不能为空。")},
        {edtEmployerRate, QStringLiteral("单位缴纳比例不能为空。")}};
    if (edtEmployeeRate)
        required.append({edtEmployeeRate, QStringLiteral("个人缴纳比例不能为空。")});
    // Boxes are checked in list order. Only the first empty one is reported, and nothing is
    // computed or shown.
    for (const auto& [box, message] : required)
        if (box->IsEmpty()) {
            TCommonDialog::ShowErrorMessage(message);
            return;
        }

    const double wage = edtWage->Value();
    const double average = edtAverage->Value();
    const double employer = TTaxTools::BoundedContribution(wage, average, edtEmployerRate->Value());
    if (!edtEmployeeRate) {
        lblTotal->SetCaption(TTaxTools::MoneyText(employer));
        return;
    }
    const double employee = TTaxTools::BoundedContribution(wage, average, edtEmployeeRate->Value());
    // The total adds the rounded parts, so it matches the two lines below it. With employer
    // 100.005 and employee 100.005, each part shows 100.01 and the total shows 200.02, where
    // rounding their raw sum would give 200.01.
    lblTotal->SetCaption(TTaxTools::MoneyText(TTaxTools::Round2(employer) + TTaxTools::Round2(employee)));
    lblEmployer->SetCaption(TTaxTools::MoneyText(employer));
    lblEmployee->SetCaption(TTaxTools::MoneyText(employee));
}
