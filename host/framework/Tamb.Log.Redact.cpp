#include "Tamb.Log.Redact.h"

#include <climits>

// Every reader below moves forward only: each character is looked at a
// bounded number of times, whatever the text holds. Text that is cut or
// broken is read as far as it goes; nothing here raises.

namespace {

// JSON texts may carry a document of their own (an XML body, a form); they
// are read too, this many levels deep.
constexpr int MaxNesting = 3;

const QString Blank = QStringLiteral("***");

bool IsSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool IsAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Characters of a field name in free text ("password=", "sign: ").
bool IsWordChar(QChar c) {
    return IsAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-' || c == u'.';
}

// Characters of an XML name, loosely: anything up to space, '/', '>', '='.
bool IsXmlNameChar(QChar c) {
    return !IsSpace(c) && c != u'/' && c != u'>' && c != u'<' && c != u'=' && c != u'"' && c != u'\'';
}

bool HasNonSpace(QStringView s) {
    for (QChar c : s)
        if (!IsSpace(c))
            return true;
    return false;
}

qsizetype SkipSpace(QStringView s, qsizetype i) {
    while (i < s.size() && IsSpace(s[i]))
        ++i;
    return i;
}

// From the opening quote at q: the index after the closing quote, or the
// end of the text when it never closes.
qsizetype JsonStringEnd(QStringView s, qsizetype q, bool* closed = nullptr) {
    for (qsizetype i = q + 1; i < s.size(); ++i) {
        if (s[i] == u'\\') {
            ++i;
        } else if (s[i] == u'"') {
            if (closed)
                *closed = true;
            return i + 1;
        }
    }
    if (closed)
        *closed = false;
    return s.size();
}

// From the opening quote at q (either kind, no escapes): the index after
// the closing quote, or the end of the text.
qsizetype QuotedEnd(QStringView s, qsizetype q) {
    const qsizetype e = s.indexOf(s[q], q + 1);
    return e < 0 ? s.size() : e + 1;
}

// The end of the JSON value that starts at v (string, object, array or a
// bare token).
qsizetype JsonValueEnd(QStringView s, qsizetype v) {
    const qsizetype n = s.size();
    if (v >= n)
        return n;
    if (s[v] == u'"')
        return JsonStringEnd(s, v);
    if (s[v] == u'{' || s[v] == u'[') {
        int depth = 0;
        for (qsizetype i = v; i < n;) {
            const QChar c = s[i];
            if (c == u'"') {
                i = JsonStringEnd(s, i);
                continue;
            }
            if (c == u'{' || c == u'[')
                ++depth;
            else if ((c == u'}' || c == u']') && --depth == 0)
                return i + 1;
            ++i;
        }
        return n;
    }
    qsizetype i = v;
    while (i < n && s[i] != u',' && s[i] != u'}' && s[i] != u']' && s[i] != u'<' && !IsSpace(s[i]))
        ++i;
    return i;
}

// The text of a JSON string's inside, escapes decoded.
QString JsonDecode(QStringView raw) {
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c != u'\\' || i + 1 >= raw.size()) {
            out += c;
            continue;
        }
        const QChar e = raw[++i];
        switch (e.unicode()) {
        case u'b':
            out += u'\b';
            break;
        case u'f':
            out += u'\f';
            break;
        case u'n':
            out += u'\n';
            break;
        case u'r':
            out += u'\r';
            break;
        case u't':
            out += u'\t';
            break;
        case u'u': {
            bool ok = false;
            const ushort code = i + 4 < raw.size() ? raw.mid(i + 1, 4).toUShort(&ok, 16) : 0;
            if (ok) {
                out += QChar(code);
                i += 4;
            } else {
                out += e;
            }
            break;
        }
        default:
            out += e;
        }
    }
    return out;
}

QString JsonEncode(QStringView text) {
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        if (c == u'"' || c == u'\\') {
            out += u'\\';
            out += c;
        } else if (c == u'\n') {
            out += QStringLiteral("\\n");
        } else if (c == u'\r') {
            out += QStringLiteral("\\r");
        } else if (c == u'\t') {
            out += QStringLiteral("\\t");
        } else if (c.unicode() < 0x20) {
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

QString Redacted(QStringView in, int nesting);

// One reading of a text. What stays is copied in spans: only the values that
// go are written piece by piece.
class TRedactor {
public:
    TRedactor(QStringView in, int nesting) : In(in), N(in.size()), Nesting(nesting) { Out.reserve(N + 32); }

    QString Run() {
        const qsizetype first = SkipSpace(In, 0);
        if (first < N && In[first] == u'<')
            Xml();
        else if (first < N && (In[first] == u'{' || In[first] == u'['))
            Json();
        else
            Plain(0, N);
        Out += In.mid(Copied);
        return Out;
    }

private:
    // The characters from..to give way to the replacement.
    void Replace(qsizetype from, qsizetype to, QStringView with) {
        Out += In.mid(Copied, from - Copied);
        Out += with;
        Copied = to;
    }

    // A secret's value from v: a quoted one keeps its quotes.
    void BlankJsonValue(qsizetype v) {
        const bool quoted = v < N && In[v] == u'"';
        Replace(v, JsonValueEnd(In, v), quoted ? QStringView(u"\"***\"") : QStringView(Blank));
    }

    // Free text from..to: "name": value (JSON members), name=value and
    // name: value.
    void Plain(qsizetype from, qsizetype to) {
        const QStringView in = In.left(to);
        for (qsizetype i = from; i < to;) {
            const QChar c = in[i];
            if (c == u'"') {
                const qsizetype end = JsonStringEnd(in, i);
                const qsizetype k = SkipSpace(in, end);
                if (end > i + 1 && k < to && in[k] == u':' &&
                    TambIsSecretName(JsonDecode(in.mid(i + 1, end - i - 2)))) {
                    const qsizetype v = SkipSpace(in, k + 1);
                    const qsizetype vEnd = JsonValueEnd(in, v);
                    Replace(v, vEnd, v < to && in[v] == u'"' ? QStringView(u"\"***\"") : QStringView(Blank));
                    i = vEnd;
                    continue;
                }
                i = end;
                continue;
            }
            if ((IsAsciiLetter(c) || c == u'_') && (i == from || !IsWordChar(in[i - 1]))) {
                qsizetype j = i;
                while (j < to && IsWordChar(in[j]))
                    ++j;
                if (j < to && (in[j] == u'=' || in[j] == u':') && TambIsSecretName(in.mid(i, j - i))) {
                    const qsizetype v = SkipSpace(in, j + 1);
                    if (v < to && (in[v] == u'"' || in[v] == u'\'')) {
                        const qsizetype e = in[v] == u'"' ? JsonStringEnd(in, v) : QuotedEnd(in, v);
                        Replace(v, e, u"\"***\"");
                        i = e;
                        continue;
                    }
                    qsizetype e = v;
                    while (e < to && !IsSpace(in[e]) && in[e] != u'&' && in[e] != u',' && in[e] != u';' &&
                           in[e] != u'<' && in[e] != u'>' && in[e] != u'"')
                        ++e;
                    if (e > v) {
                        Replace(v, e, Blank);
                        i = e;
                        continue;
                    }
                }
                i = j;
                continue;
            }
            ++i;
        }
    }

    void Json() {
        for (qsizetype i = 0; i < N;) {
            if (In[i] != u'"') {
                ++i;
                continue;
            }
            bool closed = false;
            const qsizetype end = JsonStringEnd(In, i, &closed);
            const QStringView raw = In.mid(i + 1, end - i - 1 - (closed ? 1 : 0));
            const qsizetype k = SkipSpace(In, end);
            if (k < N && In[k] == u':') {
                if (TambIsSecretName(JsonDecode(raw))) {
                    const qsizetype v = SkipSpace(In, k + 1);
                    BlankJsonValue(v);
                    i = Copied;
                    continue;
                }
            } else if (Nesting < MaxNesting) {
                // A text value may be a document of its own.
                bool worth = false;
                for (QChar c : raw)
                    if (c == u'<' || c == u'=' || c == u':' || c == u'\\') {
                        worth = true;
                        break;
                    }
                if (worth) {
                    const QString text = JsonDecode(raw);
                    const QString redacted = Redacted(text, Nesting + 1);
                    if (redacted != text)
                        Replace(i, end,
                                QStringLiteral("\"") + JsonEncode(redacted) +
                                    (closed ? QStringLiteral("\"") : QString()));
                }
            }
            i = end;
        }
    }

    void Xml() {
        int depth = 0;
        int secretFrom = INT_MAX; // depth of the outermost open element with a secret name
        auto inSecret = [&] { return depth >= secretFrom; };
        qsizetype i = 0;
        while (i < N) {
            qsizetype j = In.indexOf(u'<', i);
            if (j < 0)
                j = N;
            if (j > i) {
                if (!inSecret())
                    Plain(i, j);
                else if (HasNonSpace(In.mid(i, j - i)))
                    Replace(i, j, Blank);
            }
            if (j >= N)
                break;
            i = j;
            const QStringView rest = In.mid(i);
            if (rest.startsWith(u"<!--")) {
                const qsizetype e = In.indexOf(u"-->", i + 4);
                if (inSecret() && (e < 0 ? N : e) > i + 4)
                    Replace(i + 4, e < 0 ? N : e, Blank);
                i = e < 0 ? N : e + 3;
                continue;
            }
            if (rest.startsWith(u"<![CDATA[")) {
                const qsizetype e = In.indexOf(u"]]>", i + 9);
                const qsizetype contentEnd = e < 0 ? N : e;
                if (!inSecret())
                    Plain(i + 9, contentEnd);
                else if (contentEnd > i + 9)
                    Replace(i + 9, contentEnd, Blank);
                i = e < 0 ? N : e + 3;
                continue;
            }
            if (rest.startsWith(u"<?") || rest.startsWith(u"<!") || rest.startsWith(u"</")) {
                const qsizetype e = In.indexOf(u'>', i + 1);
                if (rest.startsWith(u"</")) {
                    depth = depth > 0 ? depth - 1 : 0;
                    if (depth < secretFrom)
                        secretFrom = INT_MAX;
                }
                i = e < 0 ? N : e + 1;
                continue;
            }
            if (i + 1 >= N || !IsXmlNameChar(In[i + 1])) {
                ++i;
                continue;
            }

            // A start tag: its name, then each attribute, whose value goes
            // when its name is a secret's or the element sits in a secret.
            qsizetype k = i + 1;
            while (k < N && IsXmlNameChar(In[k]))
                ++k;
            const QStringView name = In.mid(i + 1, k - i - 1);
            bool closed = false, empty = false;
            while (k < N) {
                k = SkipSpace(In, k);
                if (k >= N)
                    break;
                const QChar c = In[k];
                if (c == u'>') {
                    ++k;
                    closed = true;
                    break;
                }
                if (c == u'/' && k + 1 < N && In[k + 1] == u'>') {
                    k += 2;
                    closed = empty = true;
                    break;
                }
                if (c == u'<')
                    break; // broken tag: the next markup starts here
                const qsizetype s = k;
                while (k < N && IsXmlNameChar(In[k]))
                    ++k;
                if (k == s) { // a stray character
                    ++k;
                    continue;
                }
                const QStringView attribute = In.mid(s, k - s);
                k = SkipSpace(In, k);
                if (k >= N || In[k] != u'=')
                    continue;
                k = SkipSpace(In, k + 1);
                const bool secret = inSecret() || TambIsSecretName(attribute);
                if (k < N && (In[k] == u'"' || In[k] == u'\'')) {
                    const qsizetype vEnd = QuotedEnd(In, k);
                    const bool terminated = vEnd > k + 1 && In[vEnd - 1] == In[k];
                    if (secret)
                        Replace(k + 1, terminated ? vEnd - 1 : vEnd, Blank);
                    k = vEnd;
                } else {
                    qsizetype e = k;
                    while (e < N && !IsSpace(In[e]) && In[e] != u'>' && In[e] != u'<')
                        ++e;
                    if (secret && e > k)
                        Replace(k, e, Blank);
                    k = e;
                }
            }
            i = k;
            if (closed && !empty) {
                ++depth;
                if (secretFrom == INT_MAX && TambIsSecretName(name))
                    secretFrom = depth;
            }
        }
    }

    const QStringView In;
    const qsizetype N;
    const int Nesting;
    QString Out;
    qsizetype Copied = 0;
};

QString Redacted(QStringView in, int nesting) {
    return TRedactor(in, nesting).Run();
}

} // namespace

bool TambIsSecretName(QStringView name) {
    const qsizetype colon = name.lastIndexOf(u':');
    if (colon >= 0)
        name = name.mid(colon + 1);
    // Names are short; a long run of letters is text, not a name. The check
    // runs for every word of free text, so it allocates nothing.
    constexpr qsizetype MaxName = 128;
    if (name.isEmpty() || name.size() > MaxName)
        return false;
    char16_t folded[MaxName];
    qsizetype n = 0;
    for (QChar c : name) {
        if (c == u'_' || c == u'-')
            continue;
        const char16_t u = c.unicode();
        folded[n++] = u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
    }
    // The parts of secret names, looked for at each position by its first
    // character.
    auto at = [&](qsizetype i, const char* part) {
        for (; *part; ++part, ++i)
            if (i >= n || folded[i] != char16_t(*part))
                return false;
        return true;
    };
    for (qsizetype i = 0; i < n; ++i) {
        bool hit = false;
        switch (folded[i]) {
        case u'a':
            hit = at(i, "auth");
            break;
        case u'c':
            hit = at(i, "cookie") || at(i, "credential");
            break;
        case u'k':
            hit = at(i, "key");
            break;
        case u'p':
            hit = at(i, "pass") || at(i, "pwd");
            break;
        case u's':
            hit = at(i, "secret") || at(i, "sign") || at(i, "session");
            break;
        case u't':
            hit = at(i, "token") || at(i, "ticket") || at(i, "timestamp");
            break;
        default:
            break;
        }
        if (hit)
            return true;
    }
    // Pinyin for a password (mima): "dlmm", "yhmm".
    return n >= 2 && folded[n - 2] == u'm' && folded[n - 1] == u'm';
}

namespace {
QString CutAndRedact(QStringView v, const QString& whole) {
    const bool cut = v.size() > TambMaxLogged;
    if (cut) {
        qsizetype n = TambMaxLogged;
        if (v[n - 1].isHighSurrogate())
            --n;
        v = v.left(n);
    }
    QString out = TambRedactSecrets(v);
    if (cut)
        out += QStringLiteral("…(共%1)").arg(whole);
    return out;
}
} // namespace

QString TambRedactSecrets(QStringView text) {
    return Redacted(text, 0);
}

QString TambRedactForLog(QStringView text) {
    return CutAndRedact(text, QStringLiteral("%1字符").arg(text.size()));
}

QString TambRedactForLog(const QByteArray& bytes) {
    // Four bytes to a character at most: this prefix holds everything kept.
    const QString start = QString::fromUtf8(bytes.left((TambMaxLogged + 1) * 4));
    const QString whole = QStringLiteral("%1字节").arg(bytes.size());
    if (bytes.size() > (TambMaxLogged + 1) * 4 && start.size() <= TambMaxLogged)
        return CutAndRedact(start, whole) + QStringLiteral("…(共%1)").arg(whole);
    return CutAndRedact(start, whole);
}
