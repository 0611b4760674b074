// Reading taxML replies: XPath with the "x" prefix, child texts, rows read as
// a stream, and replies that must be refused.
#include "Tamb.Remote.h"
#include "Tamb.Xml.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The reply has two rows under TzggGrid: one with an escaped ampersand, and one whose tzzy is
// CDATA holding markup. It also has an element in another namespace, whose tzid the x prefix must
// never match.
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

// Returns the message of the ETambException the byte reader throws, or an empty string when the
// bytes parse; other exception types pass through.
QString ParseError(const QByteArray& xml) {
    try {
        TXmlUtils::XmlDocumentFromBytes(xml);
    } catch (const ETambException& e) {
        return e.Message();
    }
    return QString();
}

// Same as ParseError, but through the reader that also requires a taxML document element.
QString TaxMlError(const QByteArray& reply) {
    try {
        TXmlUtils::TaxMlFromBytes(reply);
    } catch (const ETambException& e) {
        return e.Message();
    }
    return QString();
}

// The same reply read as a stream of rows; the error must be the one the
// document reader gives.
QString StreamError(const QByteArray& reply) {
    try {
        // The path is fixed and the handler ignores rows, because only whether and how the reading
        // fails matters here.
        TXmlUtils::ReadTaxMlRows(reply, QStringLiteral("//x:taxML/x:g/x:r"), [](const TXmlRow&) {});
    } catch (const ETambException& e) {
        return e.Message();
    }
    return QString();
}

// Each row as "name=text;name=text".
QStringList StreamRows(const QByteArray& reply, const QString& path) {
    QStringList rows;
    TXmlUtils::ReadTaxMlRows(reply, path, [&](const TXmlRow& row) {
        QStringList cells;
        // Name(i) and Text(i) follow child order, so a row with children id 1 and t A gives
        // id=1;t=A.
        for (int i = 0; i < row.Count(); ++i)
            cells << row.Name(i) + QLatin1Char('=') + row.Text(i);
        rows << cells.join(QLatin1Char(';'));
    });
    return rows;
}

// An element with n attributes, whose parse cost grows with n squared.
QByteArray ManyAttributes(int n) {
    // For n = 2 this builds a row element with a0="1" a1="1" inside the taxML root.
    QByteArray xml = "<taxML xmlns=\"urn:ovra:taxml\"><row";
    for (int i = 0; i < n; ++i)
        xml += " a" + QByteArray::number(i) + "=\"1\"";
    return xml + "/></taxML>";
}

QByteArray Utf16Le(const QString& text) {
    // FF FE is the little-endian byte order mark. The code units follow as they lie in memory, two
    // bytes per QChar, so "ab" gives six bytes in all.
    QByteArray out("\xFF\xFE", 2);
    out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return out;
}

} // namespace

TEST(TXmlUtils, SelectsRowsWithTheXPrefixAndReadsChildTexts) {
    const TXmlDocument doc = TXmlUtils::XmlDocumentFromString(Reply);
    const TXmlNodeList rows =
        TXmlUtils::SelectNodes(doc, QStringLiteral("//x:taxML/x:TzggGrid/x:TzggGridlb"));
    ASSERT_EQ(rows.Count(), 2);
    EXPECT_EQ(TXmlUtils::CNT(rows.Item(0), QStringLiteral("x:tzid")), QStringLiteral("T1"));
    // The &amp; entity is resolved, so the text holds a plain ampersand.
    EXPECT_EQ(TXmlUtils::CNT(rows.Item(0), QStringLiteral("x:tzzy")), QStringLiteral("关于&申报的通知"));
    // CDATA content comes back verbatim, tags included, and is not parsed as elements.
    EXPECT_EQ(TXmlUtils::CNT(rows.Item(1), QStringLiteral("x:tzzy")), QStringLiteral("<b>公告</b>"));
    // Absent child, empty element, null node: all empty text.
    EXPECT_EQ(TXmlUtils::CNT(rows.Item(1), QStringLiteral("x:cjsj")), QString());
    // err_msg exists but is empty, and it must read the same as a missing child.
    EXPECT_EQ(TXmlUtils::GetChildNodeText(doc.DocumentElement(), QStringLiteral("x:err_msg")), QString());
    EXPECT_EQ(TXmlUtils::CNT(TXmlNode(), QStringLiteral("x:tzid")), QString());
    EXPECT_EQ(TXmlUtils::GetChildNodeText(doc.DocumentElement(), QStringLiteral("x:ret_code")),
              QStringLiteral("0"));

    // The prefix is bound to the taxML namespace only.
    EXPECT_TRUE(doc.SelectNodes(QStringLiteral("//x:other")).IsEmpty());
    // CNT on the root finds no x:other, because other is in a different namespace.
    EXPECT_EQ(TXmlUtils::CNT(doc.DocumentElement(), QStringLiteral("x:other")), QString());
    EXPECT_TRUE(doc.SelectNodes(QStringLiteral("//taxML")).IsEmpty())
        << "an unprefixed step names no namespace";

    // TXmlChildTexts is built from one row and answers Value and Contains by the same prefixed
    // names CNT takes.
    const TXmlChildTexts row(rows.Item(0));
    EXPECT_EQ(row.Value(QStringLiteral("x:cjsj")), QStringLiteral("2026-12-01 08:30:00.0"));
    EXPECT_FALSE(row.Contains(QStringLiteral("x:blsj")));

    // Nodes keep their document alive.
    TXmlNode kept = rows.Item(0);
    {
        TXmlDocument gone = TXmlUtils::XmlDocumentFromString(Reply);
        // kept is reassigned to a node of a document that goes out of scope at the closing brace;
        // reading it afterwards must still give T1.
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
        // Adds [true()] to the last step. So //x:g/x:r becomes //x:g/x:r[true()], /x:g becomes
        // /x:g[true()], and //x:taxML becomes //x:taxML[true()].
        const QString general = p.section(QLatin1Char('/'), 0, -2) + QLatin1Char('/') +
                                p.section(QLatin1Char('/'), -1) + QStringLiteral("[true()]");
        EXPECT_EQ(values(p), values(general)) << path;
    }
    // Results come in document order. The second r's text joins its own v (2) with the nested r's
    // v (3), giving 23. The r under q:g is excluded because its parent is in another namespace, so
    // 5 never appears.
    EXPECT_EQ(values(QStringLiteral("//x:g/x:r")), (QStringList{"1", "23", "3", "4"}));

    // A "//" path starting at the root still finds the same name deeper down.
    const TXmlDocument nested = TXmlUtils::XmlDocumentFromString(
        QStringLiteral("<taxML xmlns=\"urn:ovra:taxml\"><g>1</g><w><taxML><g>2</g></taxML></w></taxML>"));
    QStringList found;
    for (const TXmlNode& n : nested.SelectNodes(QStringLiteral("//x:taxML/x:g")))
        found << n.Text();
    // Both g elements are found, so a descendant search does not stop at the first taxML that
    // matches.
    EXPECT_EQ(found, (QStringList{"1", "2"}));
}

TEST(TXmlUtils, EmptyReplyGivesAnEmptyDocumentAndBadInputRaisesClearly) {
    // Whitespace alone parses to a document with no element, not to an error.
    const TXmlDocument empty = TXmlUtils::XmlDocumentFromString(QStringLiteral("  \n"));
    EXPECT_TRUE(empty.DocumentElement().IsNull());
    EXPECT_TRUE(empty.SelectNodes(QStringLiteral("//x:taxML/x:TzggGrid/x:TzggGridlb")).IsEmpty());

    // An unclosed element must raise, and its message must start with the fixed prefix the reader
    // uses for malformed input.
    EXPECT_TRUE(ParseError("<taxML xmlns=\"urn:ovra:taxml\"><ret_code>0</ret_code><open>")
                    .startsWith(QStringLiteral("报文格式错误")));
    // A malformed XPath expression raises ETambException rather than returning an empty list.
    EXPECT_THROW(TXmlUtils::XmlDocumentFromString(Reply).SelectNodes(QStringLiteral("//x:[")),
                 ETambException);
}

TEST(TXmlUtils, RefusesHostileReplies) {
    QTcpServer listener;
    // A local listener gives the external entity and DTD a reachable URL; the check after the
    // cases shows it was never contacted.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const QByteArray external = "http://127.0.0.1:" + QByteArray::number(listener.serverPort()) + "/x.dtd";

    // Each entity repeats the one before it ten times: a is 10 characters, b 100, and so on up to
    // g at 10,000,000. Expansion must therefore be refused at the document type declaration rather
    // than attempted.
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
    // 100,000 opening tags are never closed, so the depth limit must fire before the reader
    // reaches the end of input and reports it as malformed.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    QByteArray junk(50 * 1024 * 1024, Qt::Uninitialized);
    // Fills the buffer four bytes at a time with random 32-bit values; 50 MB divides evenly by 4,
    // so every byte is written.
    for (qsizetype i = 0; i < junk.size(); i += 4)
        *reinterpret_cast<quint32*>(junk.data() + i) = QRandomGenerator::global()->generate();
    junk[0] = '<'; // looks like the start of a document
    // 50 MB that parse as text until the very end.
    QByteArray longText = "<taxML xmlns=\"urn:ovra:taxml\"><err_msg>";
    longText += QByteArray(50 * 1024 * 1024, 'x');
    // The closing tag names taxML while err_msg is still open, so the mismatch only appears after
    // 50 MB of text.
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
        {"40,000 attributes", ManyAttributes(40000), QStringLiteral("属性超过")},
        {"40,000 attributes in UTF-16",
         Utf16Le(QString::fromUtf8(ManyAttributes(40000))
                     .prepend(QStringLiteral("<?xml version=\"1.0\" "
                                             "encoding=\"UTF-16\"?>"))),
         QStringLiteral("属性超过")},
    };
    // Each case must fail with the same kind of message from the document reader and from the row
    // stream.
    for (const auto& c : cases) {
        const QString error = ParseError(c.xml);
        EXPECT_TRUE(error.contains(c.expected)) << c.name << ": " << error.toStdString();
        const QString streamed = StreamError(c.xml);
        EXPECT_TRUE(streamed.contains(c.expected)) << c.name << " as a stream: " << streamed.toStdString();
    }
    // 200 ms with no connection attempt shows that neither reader fetched the external entity or
    // DTD.
    EXPECT_FALSE(listener.waitForNewConnection(200)) << "parsing reached the network";

    // Nesting up to the limit is fine.
    QByteArray ok = "<taxML xmlns=\"urn:ovra:taxml\">";
    // MaxDepth - 1 nested a elements inside the root make MaxDepth levels in all, the deepest
    // document that must still parse.
    for (int i = 1; i < TXmlUtils::MaxDepth; ++i)
        ok += "<a>";
    for (int i = 1; i < TXmlUtils::MaxDepth; ++i)
        ok += "</a>";
    ok += "</taxML>";
    EXPECT_EQ(ParseError(ok), QString());
    // So are attributes up to the limit, and quotes that are not values.
    EXPECT_EQ(ParseError(ManyAttributes(TXmlUtils::MaxAttributes - 1)), QString());
    QByteArray quotes = "<taxML xmlns=\"urn:ovra:taxml\"><!-- \" ' --><t>";
    for (int i = 0; i < 100; ++i)
        quotes += "\"'";
    // Quote characters in text, in a comment, in CDATA and in a processing instruction must not be
    // taken as attribute values or counted against the limits.
    quotes += "<![CDATA[<x a='1' b=\"2\">]]></t><?pi \"\"?></taxML>";
    EXPECT_EQ(ParseError(quotes), QString());
}

// A reply is read in the encoding it declares; bytes that are not of that
// encoding are refused, never stored as replacement characters.
TEST(TXmlUtils, ReplyBytesAreReadInTheirDeclaredEncoding) {
    // Wraps raw text bytes in a minimal taxML reply after the given declaration, which may be
    // empty.
    auto reply = [](const QByteArray& declaration, const QByteArray& text) {
        return declaration + "<taxML xmlns=\"urn:ovra:taxml\"><err_msg>" + text + "</err_msg></taxML>";
    };
    const QByteArray latin1Decl = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    const struct {
        const char* name;
        QByteArray bytes;
        QString text; // empty: refused
    } cases[] = {
        {"UTF-8", reply("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "caf\xC3\xA9 \xE7\xA8\x8E"),
         QStringLiteral("café 税")},
        {"ISO-8859-1", reply(latin1Decl, "caf\xE9"), QStringLiteral("café")},
        {"GBK", reply("<?xml version=\"1.0\" encoding=\"GBK\"?>", "\xCB\xB0"), QStringLiteral("税")},
        {"UTF-16 with a byte order mark",
         Utf16Le(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><taxML "
                                "xmlns=\"urn:ovra:taxml\"><err_msg>税</err_msg></taxML>")),
         QStringLiteral("税")},
        {"invalid UTF-8", reply("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "a\xFF\xFE b"), QString()},
        {"invalid UTF-8 without a declaration", reply("", "\xE7\xA8"), QString()},
        {"invalid GBK", reply("<?xml version=\"1.0\" encoding=\"GBK\"?>", "\xCB"), QString()},
        {"unknown encoding", reply("<?xml version=\"1.0\" encoding=\"X-NONE\"?>", "a"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Refused cases must fail in both readers, each with a message containing 编码.
        if (c.text.isEmpty()) {
            const QString error = TaxMlError(c.bytes);
            EXPECT_TRUE(error.contains(QStringLiteral("编码"))) << error.toStdString();
            const QString streamed = StreamError(c.bytes);
            EXPECT_TRUE(streamed.contains(QStringLiteral("编码"))) << streamed.toStdString();
            continue;
        }
        const TXmlDocument doc = TXmlUtils::TaxMlFromBytes(c.bytes);
        EXPECT_EQ(TXmlUtils::CNT(doc.DocumentElement(), QStringLiteral("x:err_msg")), c.text);
        // With path /x:taxML the root itself is the row, so its only cell is err_msg holding the
        // decoded text.
        EXPECT_EQ(StreamRows(c.bytes, QStringLiteral("/x:taxML")),
                  QStringList{QStringLiteral("err_msg=") + c.text});
    }

    // Text is already decoded: the encoding its declaration names is not
    // applied a second time.
    const TXmlDocument text =
        TXmlUtils::XmlDocumentFromString(QString::fromLatin1(reply(latin1Decl, "caf\xE9")));
    // fromLatin1 has already turned byte E9 into é, and the string reader takes that text as it
    // stands despite the ISO-8859-1 declaration.
    EXPECT_EQ(TXmlUtils::CNT(text.DocumentElement(), QStringLiteral("x:err_msg")), QStringLiteral("café"));
}

// Only a taxML document counts as a reply; any other well-formed document
// is refused with a message, never read as a reply without rows.
TEST(TXmlUtils, TaxMlReaderRefusesEveryOtherDocument) {
    // A prefixed root is accepted, so what counts is the namespace and local name, not the prefix.
    // Refusals name the root and its namespace, or say that it has none.
    const struct {
        const char* name;
        QByteArray reply;
        QString expected; // part of the message; empty: accepted
    } cases[] = {
        {"taxML", "<taxML xmlns=\"urn:ovra:taxml\"/>", QString()},
        {"taxML with a prefix", "<?xml version=\"1.0\"?><t:taxML xmlns:t=\"urn:ovra:taxml\"><t:a/></t:taxML>",
         QString()},
        {"another namespace", "<taxML xmlns=\"urn:other\"><ysbqcGrid/></taxML>",
         QStringLiteral("不是税务报文（文档元素为taxML，命名空间为urn:other）")},
        {"no namespace", "<taxML><ysbqcGrid/></taxML>",
         QStringLiteral("不是税务报文（文档元素为taxML，没有命名空间）")},
        {"another root", "<data xmlns=\"urn:ovra:taxml\"><taxML/></data>",
         QStringLiteral("不是税务报文（文档元素为data")},
        {"XHTML page", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>登录</body></html>",
         QStringLiteral("网页")},
        {"HTML page",
         "\xEF\xBB\xBF\n<!DOCTYPE html>\n<html><head><meta charset=utf-8><title>维护</title></head>"
         "<body><p>系统维护中<br></body></html>",
         QStringLiteral("网页")},
        {"HTML without a doctype", "<!-- proxy --><HTML><BODY>Access denied<HR></BODY></HTML>",
         QStringLiteral("网页")},
    };
    // HTML is reported as a web page rather than as a format error. This holds even with a UTF-8
    // byte order mark, a doctype, or unclosed br and HR tags that are not well-formed XML.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString error = TaxMlError(c.reply);
        if (c.expected.isEmpty())
            EXPECT_EQ(error, QString()) << error.toStdString();
        else
            EXPECT_TRUE(error.contains(c.expected)) << error.toStdString();
        // The stream reader must give exactly the same message, and accept exactly the same
        // replies.
        EXPECT_EQ(StreamError(c.reply), error);
    }
    // No reply at all is no data.
    for (const QByteArray& empty : {QByteArray(), QByteArray(" \r\n\t")}) {
        // Empty or whitespace-only bytes give an empty document, and the stream returns false
        // without calling the handler.
        EXPECT_TRUE(TXmlUtils::TaxMlFromBytes(empty).IsEmpty());
        EXPECT_FALSE(TXmlUtils::ReadTaxMlRows(empty, QStringLiteral("//x:taxML/x:g/x:r"),
                                              [](const TXmlRow&) { ADD_FAILURE() << "a row of nothing"; }));
    }
}

// Rows read as a stream hold what the document reader gives for the same
// path: the whole text of each child, entities and CDATA resolved.
TEST(TXmlRowStream, RowsHoldWhatTheDocumentReaderReads) {
    const QByteArray reply =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<taxML xmlns=\"urn:ovra:taxml\"><ret_code>0</ret_code><g>"
        "<r><id>1</id><t>A&amp;B &#x7A0E;&lt;</t><t>second of a name</t></r>"
        "<r><id>2</id><t><![CDATA[<b>x</b>]]> and <!-- note -->more<i>inner</i></t><e/></r>"
        "<r>\n  <id>\n3 </id>\n</r>"
        "<q:r xmlns:q=\"urn:other\"><id>not a row</id></q:r>"
        "<r><id>4</id><r><id>inside a row</id></r></r>"
        "</g><g><r><名>税</名></r></g><w><g><r><id>deeper</id></r></g></w></taxML>";
    // Matches only r elements whose parent is a g directly under a taxML. The r in another
    // namespace, the r nested inside a row and the g under w are all left out, which gives five
    // rows.
    const QString path = QStringLiteral("//x:taxML/x:g/x:r");
    const TXmlDocument doc = TXmlUtils::TaxMlFromBytes(reply);
    std::vector<TXmlRow> rows;
    // Returns true when a reply was read; each row is copied into the vector so it can be checked
    // after the reading ends.
    EXPECT_TRUE(TXmlUtils::ReadTaxMlRows(reply, path, [&](const TXmlRow& r) { rows.push_back(r); }));
    const TXmlNodeList nodes = doc.SelectNodes(path);
    ASSERT_EQ(int(rows.size()), nodes.Count());
    for (int i = 0; i < nodes.Count(); ++i) {
        SCOPED_TRACE(i);
        const TXmlChildTexts texts(nodes.Item(i));
        const QList<TXmlNode> children = nodes.Item(i).ChildElements();
        // A row keeps every child element, repeated names included, in document order.
        ASSERT_EQ(rows[size_t(i)].Count(), children.size());
        for (int k = 0; k < children.size(); ++k) {
            const QString name = children[k].LocalName();
            EXPECT_EQ(rows[size_t(i)].Name(k), name);
            EXPECT_EQ(rows[size_t(i)].Text(k), children[k].Text());
            EXPECT_EQ(rows[size_t(i)].Value(QStringLiteral("x:") + name),
                      texts.Value(QStringLiteral("x:") + name));
        }
    }
    // Value accepts the name with or without the x: prefix, and with two t children it returns the
    // first.
    EXPECT_EQ(rows[0].Value(u"t"), QStringLiteral("A&B 税<")) << "the first child of a name wins";
    // The text joins CDATA, plain text and descendant elements, and skips the comment.
    EXPECT_EQ(rows[1].Value(u"x:t"), QStringLiteral("<b>x</b> and moreinner"));
    EXPECT_TRUE(rows[1].Contains(u"e"));
    EXPECT_EQ(rows[1].Value(u"e"), QString());
    EXPECT_FALSE(rows[1].Contains(u"id2"));
    // Whitespace inside a child is kept as it is, not trimmed.
    EXPECT_EQ(rows[2].Value(u"id"), QStringLiteral("\n3 "));
    EXPECT_EQ(rows[3].Value(u"id"), QStringLiteral("4"));
    EXPECT_EQ(rows[4].Value(u"x:名"), QStringLiteral("税"));

    // "/" starts at the document element only.
    EXPECT_EQ(StreamRows(reply, QStringLiteral("/x:g/x:r")).size(), 0);
    EXPECT_EQ(StreamRows(reply, QStringLiteral("/x:taxML/x:w/x:g/x:r")), QStringList{"id=deeper"});
    // The selected row can be a g, whose child r is then a single cell holding that r's whole
    // text.
    EXPECT_EQ(StreamRows(reply, QStringLiteral("//x:w/x:g")), QStringList{"r=deeper"});
    // The stream accepts plain name steps only; a predicate makes it raise.
    EXPECT_THROW(StreamRows(reply, QStringLiteral("//x:r[1]")), ETambException);
}

// A reply that breaks after some rows raises: it is never a shorter list.
// What the row handler raises ends the reading and comes out unchanged.
TEST(TXmlRowStream, BrokenRepliesRaiseAfterTheirRows) {
    const QByteArray head = "<taxML xmlns=\"urn:ovra:taxml\"><g><r><id>1</id></r><r><id>2</id></r>";
    const struct {
        const char* name;
        QByteArray reply;
    } cases[] = {{"cut off", head + "<r><id>3</i"},
                 {"unclosed", head},
                 {"undeclared entity", head + "<r><id>&nbsp;</id></r></g></taxML>"},
                 {"mismatched tag", head + "</r></g></taxML>"},
                 {"content after the document", head + "</g></taxML><taxML xmlns=\"urn:ovra:taxml\"/>"},
                 {"bytes not of the encoding", head + "<r><id>\xFF</id></r></g></taxML>"},
                 {"a document type after the rows", head + "</g></taxML><!DOCTYPE x>"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int rows = 0;
        // Only the fact that the reading raises is checked, not how many rows came before the
        // failure.
        EXPECT_THROW(TXmlUtils::ReadTaxMlRows(c.reply, QStringLiteral("//x:taxML/x:g/x:r"),
                                              [&](const TXmlRow&) { ++rows; }),
                     ETambException);
        // The document reader refuses the same replies, so neither reader yields a shortened list.
        EXPECT_THROW(TXmlUtils::TaxMlFromBytes(c.reply), ETambException);
    }

    const QByteArray whole = head + "<r><id>3</id></r></g></taxML>";
    int seen = 0;
    try {
        TXmlUtils::ReadTaxMlRows(whole, QStringLiteral("//x:taxML/x:g/x:r"), [&](const TXmlRow& row) {
            // Throws on the second row, with that row's id as the message.
            if (++seen == 2)
                throw std::runtime_error(row.Value(u"id").toStdString());
        });
        ADD_FAILURE() << "the handler's exception was lost";
    } catch (const std::runtime_error& e) {
        // The handler's own exception type and message arrive unchanged, not wrapped in
        // ETambException.
        EXPECT_STREQ(e.what(), "2");
    }
    EXPECT_EQ(seen, 2) << "no row after the handler raised";
}
