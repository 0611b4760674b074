// Reading taxML replies: XPath with the "x" prefix, child texts, and replies
// that must be refused.
#include "Tamb.Remote.h"
#include "Tamb.Xml.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

const QString Reply =
    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                   "<taxML xmlns=\"urn:ovra:taxml\"><ret_code>0</ret_code><err_msg/>"
                   "<TzggGrid>"
                   "<TzggGridlb><tzid>T1</tzid><tzzy>关于&amp;申报的通知</tzzy><cjsj>2026-12-01 "
                   "08:30:00.0</cjsj></TzggGridlb>"
                   "<TzggGridlb><tzid>T2</tzid><tzzy><![CDATA[<b>公告</b>]]></tzzy></TzggGridlb>"
                   "</TzggGrid>"
                   "<other xmlns=\"urn:elsewhere\"><tzid>NOT-OURS</tzid></other>"
                   "</taxML>");

QString ParseError(const QByteArray& xml) {
    try {
        TXmlUtils::XmlDocumentFromUtf8(xml);
    } catch (const ETambException& e) {
        return e.Message();
    }
    return QString();
}

} // namespace

TEST(TXmlUtils, SelectsRowsWithTheXPrefixAndReadsChildTexts) {
    const TXmlDocument doc = TXmlUtils::XmlDocumentFromString(Reply);
    const TXmlNodeList rows =
        TXmlUtils::SelectNodes(doc, QStringLiteral("//x:taxML/x:TzggGrid/x:TzggGridlb"));
    ASSERT_EQ(rows.Count(), 2);
    EXPECT_EQ(TXmlUtils::CNT(rows.Item(0), QStringLiteral("x:tzid")), QStringLiteral("T1"));
    EXPECT_EQ(TXmlUtils::CNT(rows.Item(0), QStringLiteral("x:tzzy")), QStringLiteral("关于&申报的通知"));
    EXPECT_EQ(TXmlUtils::CNT(rows.Item(1), QStringLiteral("x:tzzy")), QStringLiteral("<b>公告</b>"));
    // Absent child, empty element, null node: all empty text.
    EXPECT_EQ(TXmlUtils::CNT(rows.Item(1), QStringLiteral("x:cjsj")), QString());
    EXPECT_EQ(TXmlUtils::GetChildNodeText(doc.DocumentElement(), QStringLiteral("x:err_msg")), QString());
    EXPECT_EQ(TXmlUtils::CNT(TXmlNode(), QStringLiteral("x:tzid")), QString());
    EXPECT_EQ(TXmlUtils::GetChildNodeText(doc.DocumentElement(), QStringLiteral("x:ret_code")),
              QStringLiteral("0"));

    // The prefix is bound to the taxML namespace only.
    EXPECT_TRUE(doc.SelectNodes(QStringLiteral("//x:other")).IsEmpty());
    EXPECT_EQ(TXmlUtils::CNT(doc.DocumentElement(), QStringLiteral("x:other")), QString());
    EXPECT_TRUE(doc.SelectNodes(QStringLiteral("//taxML")).IsEmpty())
        << "an unprefixed step names no namespace";

    const TXmlChildTexts row(rows.Item(0));
    EXPECT_EQ(row.Value(QStringLiteral("x:cjsj")), QStringLiteral("2026-12-01 08:30:00.0"));
    EXPECT_FALSE(row.Contains(QStringLiteral("x:blsj")));

    // Nodes keep their document alive.
    TXmlNode kept = rows.Item(0);
    {
        TXmlDocument gone = TXmlUtils::XmlDocumentFromString(Reply);
        kept = gone.SelectSingleNode(QStringLiteral("//x:tzid"));
    }
    EXPECT_EQ(kept.Text(), QStringLiteral("T1"));
}

// Plain name paths are walked directly; they must select what the general
// XPath evaluator selects (a predicate that is always true forces it).
TEST(TXmlUtils, DirectPathWalkSelectsWhatXPathSelects) {
    const TXmlDocument doc = TXmlUtils::XmlDocumentFromString(QStringLiteral(
        "<taxML xmlns=\"urn:ovra:taxml\"><g><r><v>1</v></r><r><v>2</v><g><r><v>3</v></r></g></r></g>"
        "<g><r><v>4</v></r></g><q:g xmlns:q=\"urn:other\"><r><v>5</v></r></q:g></taxML>"));
    auto values = [&](const QString& path) {
        QStringList out;
        for (const TXmlNode& n : doc.SelectNodes(path))
            out << n.Text();
        return out;
    };
    for (const char* path :
         {"//x:g/x:r", "//x:r/x:v", "/x:taxML/x:g/x:r", "//x:taxML", "//x:nothing/x:r", "/x:g"}) {
        const QString p = QString::fromLatin1(path);
        const QString general = p.section(QLatin1Char('/'), 0, -2) + QLatin1Char('/') +
                                p.section(QLatin1Char('/'), -1) + QStringLiteral("[true()]");
        EXPECT_EQ(values(p), values(general)) << path;
    }
    EXPECT_EQ(values(QStringLiteral("//x:g/x:r")), (QStringList{"1", "23", "3", "4"}));

    // A "//" path starting at the root still finds the same name deeper down.
    const TXmlDocument nested = TXmlUtils::XmlDocumentFromString(
        QStringLiteral("<taxML xmlns=\"urn:ovra:taxml\"><g>1</g><w><taxML><g>2</g></taxML></w></taxML>"));
    QStringList found;
    for (const TXmlNode& n : nested.SelectNodes(QStringLiteral("//x:taxML/x:g")))
        found << n.Text();
    EXPECT_EQ(found, (QStringList{"1", "2"}));
}

TEST(TXmlUtils, EmptyReplyGivesAnEmptyDocumentAndBadInputRaisesClearly) {
    const TXmlDocument empty = TXmlUtils::XmlDocumentFromString(QStringLiteral("  \n"));
    EXPECT_TRUE(empty.DocumentElement().IsNull());
    EXPECT_TRUE(empty.SelectNodes(QStringLiteral("//x:taxML/x:TzggGrid/x:TzggGridlb")).IsEmpty());

    EXPECT_TRUE(ParseError("<taxML xmlns=\"urn:ovra:taxml\"><ret_code>0</ret_code><open>")
                    .startsWith(QStringLiteral("报文格式错误")));
    EXPECT_THROW(TXmlUtils::XmlDocumentFromString(Reply).SelectNodes(QStringLiteral("//x:[")),
                 ETambException);
}

TEST(TXmlUtils, RefusesHostileReplies) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const QByteArray external = "http://127.0.0.1:" + QByteArray::number(listener.serverPort()) + "/x.dtd";

    const QByteArray laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE taxML [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
        "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>"
        "<taxML xmlns=\"urn:ovra:taxml\"><ret_code>&g;</ret_code></taxML>";
    const QByteArray fileEntity =
        "<?xml version=\"1.0\"?><!DOCTYPE taxML [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<taxML xmlns=\"urn:ovra:taxml\"><err_msg>&x;</err_msg></taxML>";
    const QByteArray netEntity = "<?xml version=\"1.0\"?><!DOCTYPE taxML [<!ENTITY x SYSTEM \"" + external +
                                 "\">]><taxML xmlns=\"urn:ovra:taxml\"><err_msg>&x;</err_msg></taxML>";
    const QByteArray netDtd = "<?xml version=\"1.0\"?><!DOCTYPE taxML SYSTEM \"" + external +
                              "\"><taxML xmlns=\"urn:ovra:taxml\"/>";
    QByteArray deep = "<taxML xmlns=\"urn:ovra:taxml\">";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    QByteArray junk(50 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < junk.size(); i += 4)
        *reinterpret_cast<quint32*>(junk.data() + i) = QRandomGenerator::global()->generate();
    junk[0] = '<'; // looks like the start of a document
    // 50 MB that parse as text until the very end.
    QByteArray longText = "<taxML xmlns=\"urn:ovra:taxml\"><err_msg>";
    longText += QByteArray(50 * 1024 * 1024, 'x');
    longText += "</taxML>";

    const struct {
        const char* name;
        QByteArray xml;
        QString expected;
    } cases[] = {
        {"entity expansion", laughs, QStringLiteral("文档类型声明")},
        {"external file entity", fileEntity, QStringLiteral("文档类型声明")},
        {"external network entity", netEntity, QStringLiteral("文档类型声明")},
        {"external DTD", netDtd, QStringLiteral("文档类型声明")},
        {"deep nesting", deep, QStringLiteral("嵌套层次")},
        {"50 MB of random bytes", junk, QStringLiteral("报文格式错误")},
        {"50 MB unterminated", longText, QStringLiteral("报文格式错误")},
    };
    for (const auto& c : cases) {
        const QString error = ParseError(c.xml);
        EXPECT_TRUE(error.contains(c.expected)) << c.name << ": " << error.toStdString();
    }
    EXPECT_FALSE(listener.waitForNewConnection(200)) << "parsing reached the network";

    // Nesting up to the limit is fine.
    QByteArray ok = "<taxML xmlns=\"urn:ovra:taxml\">";
    for (int i = 1; i < TXmlUtils::MaxDepth; ++i)
        ok += "<a>";
    for (int i = 1; i < TXmlUtils::MaxDepth; ++i)
        ok += "</a>";
    ok += "</taxML>";
    EXPECT_EQ(ParseError(ok), QString());
}
