#pragma once
// Individual income tax on a monthly wage.
#include "Tamb.UI.SkinForm.h"

class TTambCurrencyEdit;
class TTambLabel;

class TGsjsqForm : public TTambSkinForm {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TGsjsqForm(QWidget* parent = nullptr);

    // Tax on the monthly taxable amount by the bracket table; 0 when the
    // amount is not above 0.
    static double IncomeTax(double ATaxable);

public slots:
    void btnOKClick();

protected:
    void Initialize() override;

private:
    TTambCurrencyEdit* edtIncome;
    TTambCurrencyEdit* edtInsurance;
    TTambCurrencyEdit* edtThreshold;
    TTambLabel* lblAfterTax;
    TTambLabel* lblTax;
};
