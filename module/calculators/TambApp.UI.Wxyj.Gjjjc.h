#pragma once
// Housing fund paid by employer and employee.
#include "TambApp.UI.Wxyj.Common.h"

class TGjjjcForm : public TWxyjContributionForm {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TGjjjcForm(QWidget* parent = nullptr);

protected:
    void Initialize() override;
};
