/*
 * Pension insurance calculator: the shared form with employer and employee rates, preset to 20 and
 * 8 percent by Initialize.
 */
#include "TambApp.UI.Wxyj.Ylaobx.h"

#include "Tamb.UI.Controls.h"

TYlbxForm::TYlbxForm(QWidget* parent)
    : TWxyjContributionForm(QStringLiteral("养老保险计算器"), QStringLiteral("本月缴存养老保险金金额："),
                            true, QString(), parent) {}

void TYlbxForm::Initialize() {
    setWindowTitle(QStringLiteral("养老保险计算器"));
    edtEmployerRate->SetValue(20);
    edtEmployeeRate->SetValue(8);
}
