/*
 * Work-injury calculator: the shared form with an employer rate only, preset to 1 percent, plus a
 * note on the rate range.
 */
#include "TambApp.UI.Wxyj.Gsbx.h"

#include "Tamb.UI.Controls.h"

TGsbxForm::TGsbxForm(QWidget* parent)
    : TWxyjContributionForm(
          QStringLiteral("工伤保险计算器"), QStringLiteral("本月缴存工伤保险金金额："), false,
          QStringLiteral("注释：单位缴纳比例范围为0.3%-1.5%，具体情况以贵公司为准。"), parent) {}

void TGsbxForm::Initialize() {
    setWindowTitle(QStringLiteral("工伤保险计算器"));
    edtEmployerRate->SetValue(1);
}
