/*
 * Computes stamp duty for the item chosen in a combo box. Initialize fills the box with fourteen
 * items owned by FItems, and the box only points at them. Finalize empties the box before freeing
 * them. Most items are rated per yuan, and items 13 and 14 are rated 5 per piece and need a whole
 * count.
 */
#include "TambApp.UI.Sfjsq.Yhsjsq.h"

#include "Tamb.UI.CommonDialog.h"
#include "TambApp.UI.TaxTools.Common.h"

#include <QPushButton>

TYhsjsqForm::TYhsjsqForm(QWidget* parent) : TTambSkinForm(parent) {
    TCalculatorLayout layout(this, QStringLiteral("印花税计算器"));
    YhsCombobox = layout.AddCombobox(QStringLiteral("YhsCombobox"), QStringLiteral("请选择适用税目："));
    edtAmount = layout.AddCurrency(QStringLiteral("edtAmount"), QStringLiteral("请输入金额或件数："),
                                   QStringLiteral("元或件"));
    connect(layout.AddOKButton(), &QPushButton::clicked, this, &TYhsjsqForm::btnOKClick);
    lblAmount = layout.AddResult(QStringLiteral("lblAmount"), QStringLiteral("您输入金额或件数为："));
    lblItem = layout.AddResult(QStringLiteral("lblItem"), QStringLiteral("输入的税目为："),
                               QStringLiteral("<税目>"));
    lblTax = layout.AddResult(QStringLiteral("lblTax"), QStringLiteral("应纳印花税额为："));
    layout.AddFormula(QStringLiteral("公式说明："), {QStringLiteral("应纳印花税 = 金额或件数 × 适用税率")});
}

TYhsjsqForm::~TYhsjsqForm() = default;

void TYhsjsqForm::Initialize() {
    setWindowTitle(QStringLiteral("印花税计算器"));
    static const struct {
        const char* Value;
        const char* Name;
        double Rate;
    } kItems[] = {{"1", "购销合同", 0.0003},
                  {"2", "承揽合同", 0.0005},
                  {"3", "建设工程勘察设计合同", 0.0005},
                  {"4", "建筑安装工程承包合同", 0.0003},
                  {"5", "财产租赁合同", 0.001},
                  {"6", "货物运输合同", 0.0005},
                  {"7", "仓储保管合同", 0.001},
                  {"8", "借款合同", 0.00005},
                  {"9", "财产保险合同", 0.001},
                  {"10", "技术合同", 0.0003},
                  {"11", "产权转移书据", 0.0005},
                  {"12", "营业资金帐薄", 0.0005},
                  {"13", "营业非资金帐薄", 5},
                  {"14", "权利、许可证照", 5}};
    YhsCombobox->clear();
    // The placeholder is added without an item, so choosing it gives no selection and btnOKClick
    // asks for an item.
    YhsCombobox->AddItem(QStringLiteral("<请选择>"));
    for (const auto& i : kItems) {
        FItems.push_back(
            std::make_unique<TYysType>(QString::fromUtf8(i.Name), QString::fromUtf8(i.Value), i.Rate));
        YhsCombobox->AddItem(FItems.back()->FName, FItems.back().get());
    }
    YhsCombobox->SetItemIndex(0);
}

void TYhsjsqForm::Finalize() {
    TTambSkinForm::Finalize();
    // Empty the list before freeing the items it points at.
    YhsCombobox->clear();
    FItems.clear();
}

void TYhsjsqForm::btnOKClick() {
    if (edtAmount->IsEmpty()) {
        TCommonDialog::ShowErrorMessage(QStringLiteral("金额或件数不能为空。"));
        return;
    }
    const TYysType* item = YhsCombobox->Selected<TYysType>();
    if (!item) {
        TCommonDialog::ShowErrorMessage(QStringLiteral("请选择印花税适用税目。"));
        return;
    }
    const QString text = edtAmount->text();
    // For items 13 and 14 the rate is a charge per piece: 3 pieces give 15.
    const double tax = edtAmount->Value() * item->FRate;
    if (item->FValue == QLatin1String("13") || item->FValue == QLatin1String("14")) {
        bool whole = false;
        // Only a text that reads as an integer is accepted, so "3.5" is refused here.
        text.toLongLong(&whole);
        if (!whole) {
            TCommonDialog::ShowErrorMessage(QStringLiteral("当前税目请输入整数件数。"));
            return;
        }
        lblAmount->SetCaption(text + QStringLiteral("件"));
        lblItem->SetCaption(item->FName);
        lblTax->SetCaption(TTaxTools::MoneyText(tax));
        return;
    }
    lblAmount->SetCaption(text + QStringLiteral("元"));
    lblItem->SetCaption(item->FName);
    // A lease is taxed at least one yuan.
    if (item->FValue == QLatin1String("5") && TTaxTools::Round2(tax) < 1)
        lblTax->SetCaption(QStringLiteral("1元"));
    else
        lblTax->SetCaption(TTaxTools::MoneyText(tax));
}
