/*
 * Housing-fund calculator: the shared form with employer and employee rates, both preset to 12
 * percent by Initialize.
 */
#include "TambApp.UI.Wxyj.Gjjjc.h"

#include "Tamb.UI.Controls.h"

TGjjjcForm::TGjjjcForm(QWidget* parent)
    : TWxyjContributionForm(QStringLiteral("公积金缴存计算器"), QStringLiteral("本月缴存公积金金额："), true,
                            QString(), parent) {}

void TGjjjcForm::Initialize() {
    setWindowTitle(QStringLiteral("公积金缴存计算器"));
    edtEmployerRate->SetValue(12);
    edtEmployeeRate->SetValue(12);
}
