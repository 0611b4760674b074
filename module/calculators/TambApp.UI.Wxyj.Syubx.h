#pragma once
// Maternity insurance, paid by the employer only.
#include "TambApp.UI.Wxyj.Common.h"

class TSyubxForm : public TWxyjContributionForm {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSyubxForm(QWidget* parent = nullptr);

protected:
    void Initialize() override;
};
