/*
 * Checks the core value types and helpers against fixed expected results: TDateTime serial
 * numbers, texts and parsing, THashMap's key order, and the hashing, id and formatting helpers of
 * TUtils and TConvert. Each test builds its own values, so no state is shared between them.
 */
#include "Tamb.Core.h"
#include "Tamb.Utils.h"

#include <gtest/gtest.h>

// Serials count days from 1899-12-30, with the fraction as the time of day: 1.25 is one day and
// six hours, and 45000.75 adds eighteen hours to 2023-03-15. Each case is checked both ways, from
// serial to text and from the parsed text back to the serial.
TEST(TDateTime, SerialNumbersAndTexts) {
    struct Case {
        double serial;
        const char* text;
    } cases[] = {
        {0.0, "1899-12-30 00:00:00"},
        {45000.0, "2023-03-15 00:00:00"},
        {45000.5, "2023-03-15 12:00:00"},
        {45000.75, "2023-03-15 18:00:00"},
        {1.25, "1899-12-31 06:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TDateTime(c.serial).ToString(), QString::fromLatin1(c.text)) << c.serial;
        TDateTime parsed;
        ASSERT_TRUE(TDateTime::TryParse(QString::fromLatin1(c.text), parsed)) << c.text;
        EXPECT_DOUBLE_EQ(parsed.Value(), c.serial) << c.text;
    }
}

// Dates with dashes or slashes, with or without leading zeros, an optional time and an optional T
// with milliseconds are accepted.
TEST(TDateTime, ParsesTheUsualFormsAndRejectsOthers) {
    TDateTime d;
    EXPECT_TRUE(TDateTime::TryParse(QStringLiteral("2024-02-29"), d));
    EXPECT_EQ(d.ToString(), QStringLiteral("2024-02-29 00:00:00"));
    EXPECT_TRUE(TDateTime::TryParse(QStringLiteral("2024/1/5 7:08"), d));
    EXPECT_EQ(d.ToString(), QStringLiteral("2024-01-05 07:08:00"));
    EXPECT_TRUE(TDateTime::TryParse(QStringLiteral("2024-01-05T07:08:09.123"), d));
    EXPECT_EQ(TUtils::FormatDateTime(QStringLiteral("hh:nn:ss.zzz"), d), QStringLiteral("07:08:09.123"));
    const TDateTime before = d;
    // The rejected texts are empty, a day the month lacks, letters, hour 25 and a date without
    // separators.
    for (const char* bad : {"", "2024-02-30", "abc", "2024-01-05 25:00:00", "20240105"})
        EXPECT_FALSE(TDateTime::TryParse(QString::fromLatin1(bad), d)) << bad;
    // A failed TryParse leaves its output as it was, so d still holds the last good value.
    EXPECT_EQ(d, before);
    // Unparsable text gives the zero date rather than an error.
    EXPECT_TRUE(TDateTimeUtils::StringToDateTime(QStringLiteral("nonsense")).IsZero());
    // EndOfDay keeps the date and sets its last millisecond, whatever time of day 45000.3 carries.
    EXPECT_EQ(TDateTimeUtils::EndOfDay(TDateTime(45000.3)).ToQDateTime().time(), QTime(23, 59, 59, 999));
}

// A repeated Put replaces the value but keeps the key at its first position, so b stays ahead of a
// and c.
TEST(THashMap, KeepsInsertionOrderAndReplacesInPlace) {
    THashMap m;
    m.Put(QStringLiteral("b"), 1);
    m.Put(QStringLiteral("a"), QStringLiteral("x"));
    m.Put(QStringLiteral("c"), 3);
    m.Put(QStringLiteral("b"), 2);
    EXPECT_EQ(m.Keys(), (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(m.GetInteger(QStringLiteral("b")), 2);
    EXPECT_EQ(m.GetString(QStringLiteral("a")), QStringLiteral("x"));
    EXPECT_FALSE(m.ContainsKey(QStringLiteral("z")));
    EXPECT_TRUE(m.Remove(QStringLiteral("a")));
    EXPECT_EQ(m.Keys(), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
}

TEST(TUtils, HashesIdsAndFormats) {
    EXPECT_EQ(TUtils::MD5String(QStringLiteral("123456")), QStringLiteral("e10adc3949ba59abbe56e057f20f883e"));
    // UTF-8, not a local 8-bit code page: stored passwords depend on it.
    EXPECT_EQ(TUtils::MD5String(QStringLiteral("密码")), QStringLiteral("a8105204604a0b11e916f3879aae3b0b"));
    // The lengths are fixed: 38 characters for a GUID text and 32 for a string id.
    EXPECT_EQ(TUtils::CreateGUID().size(), 38);
    EXPECT_EQ(IdGenerator::GenerateStringId().size(), 32);
    EXPECT_NE(TUtils::CreateId(), TUtils::CreateId());
    const TDateTime d = TDateTime::FromDate(2024, 3, 7, 9, 5, 4);
    EXPECT_EQ(TUtils::FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), d), QStringLiteral("2024-03-07 09:05:04"));
    EXPECT_EQ(TUtils::FormatDateTime(QStringLiteral("yyyymmdd"), d), QStringLiteral("20240307"));
    // After hh, mm means minutes, as nn does, so 9:05 prints as 09:05.
    EXPECT_EQ(TUtils::FormatDateTime(QStringLiteral("hh:mm"), d), QStringLiteral("09:05"));
    EXPECT_EQ(TConvert::FloatToStr(1.5), QStringLiteral("1.5"));
    EXPECT_EQ(TConvert::FloatToStr(100.0), QStringLiteral("100"));
    // Large values switch to exponent form with a capital E and no plus sign.
    EXPECT_EQ(TConvert::FloatToStr(1e20), QStringLiteral("1E20"));
}
