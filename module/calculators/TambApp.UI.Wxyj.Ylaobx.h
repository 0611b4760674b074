#pragma once
// Pension insurance paid by employer and employee.
#include "TambApp.UI.Wxyj.Common.h"

class TYlbxForm : public TWxyjContributionForm {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TYlbxForm(QWidget* parent = nullptr);

protected:
    void Initialize() override;
};
