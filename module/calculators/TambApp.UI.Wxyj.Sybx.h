#pragma once
// Unemployment insurance paid by employer and employee.
#include "TambApp.UI.Wxyj.Common.h"

class TSybxForm : public TWxyjContributionForm {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSybxForm(QWidget* parent = nullptr);

protected:
    void Initialize() override;
};
