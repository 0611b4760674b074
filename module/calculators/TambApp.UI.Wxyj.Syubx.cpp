/*
 * Maternity insurance calculator: the shared form with an employer rate only, preset to 0.8
 * percent by Initialize.
 */
#include "TambApp.UI.Wxyj.Syubx.h"

#include "Tamb.UI.Controls.h"

TSyubxForm::TSyubxForm(QWidget* parent)
    : TWxyjContributionForm(QStringLiteral("生育险计算器"), QStringLiteral("本月缴存生育保险金金额："), false,
                            QString(), parent) {}

void TSyubxForm::Initialize() {
    setWindowTitle(QStringLiteral("生育险计算器"));
    edtEmployerRate->SetValue(0.8);
}
