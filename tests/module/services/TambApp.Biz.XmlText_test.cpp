/*
 * Tests the text helpers used to build XML requests. XmlFormat fills each %s marker in the
 * template, in order, with an escaped argument; missing arguments become empty and extra ones are
 * dropped. XmlEscape leaves out characters XML cannot carry, such as C0 controls, U+FFFE, U+FFFF
 * and unpaired surrogates. Escaped text parsed back with the XML reader gives the original string.
 */
#include "TambApp.Biz.XmlText.h"

#include "Tamb.Xml.h"

#include <gtest/gtest.h>

TEST(XmlText, EscapedValuesReadBackAsTheSameText) {
    // Tab, newline and carriage return must survive, an already escaped entity must stay literal
    // text, and the character outside the BMP is a surrogate pair that must not be dropped as a
    // lone surrogate.
    const QString tricky =
        QStringLiteral("a<b & \"c\" 'd' > e\tf\ng\rh 税&amp;") + QString::fromUcs4(U"\U0001F600");
    const QString body = XmlFormat(QStringLiteral("<t>%s</t>"), {tricky});
    const TXmlDocument doc =
        TXmlUtils::XmlDocumentFromString(QStringLiteral("<r>") + body + QStringLiteral("</r>"));
    EXPECT_EQ(TXmlUtils::CNT(doc.DocumentElement(), QStringLiteral("t")), tricky);
}

TEST(XmlText, CharactersXmlCannotCarryAreLeftOut) {
    const struct {
        QString In, Out;
    } cases[] = {
        {QStringLiteral("a") + QChar(0x01) + QStringLiteral("b") + QChar(0x1F), QStringLiteral("ab")},
        {QStringLiteral("x") + QChar(0xFFFE) + QChar(0xFFFF), QStringLiteral("x")},
        {QStringLiteral("lone") + QChar(0xD800) + QStringLiteral("high"), QStringLiteral("lonehigh")},
        {QStringLiteral("lone") + QChar(0xDC00), QStringLiteral("lone")},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XmlEscape(c.In), c.Out) << c.In.toStdString();
}

TEST(XmlText, TemplateMarkersAreFilledInOrderAndOnlyFromTheTemplate) {
    // Arguments are never scanned for markers: "%s" and "%1" in a value stay literal, while its
    // "<" is still escaped.
    EXPECT_EQ(XmlFormat(QStringLiteral("<a>%s</a><b>%s</b>"), {QStringLiteral("%s"), QStringLiteral("%1<")}),
              QStringLiteral("<a>%s</a><b>%1&lt;</b>"));
    EXPECT_EQ(XmlFormat(QStringLiteral("<a>%s</a><b>%s</b>"), {QStringLiteral("1")}),
              QStringLiteral("<a>1</a><b></b>"));
    EXPECT_EQ(XmlFormat(QStringLiteral("<a>%s</a>"), {QStringLiteral("1"), QStringLiteral("2")}),
              QStringLiteral("<a>1</a>"));
}
