#pragma once
// Business tax on the statutory turnover.
#include "Tamb.UI.SkinForm.h"

#include <memory>
#include <vector>

class TTambCombobox;
class TTambCurrencyEdit;
class TTambLabel;
class TYysType;

class TYysjsqForm : public TTambSkinForm {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TYysjsqForm(QWidget* parent = nullptr);
    ~TYysjsqForm() override;

public slots:
    void btnOKClick();
    // Shows the rate of the chosen item; clears it for "<请选择>".
    void YysComboboxChange();

protected:
    void Initialize() override;
    void Finalize() override;

private:
    TTambCombobox* YysCombobox;
    TTambCurrencyEdit* edtTurnover;
    TTambCurrencyEdit* edtRate;
    TTambLabel* lblTurnover;
    TTambLabel* lblItem;
    TTambLabel* lblTax;
    std::vector<std::unique_ptr<TYysType>> FItems;
};
