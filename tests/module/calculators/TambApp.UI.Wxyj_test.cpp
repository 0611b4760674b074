/*
 * Checks the social-insurance and housing-fund forms through TCalculatorDriver. ExpectShares fills
 * one form, clicks, and compares the total, employer and employee labels, so each table row of
 * TShares is one case. Other tests cover titles and default rates, the forms without an employee
 * share, the order of empty-input messages, and the medical form's split into basic and major
 * funds.
 */
#include "CalculatorDriver.h"
#include "TambApp.UI.Wxyj.Gjjjc.h"
#include "TambApp.UI.Wxyj.Gsbx.h"
#include "TambApp.UI.Wxyj.Sybx.h"
#include "TambApp.UI.Wxyj.Syubx.h"
#include "TambApp.UI.Wxyj.Ylaobx.h"
#include "TambApp.UI.Wxyj.Ylbx.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// A null rate leaves the form's default in place; the last three fields are the expected labels.
struct TShares {
    const char *Wage, *Average, *EmployerRate, *EmployeeRate, *Total, *Employer, *Employee;
};

template <class TForm>
void ExpectShares(const TShares& c) {
    TCalculatorDriver<TForm> d;
    d.Type("edtWage", U(c.Wage));
    d.Type("edtAverage", U(c.Average));
    if (c.EmployerRate)
        d.Type("edtEmployerRate", U(c.EmployerRate));
    if (c.EmployeeRate)
        d.Type("edtEmployeeRate", U(c.EmployeeRate));
    EXPECT_TRUE(d.Click().isEmpty());
    EXPECT_EQ(d.Result("lblTotal"), U(c.Total)) << c.Wage;
    EXPECT_EQ(d.Result("lblEmployer"), U(c.Employer)) << c.Wage;
    EXPECT_EQ(d.Result("lblEmployee"), U(c.Employee)) << c.Wage;
}
} // namespace

// 5000 × 12% = 600 per side, 1,200 in all. In the last row 100.4 × 1% = 1.004 per side shows as 1,
// and the total is 2 rather than 2.01 from 2.008.
TEST(TGjjjcForm, SharesAreKeptBetweenFloorAndCap) {
    const TShares cases[] = {
        {"5000", "4000", nullptr, nullptr, "1,200元", "600元", "600元"},
        {"20000", "4000", nullptr, nullptr, "2,880元", "1,440元", "1,440元"}, // capped at 300 %
        {"1000", "4000", nullptr, nullptr, "576元", "288元", "288元"},        // raised to 60 %
        {"-1000", "4000", nullptr, nullptr, "576元", "288元", "288元"},       // negative wage: same rule
        {"5000", "4000", "0", "12", "600元", "0元", "600元"},                 // rate 0: nothing at all
        {"100.4", "100", "1", "1", "2元", "1元", "1元"},                      // 1.004 + 1.004: shares rounded first
    };
    for (const auto& c : cases)
        ExpectShares<TGjjjcForm>(c);
}

// 5000 × 20% = 1,000 and × 8% = 400 for TYlbxForm; × 1.5% = 75 and × 0.5% = 25 for TSybxForm.
TEST(TWxyjForms, PensionAndUnemploymentDefaultRates) {
    ExpectShares<TYlbxForm>({"5000", "4000", nullptr, nullptr, "1,400元", "1,000元", "400元"});
    ExpectShares<TSybxForm>({"5000", "4000", nullptr, nullptr, "100元", "75元", "25元"});
}

// Rows follow the order of the forms array. A null employee rate means the form has no such box,
// so findChild must return nullptr.
TEST(TWxyjForms, TitlesDefaultRatesAndStartingResult) {
    const struct {
        const char *Title, *Employer, *Employee;
    } expected[] = {{"公积金缴存计算器", "12.00", "12.00"},
                    {"养老保险计算器", "20.00", "8.00"},
                    {"失业保险计算器", "1.50", "0.50"},
                    {"工伤保险计算器", "1.00", nullptr},
                    {"生育险计算器", "0.80", nullptr}};
    TCalculatorDriver<TGjjjcForm> gjj;
    TCalculatorDriver<TYlbxForm> yl;
    TCalculatorDriver<TSybxForm> sy;
    TCalculatorDriver<TGsbxForm> gs;
    TCalculatorDriver<TSyubxForm> syu;
    TTambSkinForm* forms[] = {&gjj.Form, &yl.Form, &sy.Form, &gs.Form, &syu.Form};
    for (int i = 0; i < 5; ++i) {
        TTambSkinForm* f = forms[i];
        EXPECT_EQ(f->windowTitle(), U(expected[i].Title));
        EXPECT_EQ(f->findChild<TTambCurrencyEdit*>(QStringLiteral("edtEmployerRate"))->text(),
                  U(expected[i].Employer));
        auto* employee = f->findChild<TTambCurrencyEdit*>(QStringLiteral("edtEmployeeRate"));
        if (expected[i].Employee)
            EXPECT_EQ(employee->text(), U(expected[i].Employee));
        else
            EXPECT_EQ(employee, nullptr);
        EXPECT_EQ(f->findChild<QLabel*>(QStringLiteral("lblTotal"))->text(), U("0 元"));
    }
}

// The injury form's default 1% gives 50 on 5000 and 24 on 1000 raised to 2400; a typed 0.3 gives
// 15. The maternity form's 0.8% gives 40 on 5000, and 96 on 20000 cut to 12000.
TEST(TWxyjForms, EmployerOnlyFormsBoundTheEmployerShare) {
    const struct {
        bool Injury;
        const char *Wage, *Rate, *Total;
    } cases[] = {
        {true, "5000", nullptr, "50元"},  {true, "1000", nullptr, "24元"},  {true, "5000", "0.3", "15元"},
        {false, "5000", nullptr, "40元"}, {false, "20000", nullptr, "96元"}, {false, "5000", "0", "0元"},
    };
    for (const auto& c : cases) {
        // A generic lambda, so one body drives both form types.
        auto run = [&](auto& d) {
            d.Type("edtWage", U(c.Wage));
            d.Type("edtAverage", U("4000"));
            if (c.Rate)
                d.Type("edtEmployerRate", U(c.Rate));
            EXPECT_TRUE(d.Click().isEmpty());
            EXPECT_EQ(d.Result("lblTotal"), U(c.Total)) << c.Injury << " " << c.Wage;
        };
        if (c.Injury) {
            TCalculatorDriver<TGsbxForm> d;
            run(d);
        } else {
            TCalculatorDriver<TSyubxForm> d;
            run(d);
        }
    }
}

// A first click sets a total of 1,200, and then all four boxes are emptied. Each click reports the
// first empty box in form order and keeps 1,200 on the label.
TEST(TWxyjForms, AskForEachEmptyInputInOrderAndKeepTheResult) {
    TCalculatorDriver<TGjjjcForm> d;
    d.Type("edtWage", U("5000"));
    d.Type("edtAverage", U("4000"));
    d.Click();
    const struct {
        const char *Box, *Message;
    } steps[] = {{"edtWage", "当前月工资不能为空。"},
                 {"edtAverage", "本市职工上年月平均工资不能为空。"},
                 {"edtEmployerRate", "单位缴纳比例不能为空。"},
                 {"edtEmployeeRate", "个人缴纳比例不能为空。"}};
    for (const auto& s : steps)
        d.Box(s.Box)->clear();
    for (const auto& s : steps) {
        EXPECT_EQ(d.Click(), QStringList{Err(s.Message)});
        EXPECT_EQ(d.Result("lblTotal"), U("1,200元"));
        d.Type(s.Box, U("1"));
    }

    // The injury form has only the employer rate to ask for; its refusal leaves the starting text.
    TCalculatorDriver<TGsbxForm> g;
    g.Type("edtWage", U("5000"));
    g.Type("edtAverage", U("4000"));
    g.Box("edtEmployerRate")->clear();
    EXPECT_EQ(g.Click(), QStringList{Err("单位缴纳比例不能为空。")});
    EXPECT_EQ(g.Result("lblTotal"), U("0 元"));
}

// At 20000 the wage is cut to 12000. The basic fund of 1,200 is 10% of that, and the major fund of
// 10,120 is 1% of it (120) plus the typed 10000, which is not bounded.
TEST(TYbaoForm, DefaultRatesGiveBasicAndMajorIllnessFunds) {
    TCalculatorDriver<TYbaoForm> d;
    EXPECT_EQ(d.Form.windowTitle(), U("医疗保险计算器"));
    d.Type("edtWage", U("5000"));
    d.Type("edtAverage", U("4000"));
    EXPECT_TRUE(d.Click().isEmpty());
    EXPECT_EQ(d.Result("lblTotal"), U("552元"));
    EXPECT_EQ(d.Result("lblBasic"), U("500元"));
    EXPECT_EQ(d.Result("lblMajor"), U("52元"));

    // The fixed employee amount is not bounded; the rates are.
    d.Type("edtWage", U("20000"));
    d.Type("edtMajorEmployeeAmount", U("10000"));
    d.Click();
    EXPECT_EQ(d.Result("lblBasic"), U("1,200元"));
    EXPECT_EQ(d.Result("lblMajor"), U("10,120元"));
    EXPECT_EQ(d.Result("lblTotal"), U("11,320元"));
}

// The total keeps its starting text through all six refusals, and the click succeeds only once the
// last box is filled.
TEST(TYbaoForm, AsksForEachEmptyInputInOrder) {
    TCalculatorDriver<TYbaoForm> d;
    const struct {
        const char *Box, *Message;
    } steps[] = {{"edtWage", "当前月工资不能为空。"},
                 {"edtAverage", "本市职工上年月平均工资不能为空。"},
                 {"edtBasicEmployerRate", "基本医疗保险资金：单位缴纳比例不能为空。"},
                 {"edtBasicEmployeeRate", "基本医疗保险资金：个人缴纳比例不能为空。"},
                 {"edtMajorEmployerRate", "大额医疗费用互助资金：单位缴纳比例不能为空。"},
                 {"edtMajorEmployeeAmount", "大额医疗费用互助资金：个人缴纳金额不能为空。"}};
    for (const auto& s : steps)
        d.Box(s.Box)->clear();
    for (const auto& s : steps) {
        EXPECT_EQ(d.Click(), QStringList{Err(s.Message)});
        EXPECT_EQ(d.Result("lblTotal"), U("0 元"));
        d.Type(s.Box, U("1"));
    }
    EXPECT_TRUE(d.Click().isEmpty());
}
