#pragma once
// Medical insurance: the basic fund paid by employer and employee, the
// major-illness fund by an employer rate and a fixed employee amount.
#include "Tamb.UI.SkinForm.h"

class TTambCurrencyEdit;
class TTambLabel;

class TYbaoForm : public TTambSkinForm {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TYbaoForm(QWidget* parent = nullptr);

public slots:
    void btnOKClick();

protected:
    void Initialize() override;

private:
    TTambCurrencyEdit* edtWage;
    TTambCurrencyEdit* edtAverage;
    TTambCurrencyEdit* edtBasicEmployerRate;
    TTambCurrencyEdit* edtBasicEmployeeRate;
    TTambCurrencyEdit* edtMajorEmployerRate;
    TTambCurrencyEdit* edtMajorEmployeeAmount;
    TTambLabel* lblTotal;
    TTambLabel* lblBasic;
    TTambLabel* lblMajor;
};
