#pragma once
// Work-injury insurance, paid by the employer only.
#include "TambApp.UI.Wxyj.Common.h"

class TGsbxForm : public TWxyjContributionForm {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TGsbxForm(QWidget* parent = nullptr);

protected:
    void Initialize() override;
};
