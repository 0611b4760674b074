#pragma once
// Taxes and fees on buying a home.
#include "Tamb.UI.SkinForm.h"

class TTambCurrencyEdit;
class TTambLabel;

class TFcsfForm : public TTambSkinForm {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TFcsfForm(QWidget* parent = nullptr);

    // The trading fee by area in square metres.
    static double TradingFee(double AArea);

public slots:
    void btnOKClick();

protected:
    void Initialize() override;

private:
    TTambCurrencyEdit* edtPrice;
    TTambCurrencyEdit* edtArea;
    TTambCurrencyEdit* edtStampRate;
    TTambCurrencyEdit* edtDeedRate;
    TTambLabel* lblTotalPrice;
    TTambLabel* lblStampDuty;
    TTambLabel* lblNotaryFee;
    TTambLabel* lblDeedTax;
    TTambLabel* lblAgencyFee;
    TTambLabel* lblTradingFee;
    TTambLabel* lblTotalCost;
};
