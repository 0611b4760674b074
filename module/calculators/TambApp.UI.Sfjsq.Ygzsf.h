#pragma once
// VAT burden after the reform: VAT over sales less costs.
#include "Tamb.UI.SkinForm.h"

class TTambCurrencyEdit;
class TTambLabel;

class TYgzsfForm : public TTambSkinForm {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TYgzsfForm(QWidget* parent = nullptr);

public slots:
    void btnOKClick();

protected:
    void Initialize() override;

private:
    TTambCurrencyEdit* edtSales;
    TTambCurrencyEdit* edtCost;
    TTambCurrencyEdit* edtVat;
    TTambLabel* lblResult;
};
