#include "Tamb.Xml.h"

#include "Tamb.Remote.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstring>
#include <limits>
#include <mutex>

struct TXmlDocumentData {
    xmlDocPtr Doc = nullptr;
    ~TXmlDocumentData() {
        if (Doc)
            xmlFreeDoc(Doc);
    }
};

namespace {

const xmlChar* TaxNs() { return reinterpret_cast<const xmlChar*>(TAXML_NAMESPACE); }

void InitLibxml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// What went wrong while parsing, kept on the parser context.
struct TParseState {
    bool Doctype = false;
    bool TooDeep = false;
    QString FirstError;
};

TParseState* StateOf(void* ctx) {
    return static_cast<TParseState*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

void OnInternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    StateOf(ctx)->Doctype = true;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
}

void OnEntityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    StateOf(ctx)->Doctype = true;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
}

void OnStartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI,
                    int nb_namespaces, const xmlChar** namespaces, int nb_attributes, int nb_defaulted,
                    const xmlChar** attributes) {
    auto* c = static_cast<xmlParserCtxtPtr>(ctx);
    if (c->nameNr > TXmlUtils::MaxDepth) {
        StateOf(ctx)->TooDeep = true;
        xmlStopParser(c);
        return;
    }
    xmlSAX2StartElementNs(ctx, localname, prefix, URI, nb_namespaces, namespaces, nb_attributes, nb_defaulted,
                          attributes);
}

// The parser hands its context as user data.
void OnSaxError(void* ctx, xmlErrorPtr error) {
    auto* state = ctx ? StateOf(ctx) : nullptr;
    if (state && state->FirstError.isEmpty() && error && error->message)
        state->FirstError = QStringLiteral("第%1行：%2").arg(error->line).arg(QString::fromUtf8(error->message).trimmed());
}

void OnXPathError(void*, xmlErrorPtr) {}

// Matches "x:name" (taxML namespace) or "name" (any namespace).
struct TNameMatch {
    QByteArray Local;
    bool TaxMl = false;
    explicit TNameMatch(const QString& name) {
        const int colon = name.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            TaxMl = true;
            Local = name.mid(colon + 1).toUtf8();
        } else {
            Local = name.toUtf8();
        }
    }
    bool Matches(xmlNodePtr n) const {
        if (n->type != XML_ELEMENT_NODE || !n->name)
            return false;
        if (std::strcmp(reinterpret_cast<const char*>(n->name), Local.constData()) != 0)
            return false;
        if (!TaxMl)
            return true;
        return n->ns && n->ns->href && xmlStrEqual(n->ns->href, TaxNs());
    }
};

QString NodeText(xmlNodePtr n) {
    if (!n)
        return QString();
    // The common case: an element holding one text node.
    xmlNodePtr c = n->children;
    if (!c)
        return QString();
    if (!c->next && (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE))
        return QString::fromUtf8(reinterpret_cast<const char*>(c->content));
    xmlChar* content = xmlNodeGetContent(n);
    QString s = QString::fromUtf8(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return s;
}

xmlNodePtr FindChild(xmlNodePtr n, const TNameMatch& m) {
    if (!n)
        return nullptr;
    for (xmlNodePtr c = n->children; c; c = c->next)
        if (m.Matches(c))
            return c;
    return nullptr;
}

std::vector<void*> Select(const std::shared_ptr<TXmlDocumentData>& data, const QString& xpath) {
    std::vector<void*> out;
    if (!data || !data->Doc)
        return out;
    xmlXPathContextPtr ctx = xmlXPathNewContext(data->Doc);
    if (!ctx)
        throw ETambException(QStringLiteral("内存不足，无法查询报文"));
    ctx->error = OnXPathError;
    xmlXPathRegisterNs(ctx, reinterpret_cast<const xmlChar*>("x"), TaxNs());
    const QByteArray expr = xpath.toUtf8();
    xmlXPathObjectPtr res = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr.constData()), ctx);
    if (!res) {
        xmlXPathFreeContext(ctx);
        throw ETambException(QStringLiteral("报文查询表达式[%1]无效").arg(xpath));
    }
    if (res->type == XPATH_NODESET && res->nodesetval) {
        out.reserve(size_t(res->nodesetval->nodeNr));
        for (int i = 0; i < res->nodesetval->nodeNr; ++i)
            out.push_back(res->nodesetval->nodeTab[i]);
    }
    xmlXPathFreeObject(res);
    xmlXPathFreeContext(ctx);
    return out;
}

} // namespace

QString TXmlNode::LocalName() const {
    auto* n = static_cast<xmlNodePtr>(FNode);
    return n && n->name ? QString::fromUtf8(reinterpret_cast<const char*>(n->name)) : QString();
}

QString TXmlNode::Text() const { return NodeText(static_cast<xmlNodePtr>(FNode)); }

TXmlNode TXmlNode::ChildNode(const QString& AName) const {
    xmlNodePtr c = FindChild(static_cast<xmlNodePtr>(FNode), TNameMatch(AName));
    return c ? TXmlNode(FDoc, c) : TXmlNode();
}

QList<TXmlNode> TXmlNode::ChildElements() const {
    QList<TXmlNode> out;
    if (auto* n = static_cast<xmlNodePtr>(FNode))
        for (xmlNodePtr c = n->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE)
                out.append(TXmlNode(FDoc, c));
    return out;
}

TXmlNode TXmlDocument::DocumentElement() const {
    if (!FData || !FData->Doc)
        return TXmlNode();
    xmlNodePtr root = xmlDocGetRootElement(FData->Doc);
    return root ? TXmlNode(FData, root) : TXmlNode();
}

TXmlNodeList TXmlDocument::SelectNodes(const QString& AXPath) const { return TXmlNodeList(FData, Select(FData, AXPath)); }

TXmlNode TXmlDocument::SelectSingleNode(const QString& AXPath) const { return SelectNodes(AXPath).First(); }

TXmlChildTexts::TXmlChildTexts(const TXmlNode& row) {
    auto* n = static_cast<xmlNodePtr>(row.Handle());
    if (!n)
        return;
    for (xmlNodePtr c = n->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || !c->name)
            continue;
        const QString key = QString::fromUtf8(reinterpret_cast<const char*>(c->name));
        if (!FValues.contains(key))
            FValues.insert(key, NodeText(c));
    }
}

static QString LocalPart(const QString& name) {
    const int colon = name.indexOf(QLatin1Char(':'));
    return colon >= 0 ? name.mid(colon + 1) : name;
}

QString TXmlChildTexts::Value(const QString& AName) const { return FValues.value(LocalPart(AName)); }

bool TXmlChildTexts::Contains(const QString& AName) const { return FValues.contains(LocalPart(AName)); }

TXmlDocument TXmlUtils::XmlDocumentFromString(const QString& AXml) { return XmlDocumentFromUtf8(AXml.toUtf8()); }

TXmlDocument TXmlUtils::XmlDocumentFromUtf8(const QByteArray& AXml) {
    InitLibxml();
    auto data = std::make_shared<TXmlDocumentData>();
    if (AXml.trimmed().isEmpty())
        return TXmlDocument(data);
    if (AXml.size() > std::numeric_limits<int>::max() / 2)
        throw ETambException(QStringLiteral("报文过大，无法解析"));

    xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(AXml.constData(), int(AXml.size()));
    if (!ctxt)
        throw ETambException(QStringLiteral("内存不足，无法解析报文"));
    TParseState state;
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_COMPACT);
    ctxt->_private = &state;
    // No DTD of any kind: a reply that declares one is refused before a
    // single entity is defined, so nothing can be expanded or fetched.
    ctxt->sax->internalSubset = OnInternalSubset;
    ctxt->sax->externalSubset = OnInternalSubset;
    ctxt->sax->entityDecl = OnEntityDecl;
    ctxt->sax->startElementNs = OnStartElement;
    // Errors go to the state, never to stderr.
    ctxt->sax->serror = OnSaxError;
    ctxt->sax->error = nullptr;
    ctxt->sax->warning = nullptr;

    xmlParseDocument(ctxt);
    const bool wellFormed = ctxt->wellFormed != 0;
    xmlDocPtr doc = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    ctxt->_private = nullptr;
    xmlFreeParserCtxt(ctxt);

    if (state.Doctype || state.TooDeep || !wellFormed || !doc) {
        if (doc)
            xmlFreeDoc(doc);
        if (state.Doctype)
            throw ETambException(QStringLiteral("报文含有文档类型声明，已拒绝解析"));
        if (state.TooDeep)
            throw ETambException(QStringLiteral("报文嵌套层次超过%1层，已拒绝解析").arg(MaxDepth));
        throw ETambException(QStringLiteral("报文格式错误，无法解析") +
                             (state.FirstError.isEmpty() ? QString() : QStringLiteral("：") + state.FirstError));
    }
    data->Doc = doc;
    return TXmlDocument(data);
}

QString TXmlUtils::CNT(const TXmlNode& ANode, const QString& AName) {
    return NodeText(FindChild(static_cast<xmlNodePtr>(ANode.Handle()), TNameMatch(AName)));
}

QString TXmlUtils::GetChildNodeText(const TXmlNode& ANode, const QString& AName) { return CNT(ANode, AName); }

TXmlNodeList TXmlUtils::SelectNodes(const TXmlDocument& ADoc, const QString& AXPath) { return ADoc.SelectNodes(AXPath); }

TXmlNode TXmlUtils::SelectSingleNode(const TXmlDocument& ADoc, const QString& AXPath) {
    return ADoc.SelectSingleNode(AXPath);
}

QString TXmlUtils::Escape(const QString& AText) {
    QString s;
    s.reserve(AText.size());
    for (QChar ch : AText) {
        switch (ch.unicode()) {
        case '&': s += QStringLiteral("&amp;"); break;
        case '<': s += QStringLiteral("&lt;"); break;
        case '>': s += QStringLiteral("&gt;"); break;
        case '\'': s += QStringLiteral("&apos;"); break;
        case '"': s += QStringLiteral("&quot;"); break;
        default: s += ch;
        }
    }
    return s;
}
