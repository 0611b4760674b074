#include "Tamb.Xml.h"

#include "Tamb.Remote.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <QRegularExpression>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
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

xmlNodePtr NodeOf(TXmlNodeHandle* h) {
    return reinterpret_cast<xmlNodePtr>(h);
}

TXmlNodeHandle* HandleOf(xmlNodePtr n) {
    return reinterpret_cast<TXmlNodeHandle*>(n);
}

const xmlChar* TaxNs() {
    return reinterpret_cast<const xmlChar*>(TAXML_NAMESPACE);
}

void InitLibxml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

struct TRowStream;

// What went wrong while parsing, kept on the parser context.
struct TParseState {
    const xmlChar* RootName = nullptr; // interned by the parser's dictionary
    bool RootNameRecurs = false;
    bool Doctype = false;
    bool TooDeep = false;
    bool BadEncoding = false;         // bytes that are not of the document's encoding
    bool UnsupportedEncoding = false; // an encoding the parser does not know
    QString FirstError;
    TRowStream* Stream = nullptr; // set when rows are read as a stream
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
    if (state && error) {
        if (error->code == XML_ERR_UNSUPPORTED_ENCODING)
            state->UnsupportedEncoding = true;
        else if (error->code == XML_ERR_INVALID_CHAR || error->code == XML_ERR_INVALID_ENCODING ||
                 error->domain == XML_FROM_I18N)
            state->BadEncoding = true;
    }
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
const QRegularExpression& SimplePath() {
    static const QRegularExpression simple(
        QStringLiteral("^//?x:[A-Za-z_][A-Za-z0-9_.-]*(/x:[A-Za-z_][A-Za-z0-9_.-]*)*$"));
    return simple;
}

bool SelectSimplePath(const TXmlDocumentData& data, const QString& xpath, std::vector<TXmlNodeHandle*>& out) {
    xmlDocPtr doc = data.Doc;
    if (!SimplePath().match(xpath).hasMatch())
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
    out.clear();
    out.reserve(current.size());
    for (xmlNodePtr n : current)
        out.push_back(HandleOf(n));
    return true;
}

std::vector<TXmlNodeHandle*> Select(const std::shared_ptr<TXmlDocumentData>& data, const QString& xpath) {
    std::vector<TXmlNodeHandle*> out;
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
            out.push_back(HandleOf(res->nodesetval->nodeTab[i]));
    }
    xmlXPathFreeObject(res);
    xmlXPathFreeContext(ctx);
    return out;
}

// ---------------------------------------------------------------- before the parser

// The code units of a reply in its encoding family: one byte for UTF-8 and
// the ASCII-compatible legacy encodings, two for UTF-16, four for UTF-32. In
// all of these the markup characters '<', '>', '"', '\'', '!', '?', '-' and
// '/' stand for themselves and never occur inside another character.
class TUnits {
public:
    enum TFamily { Bytes, Utf16Le, Utf16Be, Utf32Le, Utf32Be, Unsupported };

    explicit TUnits(const QByteArray& bytes)
        : FData(reinterpret_cast<const uchar*>(bytes.constData())), FSize(bytes.size()) {
        const uchar* d = FData;
        auto starts = [&](std::initializer_list<uchar> p) {
            if (FSize < qsizetype(p.size()))
                return false;
            qsizetype i = 0;
            for (uchar c : p)
                if (d[i++] != c)
                    return false;
            return true;
        };
        // The same detection as the parser's: a byte order mark or the
        // pattern of "<?" in the first four bytes.
        if (starts({0x00, 0x00, 0xFE, 0xFF}) || starts({0x00, 0x00, 0x00, 0x3C}))
            FFamily = Utf32Be;
        else if (starts({0xFF, 0xFE, 0x00, 0x00}) || starts({0x3C, 0x00, 0x00, 0x00}))
            FFamily = Utf32Le;
        else if (starts({0xFE, 0xFF}) || starts({0x00, 0x3C, 0x00, 0x3F}))
            FFamily = Utf16Be;
        else if (starts({0xFF, 0xFE}) || starts({0x3C, 0x00, 0x3F, 0x00}))
            FFamily = Utf16Le;
        else if (starts({0x4C, 0x6F, 0xA7, 0x94}) || starts({0x00, 0x00, 0x3C, 0x00}) ||
                 starts({0x00, 0x3C, 0x00, 0x00}))
            FFamily = Unsupported; // EBCDIC and unusual UCS-4 orders: no platform sends them
        const int width = FFamily == Utf16Le || FFamily == Utf16Be   ? 2
                          : FFamily == Utf32Le || FFamily == Utf32Be ? 4
                                                                     : 1;
        FWidth = width;
        FCount = FSize / width;
    }

    TFamily Family() const { return FFamily; }
    qsizetype Count() const { return FCount; }
    char32_t At(qsizetype i) const {
        const uchar* p = FData + i * FWidth;
        switch (FFamily) {
        case Utf16Le:
            return char32_t(p[0] | p[1] << 8);
        case Utf16Be:
            return char32_t(p[0] << 8 | p[1]);
        case Utf32Le:
            return char32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
        case Utf32Be:
            return char32_t(uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
        default:
            return p[0];
        }
    }
    // The first unit c at or after i; Count() when there is none.
    qsizetype Find(qsizetype i, char32_t c) const {
        if (FWidth == 1) {
            if (i >= FCount)
                return FCount;
            const void* hit = std::memchr(FData + i, int(c), size_t(FCount - i));
            return hit ? static_cast<const uchar*>(hit) - FData : FCount;
        }
        for (; i < FCount; ++i)
            if (At(i) == c)
                return i;
        return FCount;
    }
    // The first of '<', '>', '"' or '\'' at or after i; Count() when there
    // is none. Start tags are short, so this is a plain loop.
    qsizetype FindTagStop(qsizetype i) const {
        if (FWidth == 1) {
            for (; i < FCount; ++i) {
                const uchar c = FData[i];
                if (c == '<' || c == '>' || c == '"' || c == '\'')
                    return i;
            }
            return FCount;
        }
        for (; i < FCount; ++i) {
            const char32_t c = At(i);
            if (c == '<' || c == '>' || c == '"' || c == '\'')
                return i;
        }
        return FCount;
    }
    // The end of the first occurrence of an ASCII pattern at or after i.
    qsizetype After(qsizetype i, const char* pattern) const {
        const qsizetype n = qsizetype(std::strlen(pattern));
        for (;;) {
            i = Find(i, char32_t(uchar(pattern[0])));
            if (i + n > FCount)
                return FCount;
            if (Matches(i, pattern))
                return i + n;
            ++i;
        }
    }
    bool Matches(qsizetype i, const char* pattern) const {
        for (; *pattern; ++pattern, ++i)
            if (i >= FCount || At(i) != char32_t(uchar(*pattern)))
                return false;
        return true;
    }

private:
    const uchar* FData;
    qsizetype FSize;
    TFamily FFamily = Bytes;
    int FWidth = 1;
    qsizetype FCount = 0;
};

// One pass over the raw reply that finds an element with more than
// TXmlUtils::MaxAttributes attributes before the parser builds anything: the
// parser compares each attribute of an element with all earlier ones, so one
// element with tens of thousands of them costs minutes. Every quoted value in
// a start tag counts, namespace declarations included. For a well-formed
// document the count is exact; for a broken one it can only be too high.
enum class TPreScan { Ok, TooManyAttributes, UnsupportedEncoding };

TPreScan PreScan(const QByteArray& bytes) {
    const TUnits u(bytes);
    if (u.Family() == TUnits::Unsupported)
        return TPreScan::UnsupportedEncoding;
    const qsizetype n = u.Count();
    qsizetype i = 0;
    while ((i = u.Find(i, '<')) < n) {
        ++i;
        if (i >= n)
            break;
        const char32_t c = u.At(i);
        if (c == '!') {
            if (u.Matches(i, "!--"))
                i = u.After(i + 3, "-->");
            else if (u.Matches(i, "![CDATA["))
                i = u.After(i + 8, "]]>");
            // A declaration ends at its first '>'; any '<' inside starts the
            // next markup, which the loop then reads.
            continue;
        }
        if (c == '?') {
            i = u.After(i + 1, "?>");
            continue;
        }
        if (c == '/')
            continue;
        int attributes = 0;
        while ((i = u.FindTagStop(i)) < n) {
            const char32_t t = u.At(i);
            if (t == '>' || t == '<')
                break;
            if (++attributes > TXmlUtils::MaxAttributes)
                return TPreScan::TooManyAttributes;
            i = u.Find(i + 1, t) + 1;
        }
    }
    return TPreScan::Ok;
}

// Whether the reply is a web page (for a message that says so).
bool LooksLikeHtml(const QByteArray& bytes) {
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    for (int guard = 0; guard < 64; ++guard) {
        while (i < bytes.size() && std::isspace(uchar(bytes[i])))
            ++i;
        const bool declaration = bytes.mid(i, 2) == "<?";
        if (declaration || bytes.mid(i, 4) == "<!--") {
            const QByteArray close = declaration ? "?>" : "-->";
            const qsizetype end = bytes.indexOf(close, i);
            if (end < 0)
                return false;
            i = end + close.size();
            continue;
        }
        break;
    }
    const QByteArray head = bytes.mid(i, 14).toLower();
    return head.startsWith("<!doctype html") || head.startsWith("<html");
}

QString HtmlReplyMessage() {
    return QStringLiteral("税务服务返回的是网页而不是税务报文，请检查系统设置中的税务服务地址和代理服务器");
}

// A name or namespace of a reply, cut to a length a message can show.
QString Shown(const xmlChar* text) {
    QString s = QString::fromUtf8(reinterpret_cast<const char*>(text));
    if (s.size() > 64)
        s = s.left(64) + QStringLiteral("…");
    return s;
}

// ---------------------------------------------------------------- rows as a stream

// The rows a path selects, handed over one at a time while the parser runs.
struct TRowStream {
    std::vector<const xmlChar*> Steps; // local names, interned by the parser's dictionary
    bool Anywhere = false;             // the path starts with "//"
    const std::function<void(const TXmlRow&)>* OnRow = nullptr;
    // Per open element, bit k: the first k steps end at this element.
    std::vector<quint64> Matched;
    int Depth = 0;     // open elements
    int RowDepth = -1; // depth of the open row; -1 outside rows
    TXmlRow Row;
    bool SeenRoot = false;
    bool Foreign = false; // the document element is not taxML
    QByteArray RootName, RootNamespace;
    std::exception_ptr Failure; // what the row handler raised
};

} // namespace

struct TXmlRowBuilder {
    static void Clear(TXmlRow& r) {
        r.FChildren.clear();
        r.FBytes.resize(0); // keeps the capacity for the next row
    }
    static void BeginChild(TXmlRow& r, const xmlChar* name) {
        const auto n = qsizetype(std::strlen(reinterpret_cast<const char*>(name)));
        const qsizetype at = r.FBytes.size();
        r.FBytes.append(reinterpret_cast<const char*>(name), n);
        r.FChildren.push_back({at, n, at + n, 0});
    }
    static void Append(TXmlRow& r, const xmlChar* text, int length) {
        r.FBytes.append(reinterpret_cast<const char*>(text), length);
    }
    static void EndChild(TXmlRow& r) {
        TXmlRow::TChild& c = r.FChildren.back();
        c.TextLength = r.FBytes.size() - c.Text;
    }
};

namespace {

void OnStreamStart(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar* URI, int,
                   const xmlChar**, int, int, const xmlChar**) {
    auto* c = static_cast<xmlParserCtxtPtr>(ctx);
    TParseState* st = StateOf(ctx);
    if (c->nameNr > TXmlUtils::MaxDepth) {
        st->TooDeep = true;
        xmlStopParser(c);
        return;
    }
    TRowStream& s = *st->Stream;
    const int depth = s.Depth++;
    if (depth == 0) {
        s.SeenRoot = true;
        s.Foreign = !xmlStrEqual(localname, reinterpret_cast<const xmlChar*>("taxML")) || !URI ||
                    !xmlStrEqual(URI, TaxNs());
        if (s.Foreign) {
            s.RootName = reinterpret_cast<const char*>(localname);
            s.RootNamespace = URI ? QByteArray(reinterpret_cast<const char*>(URI)) : QByteArray();
        }
    }
    if (s.Foreign)
        return; // read on only to tell a broken document from a foreign one
    if (s.RowDepth >= 0) {
        if (depth == s.RowDepth + 1)
            TXmlRowBuilder::BeginChild(s.Row, localname);
        return;
    }
    const quint64 from = (depth > 0 ? s.Matched[size_t(depth - 1)] : 0) | (s.Anywhere || depth == 0 ? 1 : 0);
    quint64 here = 0;
    const bool taxMl = URI && xmlStrEqual(URI, TaxNs());
    const size_t n = s.Steps.size();
    for (size_t k = 0; k < n; ++k)
        if ((from >> k & 1) && localname == s.Steps[k] && taxMl)
            here |= quint64(1) << (k + 1);
    s.Matched[size_t(depth)] = here;
    if (here >> n & 1) {
        s.RowDepth = depth;
        TXmlRowBuilder::Clear(s.Row);
    }
}

void OnStreamEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    TRowStream& s = *StateOf(ctx)->Stream;
    const int depth = --s.Depth;
    if (s.RowDepth < 0)
        return;
    if (depth == s.RowDepth + 1) {
        TXmlRowBuilder::EndChild(s.Row);
    } else if (depth == s.RowDepth) {
        s.RowDepth = -1;
        // Nothing may unwind through the parser's C frames.
        try {
            (*s.OnRow)(s.Row);
        } catch (...) {
            s.Failure = std::current_exception();
            xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
        }
    }
}

void OnStreamText(void* ctx, const xmlChar* text, int length) {
    TRowStream& s = *StateOf(ctx)->Stream;
    if (s.RowDepth >= 0 && s.Depth > s.RowDepth + 1)
        TXmlRowBuilder::Append(s.Row, text, length);
}

// ---------------------------------------------------------------- the parser

// Errors the parser reports without its context (encoding conversion)
// come here for the time of one parse on this thread.
void OnGlobalError(void* state, xmlErrorPtr error) {
    auto* st = static_cast<TParseState*>(state);
    if (st && error && error->domain == XML_FROM_I18N)
        st->BadEncoding = true;
}

void OnGenericError(void*, const char*, ...) {}

// Runs the parser over a non-blank input: the document's tree, or with
// state.Stream set, its rows handed to the stream (and no tree). Anything
// refused raises ETambException.
xmlDocPtr RunParser(const QByteArray& AXml, bool AIgnoreDeclaredEncoding, TParseState& state) {
    if (AXml.size() > std::numeric_limits<int>::max() / 2)
        throw ETambException(QStringLiteral("报文过大，无法解析"));
    switch (PreScan(AXml)) {
    case TPreScan::TooManyAttributes:
        throw ETambException(
            QStringLiteral("报文中有元素的属性超过%1个，已拒绝解析").arg(TXmlUtils::MaxAttributes));
    case TPreScan::UnsupportedEncoding:
        throw ETambException(QStringLiteral("报文的字符编码不受支持，已拒绝解析"));
    case TPreScan::Ok:
        break;
    }

    // A stream is fed to the parser in pieces, so the parser never holds a
    // copy of the whole reply; a tree is parsed from memory.
    constexpr int kFirstPiece = 4; // enough to tell the encoding
    xmlParserCtxtPtr ctxt =
        state.Stream ? xmlCreatePushParserCtxt(nullptr, nullptr, AXml.constData(),
                                               int(std::min<qsizetype>(AXml.size(), kFirstPiece)), nullptr)
                     : xmlCreateMemoryParserCtxt(AXml.constData(), int(AXml.size()));
    if (!ctxt)
        throw ETambException(QStringLiteral("内存不足，无法解析报文"));
    int options = XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_COMPACT;
    if (AIgnoreDeclaredEncoding)
        options |= XML_PARSE_IGNORE_ENC;
    xmlCtxtUseOptions(ctxt, options);
    ctxt->_private = &state;
    xmlSAXHandler& sax = *ctxt->sax;
    if (state.Stream) {
        // Only what the rows need: no tree, no document node.
        std::memset(&sax, 0, sizeof sax);
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = OnStreamStart;
        sax.endElementNs = OnStreamEnd;
        sax.characters = OnStreamText;
        sax.ignorableWhitespace = OnStreamText;
        sax.cdataBlock = OnStreamText;
        for (const xmlChar*& step : state.Stream->Steps)
            step = xmlDictLookup(ctxt->dict, step, -1);
        state.Stream->Matched.assign(size_t(TXmlUtils::MaxDepth) + 2, 0);
    } else {
        sax.startElementNs = OnStartElement;
    }
    // No DTD of any kind: a reply that declares one is refused before a
    // single entity is defined, so nothing can be expanded or fetched.
    sax.internalSubset = OnInternalSubset;
    sax.externalSubset = OnInternalSubset;
    sax.entityDecl = OnEntityDecl;
    // Errors go to the state, never to stderr.
    sax.serror = OnSaxError;
    sax.error = nullptr;
    sax.warning = nullptr;
    const xmlStructuredErrorFunc oldStructured = xmlStructuredError;
    void* const oldStructuredContext = xmlStructuredErrorContext;
    const xmlGenericErrorFunc oldGeneric = xmlGenericError;
    void* const oldGenericContext = xmlGenericErrorContext;
    xmlSetStructuredErrorFunc(&state, OnGlobalError);
    xmlSetGenericErrorFunc(nullptr, OnGenericError);

    if (state.Stream) {
        constexpr qsizetype kPiece = 256 * 1024;
        for (qsizetype at = kFirstPiece; at < AXml.size() && ctxt->instate != XML_PARSER_EOF; at += kPiece)
            xmlParseChunk(ctxt, AXml.constData() + at, int(std::min(kPiece, AXml.size() - at)), 0);
        if (ctxt->instate != XML_PARSER_EOF)
            xmlParseChunk(ctxt, nullptr, 0, 1);
    } else {
        xmlParseDocument(ctxt);
    }
    xmlSetStructuredErrorFunc(oldStructuredContext, oldStructured);
    xmlSetGenericErrorFunc(oldGenericContext, oldGeneric);
    bool wellFormed = ctxt->wellFormed != 0;
    // The push parser halts on bytes that are not of the reply's encoding
    // without calling the document broken: a stream counts only when it
    // was decoded cleanly and its document element was closed.
    if (state.Stream && (state.BadEncoding || state.UnsupportedEncoding || !state.Stream->SeenRoot ||
                         state.Stream->Depth != 0))
        wellFormed = false;
    xmlDocPtr doc = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    ctxt->_private = nullptr;
    xmlFreeParserCtxt(ctxt);

    if (state.Stream && state.Stream->Failure) {
        if (doc)
            xmlFreeDoc(doc);
        std::rethrow_exception(state.Stream->Failure);
    }
    if (state.Doctype || state.TooDeep || !wellFormed || (!doc && !state.Stream)) {
        if (doc)
            xmlFreeDoc(doc);
        if (state.Doctype)
            throw ETambException(QStringLiteral("报文含有文档类型声明，已拒绝解析"));
        if (state.TooDeep)
            throw ETambException(QStringLiteral("报文嵌套层次超过%1层，已拒绝解析").arg(TXmlUtils::MaxDepth));
        if (state.UnsupportedEncoding)
            throw ETambException(QStringLiteral("报文的字符编码不受支持，已拒绝解析"));
        if (state.BadEncoding)
            throw ETambException(
                QStringLiteral("报文格式错误，含有不符合其字符编码的字节或无效字符，已拒绝解析") +
                (state.FirstError.isEmpty() ? QString() : QStringLiteral("：") + state.FirstError));
        throw ETambException(
            QStringLiteral("报文格式错误，无法解析") +
            (state.FirstError.isEmpty() ? QString() : QStringLiteral("：") + state.FirstError));
    }
    return doc;
}

TXmlDocument Parse(const QByteArray& AXml, bool AIgnoreDeclaredEncoding) {
    InitLibxml();
    auto data = std::make_shared<TXmlDocumentData>();
    if (AXml.trimmed().isEmpty())
        return TXmlDocument(data);
    TParseState state;
    data->Doc = RunParser(AXml, AIgnoreDeclaredEncoding, state);
    data->RootNameUnique = state.RootName && !state.RootNameRecurs;
    return TXmlDocument(data);
}

// A reply that failed to parse: a web page says so.
[[noreturn]] void RethrowForReply(const QByteArray& AReply) {
    try {
        throw;
    } catch (const ETambException&) {
        if (LooksLikeHtml(AReply))
            throw ETambException(HtmlReplyMessage());
        throw;
    }
}

// A well-formed reply whose document element is not taxML.
[[noreturn]] void ThrowForeignRoot(const xmlChar* AName, const xmlChar* ANamespace) {
    if (!AName)
        throw ETambException(QStringLiteral("税务服务的应答没有文档元素，不是税务报文"));
    const QString name = Shown(AName);
    if (name.compare(QLatin1String("html"), Qt::CaseInsensitive) == 0)
        throw ETambException(HtmlReplyMessage());
    const QString ns = ANamespace ? Shown(ANamespace) : QString();
    throw ETambException(
        QStringLiteral("税务服务的应答不是税务报文（文档元素为%1，%2），已拒绝处理")
            .arg(name, ns.isEmpty() ? QStringLiteral("没有命名空间") : QStringLiteral("命名空间为") + ns));
}

} // namespace

QString TXmlNode::LocalName() const {
    xmlNodePtr n = NodeOf(FNode);
    return n && n->name ? QString::fromUtf8(reinterpret_cast<const char*>(n->name)) : QString();
}

QString TXmlNode::Text() const {
    return NodeText(NodeOf(FNode));
}

TXmlNode TXmlNode::ChildNode(const QString& AName) const {
    xmlNodePtr c = FindChild(NodeOf(FNode), TNameMatch(AName));
    return c ? TXmlNode(FDoc, HandleOf(c)) : TXmlNode();
}

QList<TXmlNode> TXmlNode::ChildElements() const {
    QList<TXmlNode> out;
    if (xmlNodePtr n = NodeOf(FNode))
        for (xmlNodePtr c = n->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE)
                out.append(TXmlNode(FDoc, HandleOf(c)));
    return out;
}

TXmlNode TXmlDocument::DocumentElement() const {
    if (!FData || !FData->Doc)
        return TXmlNode();
    xmlNodePtr root = xmlDocGetRootElement(FData->Doc);
    return root ? TXmlNode(FData, HandleOf(root)) : TXmlNode();
}

TXmlNodeList TXmlDocument::SelectNodes(const QString& AXPath) const {
    return TXmlNodeList(FData, Select(FData, AXPath));
}

TXmlNode TXmlDocument::SelectSingleNode(const QString& AXPath) const {
    return SelectNodes(AXPath).First();
}

TXmlChildTexts::TXmlChildTexts(const TXmlNode& row) {
    xmlNodePtr n = NodeOf(row.FNode);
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

QString TXmlRow::Name(int i) const {
    const TChild& c = FChildren.at(size_t(i));
    return QString::fromUtf8(FBytes.constData() + c.Name, c.NameLength);
}

QString TXmlRow::Text(int i) const {
    const TChild& c = FChildren.at(size_t(i));
    return QString::fromUtf8(FBytes.constData() + c.Text, c.TextLength);
}

QByteArrayView TXmlRow::Utf8(int i) const {
    if (i < 0)
        return QByteArrayView();
    const TChild& c = FChildren.at(size_t(i));
    return QByteArrayView(FBytes.constData() + c.Text, c.TextLength);
}

int TXmlRow::IndexOf(QStringView AName) const {
    const qsizetype colon = AName.indexOf(QLatin1Char(':'));
    const QStringView local = colon >= 0 ? AName.mid(colon + 1) : AName;
    bool ascii = true;
    for (QChar ch : local)
        ascii = ascii && ch.unicode() < 0x80;
    for (size_t k = 0; k < FChildren.size(); ++k) {
        const TChild& c = FChildren[k];
        const char* name = FBytes.constData() + c.Name;
        if (ascii) {
            // Names are compared in place: a sync reads every wanted child
            // of every row.
            if (c.NameLength != local.size())
                continue;
            qsizetype i = 0;
            while (i < c.NameLength && uchar(name[i]) == local[i].unicode())
                ++i;
            if (i == c.NameLength)
                return int(k);
        } else if (QAnyStringView::equal(QUtf8StringView(name, c.NameLength), local)) {
            return int(k);
        }
    }
    return -1;
}

TXmlDocument TXmlUtils::XmlDocumentFromString(const QString& AXml) {
    return Parse(AXml.toUtf8(), true);
}

TXmlDocument TXmlUtils::XmlDocumentFromBytes(const QByteArray& AXml) {
    return Parse(AXml, false);
}

TXmlDocument TXmlUtils::TaxMlFromBytes(const QByteArray& AReply) {
    if (AReply.trimmed().isEmpty())
        return Parse(QByteArray(), false);
    TXmlDocument doc;
    try {
        doc = Parse(AReply, false);
    } catch (const ETambException&) {
        RethrowForReply(AReply);
    }
    xmlNodePtr root = NodeOf(doc.DocumentElement().FNode);
    const bool taxMl = root && xmlStrEqual(root->name, reinterpret_cast<const xmlChar*>("taxML")) &&
                       root->ns && xmlStrEqual(root->ns->href, TaxNs());
    if (taxMl)
        return doc;
    ThrowForeignRoot(root ? root->name : nullptr, root && root->ns ? root->ns->href : nullptr);
}

bool TXmlUtils::ReadTaxMlRows(const QByteArray& AReply, const QString& ARowPath,
                              const std::function<void(const TXmlRow&)>& AOnRow) {
    const QString path = ARowPath.trimmed();
    if (!SimplePath().match(path).hasMatch())
        throw ETambException(QStringLiteral("报文行路径[%1]无效").arg(ARowPath));
    InitLibxml();
    if (AReply.trimmed().isEmpty())
        return false;
    TRowStream stream;
    stream.Anywhere = path.startsWith(QLatin1String("//"));
    const QStringList steps = path.mid(stream.Anywhere ? 2 : 1).split(QLatin1Char('/'));
    if (steps.size() > 60)
        throw ETambException(QStringLiteral("报文行路径[%1]无效").arg(ARowPath));
    // The step names stay alive here until the parser has interned them.
    std::vector<QByteArray> names;
    names.reserve(size_t(steps.size()));
    for (const QString& step : steps) {
        names.push_back(step.mid(2).toUtf8());
        stream.Steps.push_back(reinterpret_cast<const xmlChar*>(names.back().constData()));
    }
    stream.OnRow = &AOnRow;
    TParseState state;
    state.Stream = &stream;
    try {
        RunParser(AReply, false, state);
    } catch (const ETambException&) {
        if (stream.Failure)
            throw; // the row handler's own
        RethrowForReply(AReply);
    }
    if (stream.Foreign || !stream.SeenRoot)
        ThrowForeignRoot(stream.SeenRoot ? reinterpret_cast<const xmlChar*>(stream.RootName.constData())
                                         : nullptr,
                         stream.RootNamespace.isEmpty()
                             ? nullptr
                             : reinterpret_cast<const xmlChar*>(stream.RootNamespace.constData()));
    return true;
}

QString TXmlUtils::CNT(const TXmlNode& ANode, const QString& AName) {
    return NodeText(FindChild(NodeOf(ANode.FNode), TNameMatch(AName)));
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
