/*
 * Computes business tax as turnover times the rate of the item chosen in a combo box. Initialize
 * fills the box with ten items owned by FItems, and Finalize clears the box before freeing them. A
 * change of choice copies the rate into the read-only rate box, but the tax itself always uses the
 * selected item's rate.
 */
#include "TambApp.UI.Sfjsq.Yysjsq.h"

#include "Tamb.UI.CommonDialog.h"
#include "TambApp.UI.TaxTools.Common.h"

#include <QPushButton>

TYysjsqForm::TYysjsqForm(QWidget* parent) : TTambSkinForm(parent) {
    TCalculatorLayout layout(this, QStringLiteral("营业税计算器"));
    YysCombobox = layout.AddCombobox(QStringLiteral("YysCombobox"), QStringLiteral("请选择适用税目："));
    edtTurnover = layout.AddCurrency(QStringLiteral("edtTurnover"), QStringLiteral("请输入法定营业额："),
                                     QStringLiteral("元"));
    edtRate = layout.AddCurrency(QStringLiteral("edtRate"), QStringLiteral("适用税率："), QString());
    // The rate box is display only. YysComboboxChange is its sole writer.
    edtRate->setEnabled(false);
    connect(layout.AddOKButton(), &QPushButton::clicked, this, &TYysjsqForm::btnOKClick);
    lblTurnover = layout.AddResult(QStringLiteral("lblTurnover"), QStringLiteral("您输入营业额为："));
    lblItem = layout.AddResult(QStringLiteral("lblItem"), QStringLiteral("输入的税目为："),
                               QStringLiteral("<税目>"));
    lblTax = layout.AddResult(QStringLiteral("lblTax"), QStringLiteral("应纳营业税额为："));
    layout.AddFormula(QStringLiteral("公式说明："), {QStringLiteral("应纳营业税 = 法定营业额 × 适用税率")});
    // It is connected here, before Initialize fills the box, so filling the box and resetting it
    // to the placeholder also updates the rate box and leaves it cleared.
    connect(YysCombobox, &QComboBox::currentIndexChanged, this, &TYysjsqForm::YysComboboxChange);
}

TYysjsqForm::~TYysjsqForm() = default;

void TYysjsqForm::Initialize() {
    setWindowTitle(QStringLiteral("营业税计算器"));
    static const struct {
        const char* Value;
        const char* Name;
        double Rate;
    } kItems[] = {{"1", "建筑业", 0.03},     {"2", "金融保险业A", 0.05}, {"3", "金融保险业B", 0.03},
                  {"4", "邮电通信业", 0.03}, {"5", "文化体育业", 0.03},  {"6", "娱乐业A", 0.1},
                  {"7", "娱乐业B", 0.05},    {"8", "服务业", 0.05},      {"9", "转让无形资产", 0.05},
                  {"10", "销售不动产", 0.05}};
    YysCombobox->clear();
    YysCombobox->AddItem(QStringLiteral("<请选择>"));
    for (const auto& i : kItems) {
        FItems.push_back(
            std::make_unique<TYysType>(QString::fromUtf8(i.Name), QString::fromUtf8(i.Value), i.Rate));
        YysCombobox->AddItem(FItems.back()->FName, FItems.back().get());
    }
    YysCombobox->SetItemIndex(0);
}

void TYysjsqForm::Finalize() {
    TTambSkinForm::Finalize();
    // Empty the list before freeing the items it points at.
    YysCombobox->clear();
    FItems.clear();
}

void TYysjsqForm::YysComboboxChange() {
    if (const TYysType* item = YysCombobox->Selected<TYysType>())
        edtRate->SetValue(item->FRate);
    else
        edtRate->clear();
}

void TYysjsqForm::btnOKClick() {
    if (edtTurnover->IsEmpty()) {
        TCommonDialog::ShowErrorMessage(QStringLiteral("法定营业额不能为空。"));
        return;
    }
    const TYysType* item = YysCombobox->Selected<TYysType>();
    if (!item) {
        TCommonDialog::ShowErrorMessage(QStringLiteral("请选择营业税适用税目。"));
        return;
    }
    lblTurnover->SetCaption(edtTurnover->text() + QStringLiteral("元"));
    lblItem->SetCaption(item->FName);
    // Example: a turnover of 100000 for the service item at 0.05 gives 5000.
    lblTax->SetCaption(TTaxTools::MoneyText(edtTurnover->Value() * item->FRate));
}
