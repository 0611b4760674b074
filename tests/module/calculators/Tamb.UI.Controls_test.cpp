/*
 * Unit tests for the shared input controls: what the currency box accepts from keys, paste and
 * code, and what it reads back; combobox items that carry objects; and the date picker. Each test
 * builds a bare control, drives it with QTest keys or setters, then compares its text, its signals
 * or its values.
 */
#include "CalculatorDriver.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

// Each case types its keys one by one at the given number of places. The text that stays and each
// refusal hint, in order, must match. For example, "1a2b" refuses 'a' and 'b', giving two hints
// and the text "12".
TEST(TTambCurrencyEdit, TypingKeepsASignedNumberAndSaysWhyAKeyIsRefused) {
    const QString digitsOnly = QStringLiteral("只能输入数字、负号和小数点");
    const QString twoDecimals = QStringLiteral("最多输入两位小数");
    const struct {
        const char* Keys;
        int Places;
        const char* Text;
        QStringList Hints;
    } cases[] = {
        {"12.345", 2, "12.34", {twoDecimals}},
        {"0.129", 2, "0.12", {twoDecimals}},
        {"-5", 2, "-5", {}},
        {"1a2b", 2, "12", {digitsOnly, digitsOnly}},
        {"3.1.4", 2, "3.14", {digitsOnly}},
        {"--7", 2, "-7", {digitsOnly}},
        {"1234567890123456", 2, "123456789012345", {QStringLiteral("最多输入15位整数")}},
        {"2.5", 0, "25", {QStringLiteral("只能输入整数")}},
        {"1.2345", 3, "1.234", {QStringLiteral("最多输入3位小数")}},
    };
    for (const auto& c : cases) {
        TTambCurrencyEdit e;
        e.SetDecimalPlaces(c.Places);
        // The spy is attached before typing so that it catches every refusal. The first argument
        // of each emission is the hint text.
        QSignalSpy refused(&e, &TTambCurrencyEdit::InputRefused);
        QTest::keyClicks(&e, QString::fromLatin1(c.Keys));
        EXPECT_EQ(e.text(), QString::fromLatin1(c.Text)) << c.Keys;
        QStringList hints;
        for (const auto& args : refused)
            hints << args.at(0).toString();
        EXPECT_EQ(hints, c.Hints) << c.Keys;
    }
}

// Here the box keeps its default number of places. That is two, so the '9' of "7.259" is refused.
TEST(TTambCurrencyEdit, ARefusedKeyShowsItsHintUnderTheBoxUntilTheNextAcceptedKey) {
    QWidget window;
    auto* e = new TTambCurrencyEdit(&window);
    window.show();
    QTest::keyClicks(e, QStringLiteral("7.259"));
    EXPECT_EQ(e->text(), QStringLiteral("7.25"));
    auto* hint = e->findChild<QLabel*>(QStringLiteral("lblInputHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), QStringLiteral("最多输入两位小数"));

    // Backspace is an accepted key, so it hides the hint.
    QTest::keyClick(e, Qt::Key_Backspace);
    EXPECT_FALSE(hint->isVisible());
    // A paste that does not fit is refused the same way and keeps the text.
    QApplication::clipboard()->setText(QStringLiteral("1.005"));
    e->selectAll();
    // Pasting "1.005" over the whole text would give three decimals. So the paste is refused and
    // the earlier "7.2" stays.
    e->paste();
    EXPECT_EQ(e->text(), QStringLiteral("7.2"));
    EXPECT_TRUE(hint->isVisible());
    // The hint goes away with its window.
    window.hide();
    EXPECT_FALSE(hint->isVisible());
}

// Text with no digit, including "nan" and "inf", counts as empty and reads 0. Spaces around a
// number are allowed.
TEST(TTambCurrencyEdit, ABoxWithoutADigitIsNotEnteredAndReadsZero) {
    const struct {
        const char* Text;
        bool Empty;
        double Value;
    } cases[] = {
        {"", true, 0},      {"-", true, 0},       {".", true, 0},        {"-.", true, 0},  {"+", true, 0},
        {"  ", true, 0},    {" - ", true, 0},     {"0", false, 0},       {"-0", false, 0}, {"5.", false, 5},
        {".5", false, 0.5}, {"-.5", false, -0.5}, {" 2.5 ", false, 2.5}, {"nan", true, 0}, {"inf", true, 0},
    };
    for (const auto& c : cases) {
        TTambCurrencyEdit e;
        e.setText(QString::fromLatin1(c.Text));
        EXPECT_EQ(e.IsEmpty(), c.Empty) << c.Text;
        EXPECT_EQ(e.Value(), c.Value) << c.Text;
    }
}

TEST(TTambCurrencyEdit, ValuesSetByCodeShowTwoDecimals) {
    TTambCurrencyEdit e;
    // A value set by code is shown with two decimals. Yet 0.8, shown as "0.80", still reads back
    // as exactly 0.8.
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
    // Index 0 carries no object, so nothing is selected yet. GetObject also gives null for indexes
    // 3 and -1, which are out of range.
    EXPECT_EQ(c.SelectedObject(), nullptr);
    c.SetItemIndex(2);
    EXPECT_EQ(c.Selected<int>(), &b);
    EXPECT_EQ(c.GetObject(1), &a);
    EXPECT_EQ(c.GetObject(3), nullptr);
    EXPECT_EQ(c.GetObject(-1), nullptr);
}

// A new picker shows today. SetDateTime drops the 15:30, leaving the date at midnight.
TEST(TTambDateTimePicker, DateTimeIsTheDateAtMidnight) {
    TTambDateTimePicker p;
    EXPECT_EQ(p.date(), QDate::currentDate());
    p.SetDateTime(TDateTime::FromDate(2024, 3, 1, 15, 30));
    EXPECT_EQ(p.date(), QDate(2024, 3, 1));
    EXPECT_EQ(p.DateTime(), TDateTime::FromDate(2024, 3, 1));
    EXPECT_EQ(p.text(), QStringLiteral("2024-03-01"));
}
