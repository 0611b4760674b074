/*
 * Drives each tax calculator form through TCalculatorDriver: the test types into named boxes,
 * picks combo entries, presses the button and reads labels back. Click's list must be empty when
 * the form accepts its inputs, and must hold exactly one Err message when it refuses them. A
 * refusal must leave the result labels as they were. Labels never computed still show their
 * starting text with a space, such as "0 元", unlike computed figures such as "0元".
 */
#include "CalculatorDriver.h"
#include "TambApp.UI.Sfjsq.Fcsf.h"
#include "TambApp.UI.Sfjsq.Gsjsq.h"
#include "TambApp.UI.Sfjsq.Sfznj.h"
#include "TambApp.UI.Sfjsq.Ygzsf.h"
#include "TambApp.UI.Sfjsq.Yhsjsq.h"
#include "TambApp.UI.Sfjsq.Yysjsq.h"

#include <QComboBox>

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
} // namespace

// ---- individual income tax ----

TEST(TGsjsqForm, ComputesTaxAndIncomeAfterTaxByBracket) {
    // Worked row: 10000 − 1000 − 3500 leaves 5500 taxable, which gives 545, and 10000 − 1000 − 545
    // = 8,455. In the last row 5000.15 − 3500 = 1500.15, just past 1500, and 5000.15 − 45.02 =
    // 4,955.13, so the after-tax figure uses the rounded tax.
    const struct {
        const char *Income, *Insurance, *Threshold, *AfterTax, *Tax;
    } cases[] = {
        {"10000", "1000", "3500", "8,455元", "545元"},       // T = 5500
        {"5000", "", "3500", "4,955元", "45元"},             // T = 1500, top of the first bracket
        {"3000", "500", "3500", "2,500元", "0元"},           // T <= 0
        {"103500", "0", "3500", "72,005元", "31,495元"},     // T = 100000, top bracket
        {"5000.15", "0", "3500", "4,955.13元", "45.02元"},   // tax 45.015 is rounded before it is subtracted
    };
    for (const auto& c : cases) {
        // A fresh form per row, so nothing typed or shown for the previous row can affect this
        // one.
        TCalculatorDriver<TGsjsqForm> d;
        d.Type("edtIncome", U(c.Income));
        // The second row leaves this box empty and still passes, so an empty insurance box counts
        // as nothing.
        d.Type("edtInsurance", U(c.Insurance));
        d.Type("edtThreshold", U(c.Threshold));
        EXPECT_TRUE(d.Click().isEmpty()) << c.Income;
        EXPECT_EQ(d.Result("lblAfterTax"), U(c.AfterTax)) << c.Income;
        EXPECT_EQ(d.Result("lblTax"), U(c.Tax)) << c.Income;
    }
}

TEST(TGsjsqForm, RefusesMissingOrNegativeAmountsAndKeepsThePreviousResult) {
    TCalculatorDriver<TGsjsqForm> d;
    // Starting state: the title, a default threshold of 3500.00 and the tax label's placeholder
    // before any click.
    EXPECT_EQ(d.Form.windowTitle(), U("个税计算器"));
    EXPECT_EQ(d.Box("edtThreshold")->text(), U("3500.00"));
    EXPECT_EQ(d.Result("lblTax"), U("0 元"));

    d.Type("edtIncome", U("10000"));
    d.Type("edtInsurance", U("1000"));
    // A valid result, 8,455 and 545, that every refused row below must leave on the labels.
    d.Click();
    const struct {
        const char *Income, *Insurance, *Threshold, *Message;
    } cases[] = {
        {"", "0", "3500", "请正确填写【税前月收入】金额。"},
        {"-1", "0", "3500", "请正确填写【税前月收入】金额。"},
        {"-", "0", "3500", "请正确填写【税前月收入】金额。"}, // a lone sign is not an amount
        {"100", "0", ".", "请正确填写【个人起征点】金额。"},
        {"100", "-1", "3500", "请正确填写【社保/公积金】金额。"},
        {"100", "0", "", "请正确填写【个人起征点】金额。"},
        {"100", "0", "-3500", "请正确填写【个人起征点】金额。"},
    };
    // The same form is reused, so each row also proves that the previous refusal changed nothing;
    // each row fails on the box its message names even when the other boxes are valid.
    for (const auto& c : cases) {
        d.Type("edtIncome", U(c.Income));
        d.Type("edtInsurance", U(c.Insurance));
        d.Type("edtThreshold", U(c.Threshold));
        EXPECT_EQ(d.Click(), QStringList{Err(c.Message)});
        EXPECT_EQ(d.Result("lblAfterTax"), U("8,455元"));
        EXPECT_EQ(d.Result("lblTax"), U("545元"));
    }
}

// ---- property purchase ----

TEST(TFcsfForm, ShowsTheSevenFiguresOfAPurchase) {
    // Rates are percentages: the default deed rate 1.00 turns 10000 × 100 = 1,000,000 into a deed
    // tax of 10,000, and 0 + 3,000 + 10,000 + 3,000 + 500 = 16,500 is the total cost.
    TCalculatorDriver<TFcsfForm> d;
    EXPECT_EQ(d.Form.windowTitle(), U("房产税费计算器"));
    EXPECT_EQ(d.Box("edtStampRate")->text(), U("0.00"));
    EXPECT_EQ(d.Box("edtDeedRate")->text(), U("1.00"));
    d.Type("edtPrice", U("10000"));
    d.Type("edtArea", U("100"));
    EXPECT_TRUE(d.Click().isEmpty());
    EXPECT_EQ(d.Result("lblTotalPrice"), U("1,000,000元"));
    EXPECT_EQ(d.Result("lblStampDuty"), U("0元"));
    EXPECT_EQ(d.Result("lblNotaryFee"), U("3,000元"));
    EXPECT_EQ(d.Result("lblDeedTax"), U("10,000元"));
    EXPECT_EQ(d.Result("lblAgencyFee"), U("3,000元"));
    EXPECT_EQ(d.Result("lblTradingFee"), U("500元"));
    EXPECT_EQ(d.Result("lblTotalCost"), U("16,500元"));
}

// A price of 1 keeps the other figures negligible, so only the area decides. Each step includes
// its upper end: 120 still gives 500 and 5000 still gives 1,500, while 120.5 and 5001 move up.
TEST(TFcsfForm, TradingFeeStepsByArea) {
    const struct {
        const char *Area, *Fee;
    } cases[] = {{"120", "500元"}, {"120.5", "1,500元"}, {"5000", "1,500元"}, {"5001", "5,000元"}};
    for (const auto& c : cases) {
        TCalculatorDriver<TFcsfForm> d;
        d.Type("edtPrice", U("1"));
        d.Type("edtArea", U(c.Area));
        d.Click();
        EXPECT_EQ(d.Result("lblTradingFee"), U(c.Fee)) << c.Area;
    }
}

TEST(TFcsfForm, TotalCostAddsTheRoundedParts) {
    // Four parts of 0.004 or 0.003 each show as 0元; the total must agree
    // with them and not gather their fractions into 0.01.
    TCalculatorDriver<TFcsfForm> d;
    d.Type("edtPrice", U("1"));
    d.Type("edtArea", U("1"));
    // 0.4% of a total price of 1 is 0.004 per rate-based part; added before rounding, the parts
    // 0.004 + 0.004 + 0.003 + 0.003 would make the total 500.01.
    d.Type("edtStampRate", U("0.4"));
    d.Type("edtDeedRate", U("0.4"));
    d.Click();
    EXPECT_EQ(d.Result("lblStampDuty"), U("0元"));
    EXPECT_EQ(d.Result("lblNotaryFee"), U("0元"));
    EXPECT_EQ(d.Result("lblTotalCost"), U("500元"));
}

TEST(TFcsfForm, AsksForEachEmptyInputInOrder) {
    TCalculatorDriver<TFcsfForm> d;
    // The rate boxes start filled, so they are cleared to leave all four boxes empty.
    d.Box("edtStampRate")->clear();
    d.Box("edtDeedRate")->clear();
    const struct {
        const char *Box, *Message;
    } steps[] = {{"edtPrice", "请输入单价。"},
                 {"edtArea", "请输入面积。"},
                 {"edtStampRate", "请输入印花税税率。"},
                 {"edtDeedRate", "请输入契税税率。"}};
    // Each click reports only the first empty box in form order; filling it with 1 moves the next
    // refusal on to the following box.
    for (const auto& s : steps) {
        EXPECT_EQ(d.Click(), QStringList{Err(s.Message)});
        d.Type(s.Box, U("1"));
    }
    EXPECT_EQ(d.Result("lblTotalPrice"), U("0 元"));
    EXPECT_TRUE(d.Click().isEmpty());
    EXPECT_EQ(d.Result("lblTotalPrice"), U("1元"));
}

// ---- late-payment surcharge ----

TEST(TSfznjForm, CountsDaysAndChargesHalfAPerMilleADay) {
    // Both dates start at today, so the day count starts at 0.
    TCalculatorDriver<TSfznjForm> d;
    EXPECT_EQ(d.Form.windowTitle(), U("税费滞纳金计算器"));
    EXPECT_EQ(d.Find<QDateEdit>("dtpStart")->date(), QDate::currentDate());
    EXPECT_EQ(d.Find<QDateEdit>("dtpEnd")->date(), QDate::currentDate());
    EXPECT_EQ(d.Result("lblDays"), U("0 天"));

    d.Type("edtTax", U("10000"));
    d.Find<QDateEdit>("dtpStart")->setDate(QDate(2024, 2, 25));
    d.Find<QDateEdit>("dtpEnd")->setDate(QDate(2024, 3, 6)); // across a leap day
    EXPECT_TRUE(d.Click().isEmpty());
    // The start day is not counted: February 26–29 gives 4 days and March 1–6 gives 6, and 10000 ×
    // 10 × 0.0005 = 50.
    EXPECT_EQ(d.Result("lblDays"), U("10天"));
    EXPECT_EQ(d.Result("lblSurcharge"), U("50元"));

    d.Find<QDateEdit>("dtpEnd")->setDate(QDate(2024, 2, 25));
    EXPECT_TRUE(d.Click().isEmpty());
    EXPECT_EQ(d.Result("lblDays"), U("0天"));
    EXPECT_EQ(d.Result("lblSurcharge"), U("0元"));
}

// Reversed dates are refused first. Once the order is right, an empty, zero or negative amount
// gets one shared message, and since no click succeeds the labels keep their starting text.
TEST(TSfznjForm, RefusesReversedDatesAndAmountsNotAboveZero) {
    TCalculatorDriver<TSfznjForm> d;
    d.Type("edtTax", U("10000"));
    d.Find<QDateEdit>("dtpStart")->setDate(QDate(2024, 3, 2));
    d.Find<QDateEdit>("dtpEnd")->setDate(QDate(2024, 3, 1));
    EXPECT_EQ(d.Click(), QStringList{Err("起始时间不能大于结束时间。")});
    d.Find<QDateEdit>("dtpEnd")->setDate(QDate(2024, 3, 12));
    for (const char* amount : {"", "0", "-5"}) {
        d.Type("edtTax", U(amount));
        EXPECT_EQ(d.Click(), QStringList{Err("请输入应交纳的税款金额。")}) << amount;
    }
    EXPECT_EQ(d.Result("lblDays"), U("0 天"));
    EXPECT_EQ(d.Result("lblSurcharge"), U("0 元"));
}

// ---- VAT-reform tax burden ----

TEST(TYgzsfForm, BurdenIsVatOverSalesLessCosts) {
    // 34 / (1000 − 600) = 8.5%, 100 / 3000 = 3.33% and 50 / (500 − 1000) = −10%. Results show at
    // most two decimals with trailing zeros dropped, and equal sales and costs give 0% instead of
    // a division by zero.
    const struct {
        const char *Sales, *Cost, *Vat, *Result;
    } cases[] = {
        {"1000", "600", "34", "营改增税负为8.5%。"},
        {"3000", "0", "100", "营改增税负为3.33%。"},
        {"1000", "1000", "50", "营改增税负为0%。"},
        // Same amount typed two ways: nothing to divide by, read as equal.
        {"1000", "1000.00", "50", "营改增税负为0%。"},
        {"500", "1000", "50", "营改增税负为-10%。"},
    };
    for (const auto& c : cases) {
        TCalculatorDriver<TYgzsfForm> d;
        EXPECT_EQ(d.Result("lblResult"), U("点击确定后显示"));
        d.Type("edtSales", U(c.Sales));
        d.Type("edtCost", U(c.Cost));
        d.Type("edtVat", U(c.Vat));
        EXPECT_TRUE(d.Click().isEmpty());
        EXPECT_EQ(d.Result("lblResult"), U(c.Result)) << c.Sales << " " << c.Cost;
    }
}

// Sales are asked for first, then costs, then VAT; the three refused clicks leave the prompt on
// the label.
TEST(TYgzsfForm, AsksForEachEmptyInputInOrder) {
    TCalculatorDriver<TYgzsfForm> d;
    EXPECT_EQ(d.Form.windowTitle(), U("营改增税负测算"));
    const struct {
        const char *Box, *Message;
    } steps[] = {{"edtSales", "请输入公司当期销售额。"},
                 {"edtCost", "请输入公司当期成本、费用。"},
                 {"edtVat", "请输入公司当期增值税税额。"}};
    for (const auto& s : steps) {
        EXPECT_EQ(d.Click(), QStringList{Err(s.Message)});
        d.Type(s.Box, U("1"));
    }
    EXPECT_EQ(d.Result("lblResult"), U("点击确定后显示"));
}

// ---- stamp duty ----

TEST(TYhsjsqForm, ListsTheItemsAfterAPlaceholder) {
    // Index 0 is a placeholder, so item numbers used in the other tests count from 1.
    TCalculatorDriver<TYhsjsqForm> d;
    EXPECT_EQ(d.Form.windowTitle(), U("印花税计算器"));
    auto* list = d.Find<QComboBox>("YhsCombobox");
    ASSERT_EQ(list->count(), 15);
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(list->itemText(0), U("<请选择>"));
    EXPECT_EQ(list->itemText(3), U("建设工程勘察设计合同"));
    EXPECT_EQ(list->itemText(14), U("权利、许可证照"));
    EXPECT_EQ(d.Result("lblItem"), U("<税目>"));
}

// Item 5 with 2500 gives 2.5, so 500 would give 0.5, yet it shows 1元. That raise is not applied to
// item 12, where 333 shows 0.17. Items 13 and 14 cost 5 per piece and their amount label ends in
// 件. The amount label repeats the typed text without thousands separators.
TEST(TYhsjsqForm, TaxesAmountsAndPieces) {
    const struct {
        int Item;
        const char *Input, *Amount, *Name, *Tax;
    } cases[] = {
        {5, "500", "500元", "财产租赁合同", "1元"}, // below one yuan: one yuan
        {5, "999", "999元", "财产租赁合同", "1元"},
        {5, "2500", "2500元", "财产租赁合同", "2.5元"},
        {13, "2", "2件", "营业非资金帐薄", "10元"},
        {14, "3", "3件", "权利、许可证照", "15元"},
        {1, "10000", "10000元", "购销合同", "3元"},
        {8, "1000000", "1000000元", "借款合同", "50元"},
        {12, "333", "333元", "营业资金帐薄", "0.17元"},
    };
    for (const auto& c : cases) {
        TCalculatorDriver<TYhsjsqForm> d;
        d.Select("YhsCombobox", c.Item);
        d.Type("edtAmount", U(c.Input));
        EXPECT_TRUE(d.Click().isEmpty());
        EXPECT_EQ(d.Result("lblAmount"), U(c.Amount)) << c.Input;
        EXPECT_EQ(d.Result("lblItem"), U(c.Name)) << c.Input;
        EXPECT_EQ(d.Result("lblTax"), U(c.Tax)) << c.Input;
    }
}

// An empty amount is reported before a missing item, and a missing item before a fractional count
// of pieces. None of these refusals touches the labels.
TEST(TYhsjsqForm, RefusesMissingInputAndFractionalPieces) {
    TCalculatorDriver<TYhsjsqForm> d;
    EXPECT_EQ(d.Click(), QStringList{Err("金额或件数不能为空。")});
    d.Type("edtAmount", U("2.5"));
    EXPECT_EQ(d.Click(), QStringList{Err("请选择印花税适用税目。")});
    d.Select("YhsCombobox", 13);
    EXPECT_EQ(d.Click(), QStringList{Err("当前税目请输入整数件数。")});
    EXPECT_EQ(d.Result("lblAmount"), U("0 元"));
    EXPECT_EQ(d.Result("lblItem"), U("<税目>"));
    EXPECT_EQ(d.Result("lblTax"), U("0 元"));
    // The same amount is fine for an item taxed by amount.
    d.Select("YhsCombobox", 1);
    // Item 1 is taxed by amount, so 2.5 passes and is shown as typed.
    EXPECT_TRUE(d.Click().isEmpty());
    EXPECT_EQ(d.Result("lblAmount"), U("2.5元"));
}

// ---- business tax ----

TEST(TYysjsqForm, ShowsTheRateOfTheChosenItemAndTaxesTheTurnover) {
    // The rate box is disabled and empty until an item is chosen. Choosing an item fills in its
    // rate, and 100000 × 0.03 = 3,000.
    TCalculatorDriver<TYysjsqForm> d;
    EXPECT_EQ(d.Form.windowTitle(), U("营业税计算器"));
    auto* list = d.Find<QComboBox>("YysCombobox");
    ASSERT_EQ(list->count(), 11);
    EXPECT_EQ(list->itemText(0), U("<请选择>"));
    EXPECT_EQ(list->itemText(10), U("销售不动产"));
    EXPECT_FALSE(d.Box("edtRate")->isEnabled());
    EXPECT_TRUE(d.Box("edtRate")->IsEmpty());

    d.Select("YysCombobox", 6);
    EXPECT_EQ(d.Box("edtRate")->text(), U("0.10"));
    d.Select("YysCombobox", 1);
    EXPECT_EQ(d.Box("edtRate")->text(), U("0.03"));
    d.Type("edtTurnover", U("100000"));
    EXPECT_TRUE(d.Click().isEmpty());
    EXPECT_EQ(d.Result("lblTurnover"), U("100000元"));
    EXPECT_EQ(d.Result("lblItem"), U("建筑业"));
    EXPECT_EQ(d.Result("lblTax"), U("3,000元"));

    // Choosing the placeholder empties the rate again, and the refused click keeps the earlier
    // 3,000.
    d.Select("YysCombobox", 0);
    EXPECT_TRUE(d.Box("edtRate")->IsEmpty());
    EXPECT_EQ(d.Click(), QStringList{Err("请选择营业税适用税目。")});
    EXPECT_EQ(d.Result("lblTax"), U("3,000元"));
    d.Box("edtTurnover")->clear();
    // No item is chosen at this point, yet the turnover message comes, so an empty turnover is
    // checked before the item.
    EXPECT_EQ(d.Click(), QStringList{Err("法定营业额不能为空。")});
}
