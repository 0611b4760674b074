/*
 * Declares the surcharge dialog: two date pickers and a tax amount go in, and OK shows the day
 * count and the surcharge.
 */
#pragma once
// Late-payment surcharge: 0.05 % of the tax a day.
#include "Tamb.UI.SkinForm.h"

class TTambCurrencyEdit;
class TTambDateTimePicker;
class TTambLabel;

class TSfznjForm : public TTambSkinForm {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSfznjForm(QWidget* parent = nullptr);

public slots:
    void btnOKClick();

protected:
    void Initialize() override;

private:
    TTambDateTimePicker* dtpStart;
    TTambDateTimePicker* dtpEnd;
    TTambCurrencyEdit* edtTax;
    TTambLabel* lblDays;
    TTambLabel* lblSurcharge;
};
