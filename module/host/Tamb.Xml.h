#pragma once
// Reading taxML replies. Parsing never reaches the network, never expands
// entities and refuses any document type declaration; XPath expressions use
// the prefix "x" for the taxML namespace (TAXML_NAMESPACE in Tamb.Remote.h).
#include "Tamb.Core.h"

#include <QHash>
#include <functional>
#include <memory>
#include <vector>

struct TXmlDocumentData;
// A node inside a parsed document. Opaque: only the reader knows what it is.
struct TXmlNodeHandle;

// A node of a parsed document; keeps its document alive. A null node stands
// for "not there": every read on it gives empty text.
class TAMB_API TXmlNode {
public:
    TXmlNode() = default;
    TXmlNode(std::shared_ptr<TXmlDocumentData> doc, TXmlNodeHandle* node)
        : FDoc(std::move(doc)), FNode(node) {}

    bool IsNull() const { return FNode == nullptr; }
    // Local name without prefix.
    QString LocalName() const;
    // The text content (all descendant text).
    QString Text() const;
    // First child element with this name ("x:name" for a taxML element,
    // a bare name matches any namespace); null when absent.
    TXmlNode ChildNode(const QString& AName) const;
    QList<TXmlNode> ChildElements() const;

private:
    friend class TXmlChildTexts;
    friend class TXmlUtils;
    std::shared_ptr<TXmlDocumentData> FDoc;
    TXmlNodeHandle* FNode = nullptr;
};

class TAMB_API TXmlNodeList {
public:
    TXmlNodeList() = default;
    TXmlNodeList(std::shared_ptr<TXmlDocumentData> doc, std::vector<TXmlNodeHandle*> nodes)
        : FDoc(std::move(doc)), FNodes(std::move(nodes)) {}
    int Count() const { return int(FNodes.size()); }
    bool IsEmpty() const { return FNodes.empty(); }
    TXmlNode Item(int i) const { return TXmlNode(FDoc, FNodes.at(size_t(i))); }
    TXmlNode First() const { return FNodes.empty() ? TXmlNode() : Item(0); }

    class const_iterator {
    public:
        const_iterator(const TXmlNodeList* l, int i) : FList(l), FIndex(i) {}
        TXmlNode operator*() const { return FList->Item(FIndex); }
        const_iterator& operator++() {
            ++FIndex;
            return *this;
        }
        bool operator!=(const const_iterator& o) const { return FIndex != o.FIndex; }

    private:
        const TXmlNodeList* FList;
        int FIndex;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, Count()); }

private:
    std::shared_ptr<TXmlDocumentData> FDoc;
    std::vector<TXmlNodeHandle*> FNodes;
};

class TAMB_API TXmlDocument {
public:
    TXmlDocument() = default;
    explicit TXmlDocument(std::shared_ptr<TXmlDocumentData> data) : FData(std::move(data)) {}
    bool IsNull() const { return !FData; }
    // True for the document of an empty reply: there is no root element.
    bool IsEmpty() const { return DocumentElement().IsNull(); }
    // The root element; null for an empty document.
    TXmlNode DocumentElement() const;
    // Nodes selected by an XPath expression ("//x:taxML/x:XxGrid/x:XxGridlb").
    // An invalid expression raises ETambException.
    TXmlNodeList SelectNodes(const QString& AXPath) const;
    TXmlNode SelectSingleNode(const QString& AXPath) const;

private:
    std::shared_ptr<TXmlDocumentData> FData;
};

// The child texts of one row, read in a single pass over its children.
// Keys are local names; the first child of a name wins.
class TAMB_API TXmlChildTexts {
public:
    explicit TXmlChildTexts(const TXmlNode& row);
    // "x:name" or "name"; empty when absent.
    QString Value(const QString& AName) const;
    bool Contains(const QString& AName) const;

private:
    QHash<QString, QString> FValues;
};

// One row of a row list read as a stream (TXmlUtils::ReadTaxMlRows): the
// texts of its child elements in document order, each the whole text
// inside the child. Looked up by name as TXmlChildTexts: local names, the
// first child of a name wins.
class TAMB_API TXmlRow {
public:
    int Count() const { return int(FChildren.size()); }
    QString Name(int i) const;
    QString Text(int i) const;
    // The text as the reply's UTF-8; empty for an index of -1.
    QByteArrayView Utf8(int i) const;
    // "x:name" or "name"; -1 when the row has no such child.
    int IndexOf(QStringView AName) const;
    bool Contains(QStringView AName) const { return IndexOf(AName) >= 0; }
    // Empty when absent.
    QString Value(QStringView AName) const {
        const int i = IndexOf(AName);
        return i < 0 ? QString() : Text(i);
    }

private:
    friend struct TXmlRowBuilder;
    struct TChild {
        qsizetype Name, NameLength, Text, TextLength; // in FBytes
    };
    std::vector<TChild> FChildren;
    QByteArray FBytes; // UTF-8 names and texts, back to back
};

class TAMB_API TXmlUtils {
public:
    // Reads the reply of a taxML service from its bytes as received: the
    // encoding the reply declares holds, and bytes that do not belong to it
    // are refused. An empty (or blank) reply gives an empty document: the
    // platform has no data. Anything else must be a taxML document (document
    // element "taxML" in TAXML_NAMESPACE); any other document, an HTML page
    // included, raises ETambException and is never read as a reply without
    // rows. Raises as XmlDocumentFromBytes otherwise.
    static TXmlDocument TaxMlFromBytes(const QByteArray& AReply);

    // Reads the rows of a taxML reply as a stream, without building the
    // document: AOnRow sees each element the path selects, in document
    // order; the row it is given lives for the call only. The path is made
    // of "x:name" steps as SelectNodes takes them ("//x:taxML/x:XxGrid/
    // x:XxGridlb"); a row's own descendants are never rows themselves.
    // Returns false for an empty (or blank) reply: the platform has no data.
    // The reply is checked as TaxMlFromBytes checks it and raises the same
    // errors, but a fault may only show after rows were handed over: act on
    // the rows once the call has returned. An exception from AOnRow ends
    // the reading and comes out of the call.
    static bool ReadTaxMlRows(const QByteArray& AReply, const QString& ARowPath,
                              const std::function<void(const TXmlRow&)>& AOnRow);

    // Parses a document of any kind. An empty (or blank) input gives an empty
    // document with a null root. A malformed document, bytes that are not of
    // its encoding, a document type declaration, nesting deeper than MaxDepth
    // or an element with more than MaxAttributes attributes raises
    // ETambException with a message for the user.
    static TXmlDocument XmlDocumentFromBytes(const QByteArray& AXml);
    // The same for text that is already decoded: an encoding named in its
    // XML declaration is ignored.
    static TXmlDocument XmlDocumentFromString(const QString& AXml);
    // Bytes as received; kept for callers that predate XmlDocumentFromBytes.
    static TXmlDocument XmlDocumentFromUtf8(const QByteArray& AXml) { return XmlDocumentFromBytes(AXml); }
    // The text of the first child element named AName ("x:ret_code"); empty
    // when the node is null or the child is absent. Walks the children once.
    static QString CNT(const TXmlNode& ANode, const QString& AName);
    static QString GetChildNodeText(const TXmlNode& ANode, const QString& AName);
    static TXmlNodeList SelectNodes(const TXmlDocument& ADoc, const QString& AXPath);
    static TXmlNode SelectSingleNode(const TXmlDocument& ADoc, const QString& AXPath);
    // Escapes &, <, >, ' and " for element text.
    static QString Escape(const QString& AText);

    static constexpr int MaxDepth = 64;
    // taxML carries no attributes besides its namespace declarations; the
    // parser's cost grows with the square of an element's attribute count.
    static constexpr int MaxAttributes = 32;
};
