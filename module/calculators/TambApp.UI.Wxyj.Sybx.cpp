/*
 * Unemployment insurance calculator: the shared form with employer and employee rates, preset to
 * 1.5 and 0.5 percent by Initialize.
 */
#include "TambApp.UI.Wxyj.Sybx.h"

#include "Tamb.UI.Controls.h"

TSybxForm::TSybxForm(QWidget* parent)
    : TWxyjContributionForm(QStringLiteral("失业保险计算器"), QStringLiteral("本月缴存失业保险金金额："),
                            true, QString(), parent) {}

void TSybxForm::Initialize() {
    setWindowTitle(QStringLiteral("失业保险计算器"));
    edtEmployerRate->SetValue(1.5);
    edtEmployeeRate->SetValue(0.5);
}
