#pragma once
// Stamp duty by contract or document kind.
#include "Tamb.UI.SkinForm.h"

#include <memory>
#include <vector>

class TTambCombobox;
class TTambCurrencyEdit;
class TTambLabel;
class TYysType;

class TYhsjsqForm : public TTambSkinForm {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TYhsjsqForm(QWidget* parent = nullptr);
    ~TYhsjsqForm() override;

public slots:
    void btnOKClick();

protected:
    void Initialize() override;
    void Finalize() override;

private:
    TTambCombobox* YhsCombobox;
    TTambCurrencyEdit* edtAmount;
    TTambLabel* lblAmount;
    TTambLabel* lblItem;
    TTambLabel* lblTax;
    // The items the list shows; the list only points at them.
    std::vector<std::unique_ptr<TYysType>> FItems;
};
