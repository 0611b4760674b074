#pragma once
// Reading taxML replies. Parsing never reaches the network, never expands
// entities and refuses any document type declaration; XPath expressions use
// the prefix "x" for the taxML namespace (TAXML_NAMESPACE in Tamb.Remote.h).
#include "Tamb.Core.h"

#include <QHash>
#include <memory>
#include <vector>

struct TXmlDocumentData;

// A node of a parsed document; keeps its document alive. A null node stands
// for "not there": every read on it gives empty text.
class TAMB_API TXmlNode {
public:
    TXmlNode() = default;
    TXmlNode(std::shared_ptr<TXmlDocumentData> doc, void* node) : FDoc(std::move(doc)), FNode(node) {}

    bool IsNull() const { return FNode == nullptr; }
    // Local name without prefix.
    QString LocalName() const;
    // The text content (all descendant text).
    QString Text() const;
    // First child element with this name ("x:name" for a taxML element,
    // a bare name matches any namespace); null when absent.
    TXmlNode ChildNode(const QString& AName) const;
    QList<TXmlNode> ChildElements() const;

    void* Handle() const { return FNode; }

private:
    std::shared_ptr<TXmlDocumentData> FDoc;
    void* FNode = nullptr;
};

class TAMB_API TXmlNodeList {
public:
    TXmlNodeList() = default;
    TXmlNodeList(std::shared_ptr<TXmlDocumentData> doc, std::vector<void*> nodes)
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
    std::vector<void*> FNodes;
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
