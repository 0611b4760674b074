/*
 * Builds the home-purchase fee dialog and computes its seven results when OK is clicked. The
 * constructor lays out inputs, results and formula text through TCalculatorLayout, and Initialize
 * presets the two rates. btnOKClick checks that all four inputs are filled, derives each fee from
 * the total price, and shows them as money text.
 */
#include "TambApp.UI.Sfjsq.Fcsf.h"

#include "Tamb.UI.CommonDialog.h"
#include "TambApp.UI.TaxTools.Common.h"

#include <QPushButton>

TFcsfForm::TFcsfForm(QWidget* parent) : TTambSkinForm(parent) {
    TCalculatorLayout layout(this, QStringLiteral("房产税费计算器"));
    edtPrice =
        layout.AddCurrency(QStringLiteral("edtPrice"), QStringLiteral("单价："), QStringLiteral("元/平米"));
    edtArea =
        layout.AddCurrency(QStringLiteral("edtArea"), QStringLiteral("面积："), QStringLiteral("平方米"));
    edtStampRate = layout.AddCurrency(QStringLiteral("edtStampRate"), QStringLiteral("印花税税率："),
                                      QStringLiteral("%"));
    edtDeedRate =
        layout.AddCurrency(QStringLiteral("edtDeedRate"), QStringLiteral("契税税率："), QStringLiteral("%"));
    layout.AddNote({QStringLiteral("注释：对个人首次购买90平方米及以下普通住房的，契税税率暂统一下调到1%；"),
                    QStringLiteral("对个人销售或购买住房暂免征收印花税。")});
    connect(layout.AddOKButton(), &QPushButton::clicked, this, &TFcsfForm::btnOKClick);
    lblTotalPrice = layout.AddResult(QStringLiteral("lblTotalPrice"), QStringLiteral("房款总价："));
    lblStampDuty = layout.AddResult(QStringLiteral("lblStampDuty"), QStringLiteral("印花税："));
    lblNotaryFee = layout.AddResult(QStringLiteral("lblNotaryFee"), QStringLiteral("公证费："));
    lblDeedTax = layout.AddResult(QStringLiteral("lblDeedTax"), QStringLiteral("契税："));
    lblAgencyFee = layout.AddResult(QStringLiteral("lblAgencyFee"), QStringLiteral("委托办理产权手续费："));
    lblTradingFee = layout.AddResult(QStringLiteral("lblTradingFee"), QStringLiteral("房屋买卖手续费："));
    lblTotalCost = layout.AddResult(QStringLiteral("lblTotalCost"), QStringLiteral("总费用："));
    layout.AddFormula(
        QStringLiteral("公式说明："),
        {QStringLiteral("房款总价 = 单价 × 面积"), QStringLiteral("印花税 = 房款总价 × 印花税税率"),
         QStringLiteral("公证费 = 房款总价 × 0.3%"), QStringLiteral("契税 = 房款总价 × 契税税率"),
         QStringLiteral("委托办理产权手续费 = 房款总价 × 0.3%"),
         QStringLiteral("房屋买卖手续费（120㎡以下500元、121㎡-5000㎡1500元、大于5000㎡5000元）"),
         QStringLiteral("总费用 = 印花税 + 公证费 + 契税 + 委托办理产权手续费 + 房屋买卖手续费")});
}

void TFcsfForm::Initialize() {
    setWindowTitle(QStringLiteral("房产税费计算器"));
    // The stamp duty rate starts at 0 % and the deed tax rate at 1 %, as the note above states.
    edtStampRate->SetValue(0);
    edtDeedRate->SetValue(1);
}

// The bounds are inclusive. 120 gives 500, 120.5 gives 1500, 5000 gives 1500, and 5000.01 gives
// 5000.
double TFcsfForm::TradingFee(double AArea) {
    if (AArea <= 120)
        return 500;
    if (AArea <= 5000)
        return 1500;
    return 5000;
}

void TFcsfForm::btnOKClick() {
    const struct {
        TTambCurrencyEdit* Box;
        const char* Message;
    } required[] = {{edtPrice, "请输入单价。"},
                    {edtArea, "请输入面积。"},
                    {edtStampRate, "请输入印花税税率。"},
                    {edtDeedRate, "请输入契税税率。"}};
    // The boxes are checked in the order shown, and only the first empty one is reported.
    for (const auto& r : required)
        if (r.Box->IsEmpty()) {
            TCommonDialog::ShowErrorMessage(QString::fromUtf8(r.Message));
            return;
        }

    using TTaxTools::Round2;
    const double area = edtArea->Value();
    const double total = edtPrice->Value() * area;
    // Rates are typed as percents, hence the division by 100.
    const double stamp = total * edtStampRate->Value() / 100;
    const double notary = total * 0.003;
    const double deed = total * edtDeedRate->Value() / 100;
    const double agency = total * 0.003;
    const double trading = TradingFee(area);
    // The parts are rounded before they are added, so the total matches the
    // figures shown above it.
    const double cost = Round2(stamp) + Round2(notary) + Round2(deed) + Round2(agency) + Round2(trading);

    lblTotalPrice->SetCaption(TTaxTools::MoneyText(total));
    lblStampDuty->SetCaption(TTaxTools::MoneyText(stamp));
    lblNotaryFee->SetCaption(TTaxTools::MoneyText(notary));
    lblDeedTax->SetCaption(TTaxTools::MoneyText(deed));
    lblAgencyFee->SetCaption(TTaxTools::MoneyText(agency));
    lblTradingFee->SetCaption(TTaxTools::MoneyText(trading));
    lblTotalCost->SetCaption(TTaxTools::MoneyText(cost));
}
