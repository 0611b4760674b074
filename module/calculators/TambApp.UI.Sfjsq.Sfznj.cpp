/*
 * Computes the late-payment surcharge as 0.05 % of the tax per day between two picked dates.
 * Initialize sets both dates to today, so the count starts at zero. btnOKClick rejects a reversed
 * range and a non-positive amount before showing the days and the surcharge.
 */
#include "TambApp.UI.Sfjsq.Sfznj.h"

#include "Tamb.UI.CommonDialog.h"
#include "TambApp.UI.TaxTools.Common.h"

#include <QPushButton>

TSfznjForm::TSfznjForm(QWidget* parent) : TTambSkinForm(parent) {
    TCalculatorLayout layout(this, QStringLiteral("滞纳金计算器"));
    dtpStart = layout.AddDate(QStringLiteral("dtpStart"), QStringLiteral("请输入滞纳金计算起始日期："));
    dtpEnd = layout.AddDate(QStringLiteral("dtpEnd"), QStringLiteral("请输入滞纳金计算结束日期："));
    edtTax = layout.AddCurrency(QStringLiteral("edtTax"), QStringLiteral("应交纳的税款金额："),
                                QStringLiteral("元"));
    connect(layout.AddOKButton(), &QPushButton::clicked, this, &TSfznjForm::btnOKClick);
    lblDays =
        layout.AddResult(QStringLiteral("lblDays"), QStringLiteral("滞纳天数："), QStringLiteral("0 天"));
    lblSurcharge = layout.AddResult(QStringLiteral("lblSurcharge"), QStringLiteral("应加征滞纳金："));
    layout.AddFormula(QStringLiteral("公式说明："), {QStringLiteral("滞纳金 = 税款金额 × 适用税率 × 天数")});
}

void TSfznjForm::Initialize() {
    setWindowTitle(QStringLiteral("税费滞纳金计算器"));
    const QDate today = QDate::currentDate();
    dtpStart->setDate(today);
    dtpEnd->setDate(today);
}

void TSfznjForm::btnOKClick() {
    const QDate start = dtpStart->date();
    const QDate end = dtpEnd->date();
    if (end < start) {
        TCommonDialog::ShowErrorMessage(QStringLiteral("起始时间不能大于结束时间。"));
        return;
    }
    const double amount = edtTax->Value();
    // Written as a negation so a zero, a negative value or a NaN is rejected.
    if (!(amount > 0)) {
        TCommonDialog::ShowErrorMessage(QStringLiteral("请输入应交纳的税款金额。"));
        return;
    }
    // daysTo counts the end but not the start: a start ten days before the end gives 10. With a
    // tax of 10000, that is 10 × 10000 × 0.0005 = 50.
    const qint64 days = start.daysTo(end);
    lblDays->SetCaption(QString::number(days) + QStringLiteral("天"));
    lblSurcharge->SetCaption(TTaxTools::MoneyText(days * amount * 0.0005));
}
