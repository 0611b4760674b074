#include "Tamb.PinYin.h"

#include <gtest/gtest.h>

TEST(PinYin, CapitalInitialsOfHanAndEverythingElseAsItIs) {
    const struct {
        const char* text;
        const char* initials;
    } cases[] = {
        {"沈阳北辰精密机械有限公司", "SYBCJMJXYXGS"}, // 沈: the first reading (shěn) wins
        {"ABC科技(北京)有限公司-2", "ABCKJ(BJ)YXGS-2"},
        {"云帆 数码（深圳）", "YF SM（SZ）"},
        {"abc 123", "abc 123"},
        {"", ""},
        {"呣嗯", "MN"},                               // readings starting with ḿ and ń
        {"\U00020001中", "QZ"},                       // beyond the basic plane
        {"〇\uF900\U0002A6D6", "〇\uF900\U0002A6D6"}, // Han-like, but no Mandarin reading
    };
    for (const auto& c : cases)
        EXPECT_EQ(TPinYinUtils::GetCapPinYin(QString::fromUtf8(c.text)), QString::fromUtf8(c.initials))
            << c.text;
}

TEST(PinYin, TableSpansTheHanBlocksAndStopsAtTheirEdges) {
    EXPECT_EQ(TPinYinUtils::GetInitial(0x3400), 'Q'); // first of extension A
    EXPECT_EQ(TPinYinUtils::GetInitial(0x4E00), 'Y'); // 一
    EXPECT_EQ(TPinYinUtils::GetInitial(0x9FA5), 'Y'); // 龥, last of the old unified block
    EXPECT_EQ(TPinYinUtils::GetInitial(0x20000), 'H');
    EXPECT_EQ(TPinYinUtils::GetInitial(U'A'), 0);
    EXPECT_EQ(TPinYinUtils::GetInitial(0x33FF), 0);
    EXPECT_EQ(TPinYinUtils::GetInitial(0x10FFFF), 0);
}

TEST(PinYin, LoneSurrogatePassesThrough) {
    QString text = QStringLiteral("北");
    text += QChar(0xD840);
    text += QStringLiteral("京");
    QString expected = QStringLiteral("B");
    expected += QChar(0xD840);
    expected += QStringLiteral("J");
    EXPECT_EQ(TPinYinUtils::GetCapPinYin(text), expected);
}
