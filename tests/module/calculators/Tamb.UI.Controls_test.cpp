#include "CalculatorDriver.h"

#include <QTest>
#include <gtest/gtest.h>

TEST(TTambCurrencyEdit, TypingKeepsASignedNumberWithTwoDecimalsAtMost) {
    const struct {
        const char* Keys;
        const char* Text;
    } cases[] = {{"12.345", "12.34"}, {"-5", "-5"}, {"1a2b", "12"}, {"3.1.4", "3.14"}, {"--7", "-7"}};
    for (const auto& c : cases) {
        TTambCurrencyEdit e;
        QTest::keyClicks(&e, QString::fromLatin1(c.Keys));
        EXPECT_EQ(e.text(), QString::fromLatin1(c.Text)) << c.Keys;
    }
}

TEST(TTambCurrencyEdit, EmptyTextIsNotEnteredAndReadsZero) {
    TTambCurrencyEdit e;
    EXPECT_TRUE(e.IsEmpty());
    EXPECT_EQ(e.Value(), 0.0);
    e.setText(QStringLiteral("-"));
    EXPECT_FALSE(e.IsEmpty());
    EXPECT_EQ(e.Value(), 0.0);
    e.setText(QStringLiteral("2.5"));
    EXPECT_EQ(e.Value(), 2.5);
}

TEST(TTambCurrencyEdit, ValuesSetByCodeShowTwoDecimals) {
    TTambCurrencyEdit e;
    e.SetValue(3500);
    EXPECT_EQ(e.text(), QStringLiteral("3500.00"));
    e.SetValue(0.8);
    EXPECT_EQ(e.text(), QStringLiteral("0.80"));
    EXPECT_EQ(e.Value(), 0.8);
}

TEST(TTambCombobox, EntriesCarryTheirObjects) {
    int a = 1, b = 2;
    TTambCombobox c;
    c.AddItem(QStringLiteral("<请选择>"));
    c.AddItem(QStringLiteral("甲"), &a);
    c.AddItem(QStringLiteral("乙"), &b);
    EXPECT_EQ(c.SelectedObject(), nullptr);
    c.SetItemIndex(2);
    EXPECT_EQ(c.Selected<int>(), &b);
    EXPECT_EQ(c.GetObject(1), &a);
    EXPECT_EQ(c.GetObject(3), nullptr);
    EXPECT_EQ(c.GetObject(-1), nullptr);
}

TEST(TTambDateTimePicker, DateTimeIsTheDateAtMidnight) {
    TTambDateTimePicker p;
    EXPECT_EQ(p.date(), QDate::currentDate());
    p.SetDateTime(TDateTime::FromDate(2024, 3, 1, 15, 30));
    EXPECT_EQ(p.date(), QDate(2024, 3, 1));
    EXPECT_EQ(p.DateTime(), TDateTime::FromDate(2024, 3, 1));
    EXPECT_EQ(p.text(), QStringLiteral("2024-03-01"));
}
