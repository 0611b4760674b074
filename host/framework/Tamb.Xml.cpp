#include "Tamb.Xml.h"

#include "Tamb.Remote.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <QRegularExpression>

#include <cstring>
#include <limits>
#include <mutex>

struct TXmlDocumentData {
    xmlDocPtr Doc = nullptr;
    // No element below the root has the root's local name, so "//" paths
    // that start with the root need not search the whole document.
    bool RootNameUnique = false;
    ~TXmlDocumentData() {
        if (Doc)
            xmlFreeDoc(Doc);
    }
};

namespace {

const xmlChar* TaxNs() {
    return reinterpret_cast<const xmlChar*>(TAXML_NAMESPACE);
}

void InitLibxml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// What went wrong while parsing, kept on the parser context.
struct TParseState {
    const xmlChar* RootName = nullptr; // interned by the parser's dictionary
    bool RootNameRecurs = false;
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
    TParseState* st = StateOf(ctx);
    if (c->nameNr == 0)
        st->RootName = localname;
    else if (xmlStrEqual(localname, st->RootName))
        st->RootNameRecurs = true;
    xmlSAX2StartElementNs(ctx, localname, prefix, URI, nb_namespaces, namespaces, nb_attributes, nb_defaulted,
                          attributes);
}

// The parser hands its context as user data.
void OnSaxError(void* ctx, xmlErrorPtr error) {
    auto* state = ctx ? StateOf(ctx) : nullptr;
    if (state && state->FirstError.isEmpty() && error && error->message)
        state->FirstError =
            QStringLiteral("第%1行：%2").arg(error->line).arg(QString::fromUtf8(error->message).trimmed());
}

void OnXPathError(void*, xmlErrorPtr) {}

// Matches "x:name" (taxML namespace) or "name" (any namespace). Names are
// compared in place: reading a row calls this for every child it wants.
struct TNameMatch {
    QStringView Local;
    QByteArray Utf8; // only for names that are not plain ASCII
    bool TaxMl = false;
    explicit TNameMatch(const QString& name) {
        const qsizetype colon = name.indexOf(QLatin1Char(':'));
        TaxMl = colon >= 0;
        Local = colon >= 0 ? QStringView(name).mid(colon + 1) : QStringView(name);
        for (QChar c : Local)
            if (c.unicode() >= 0x80) {
                Utf8 = Local.toUtf8();
                break;
            }
    }
    bool SameName(const xmlChar* n) const {
        if (!Utf8.isNull())
            return std::strcmp(reinterpret_cast<const char*>(n), Utf8.constData()) == 0;
        qsizetype i = 0;
        for (; i < Local.size(); ++i)
            if (n[i] != Local[i].unicode())
                return false;
        return n[i] == 0;
    }
    bool Matches(xmlNodePtr n) const {
        if (n->type != XML_ELEMENT_NODE || !n->name || !SameName(n->name))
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

// Paths made only of "x:name" steps ("//x:taxML/x:XxGrid/x:XxGridlb") are
// walked directly: the general evaluator gathers every node of the document
// for a leading "//". Returns false when the path is not of that form or
// when matches of the first step nest, which only the evaluator orders.
bool SelectSimplePath(const TXmlDocumentData& data, const QString& xpath, std::vector<void*>& out) {
    xmlDocPtr doc = data.Doc;
    static const QRegularExpression simple(
        QStringLiteral("^//?x:[A-Za-z_][A-Za-z0-9_.-]*(/x:[A-Za-z_][A-Za-z0-9_.-]*)*$"));
    if (!simple.match(xpath).hasMatch())
        return false;
    const bool anywhere = xpath.startsWith(QLatin1String("//"));
    const QStringList steps = xpath.mid(anywhere ? 2 : 1).split(QLatin1Char('/'));
    std::vector<TNameMatch> names;
    names.reserve(size_t(steps.size()));
    for (const QString& s : steps)
        names.emplace_back(s);

    std::vector<xmlNodePtr> current;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (!anywhere || (root && data.RootNameUnique && names[0].Matches(root))) {
        if (root && names[0].Matches(root))
            current.push_back(root);
    } else {
        // Depth-first over elements in document order.
        int insideMatch = 0;
        std::vector<std::pair<xmlNodePtr, bool>> stack;
        for (xmlNodePtr n = root; n;) {
            const bool hit = names[0].Matches(n);
            if (hit) {
                if (insideMatch > 0)
                    return false;
                current.push_back(n);
            }
            xmlNodePtr child = n->children;
            while (child && child->type != XML_ELEMENT_NODE)
                child = child->next;
            if (child) {
                stack.emplace_back(n, hit);
                insideMatch += hit ? 1 : 0;
                n = child;
                continue;
            }
            // Next element sibling, climbing up as needed.
            for (;;) {
                xmlNodePtr next = n->next;
                while (next && next->type != XML_ELEMENT_NODE)
                    next = next->next;
                if (next) {
                    n = next;
                    break;
                }
                if (stack.empty()) {
                    n = nullptr;
                    break;
                }
                n = stack.back().first;
                insideMatch -= stack.back().second ? 1 : 0;
                stack.pop_back();
            }
        }
    }
    for (size_t i = 1; i < names.size() && !current.empty(); ++i) {
        std::vector<xmlNodePtr> next;
        for (xmlNodePtr p : current)
            for (xmlNodePtr c = p->children; c; c = c->next)
                if (names[i].Matches(c))
                    next.push_back(c);
        current.swap(next);
    }
    out.assign(current.begin(), current.end());
    return true;
}

std::vector<void*> Select(const std::shared_ptr<TXmlDocumentData>& data, const QString& xpath) {
    std::vector<void*> out;
    if (!data || !data->Doc)
        return out;
    if (SelectSimplePath(*data, xpath.trimmed(), out))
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

QString TXmlNode::Text() const {
    return NodeText(static_cast<xmlNodePtr>(FNode));
}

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

TXmlNodeList TXmlDocument::SelectNodes(const QString& AXPath) const {
    return TXmlNodeList(FData, Select(FData, AXPath));
}

TXmlNode TXmlDocument::SelectSingleNode(const QString& AXPath) const {
    return SelectNodes(AXPath).First();
}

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

QString TXmlChildTexts::Value(const QString& AName) const {
    return FValues.value(LocalPart(AName));
}

bool TXmlChildTexts::Contains(const QString& AName) const {
    return FValues.contains(LocalPart(AName));
}

TXmlDocument TXmlUtils::XmlDocumentFromString(const QString& AXml) {
    return XmlDocumentFromUtf8(AXml.toUtf8());
}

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
        throw ETambException(
            QStringLiteral("报文格式错误，无法解析") +
            (state.FirstError.isEmpty() ? QString() : QStringLiteral("：") + state.FirstError));
    }
    data->Doc = doc;
    data->RootNameUnique = state.RootName && !state.RootNameRecurs;
    return TXmlDocument(data);
}

QString TXmlUtils::CNT(const TXmlNode& ANode, const QString& AName) {
    return NodeText(FindChild(static_cast<xmlNodePtr>(ANode.Handle()), TNameMatch(AName)));
}

QString TXmlUtils::GetChildNodeText(const TXmlNode& ANode, const QString& AName) {
    return CNT(ANode, AName);
}

TXmlNodeList TXmlUtils::SelectNodes(const TXmlDocument& ADoc, const QString& AXPath) {
    return ADoc.SelectNodes(AXPath);
}

TXmlNode TXmlUtils::SelectSingleNode(const TXmlDocument& ADoc, const QString& AXPath) {
    return ADoc.SelectSingleNode(AXPath);
}

QString TXmlUtils::Escape(const QString& AText) {
    QString s;
    s.reserve(AText.size());
    for (QChar ch : AText) {
        switch (ch.unicode()) {
        case '&':
            s += QStringLiteral("&amp;");
            break;
        case '<':
            s += QStringLiteral("&lt;");
            break;
        case '>':
            s += QStringLiteral("&gt;");
            break;
        case '\'':
            s += QStringLiteral("&apos;");
            break;
        case '"':
            s += QStringLiteral("&quot;");
            break;
        default:
            s += ch;
        }
    }
    return s;
}
