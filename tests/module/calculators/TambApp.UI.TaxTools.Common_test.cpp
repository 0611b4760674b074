/*
 * Checks TTaxTools' money formatting and its bounded contribution against tables of inputs and
 * expected results.
 */
#include "CalculatorDriver.h"
#include "TambApp.UI.TaxTools.Common.h"

#include <gtest/gtest.h>

// Halves round away from zero even where the double lies just below the half, as with 2.675 and
// 1.005. Trailing zeros are dropped, so 999.995 reads 1,000, and −0.004 loses its minus sign.
TEST(TTaxTools, MoneyTextRoundsHalvesAwayFromZeroAndGroupsThousands) {
    const struct {
        double Value;
        const char* Text;
    } cases[] = {
        {1234.5, "1,234.5元"},      {0, "0元"},
        {2.675, "2.68元"},          {-2.675, "-2.68元"},
        {1.005, "1.01元"},          {999.995, "1,000元"},
        {0.1 + 0.2, "0.3元"},       {-1234567.891, "-1,234,567.89元"},
        {1000000, "1,000,000元"},   {123, "123元"},
        {0.004, "0元"},             {-0.004, "0元"},
        {0.005, "0.01元"},          {0.0005, "0元"},
        {100000 * 0.03, "3,000元"}, {12345678901.234, "12,345,678,901.23元"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TTaxTools::MoneyText(c.Value), QString::fromUtf8(c.Text)) << c.Value;
}

// The wage is held between 60% and 300% of the average before the rate percentage applies: 20000
// becomes 12000, giving 1440, and both 1000 and −1000 become 2400, giving 288.
TEST(TTaxTools, BoundedContributionKeepsBetweenSixtyAndThreeHundredPercentOfTheAverage) {
    const struct {
        double Wage, Average, Rate, Expected;
    } cases[] = {
        {5000, 4000, 12, 600},   {20000, 4000, 12, 1440}, {1000, 4000, 12, 288},
        {12000, 4000, 12, 1440}, {2400, 4000, 12, 288},   {5000, 4000, 0, 0},
        {-1000, 4000, 12, 288},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(TTaxTools::BoundedContribution(c.Wage, c.Average, c.Rate), c.Expected, 1e-9)
            << c.Wage << " " << c.Average << " " << c.Rate;
}
