/*
 * Implements the escaping declared in the header. XmlEscape walks the text once, character by
 * character. XmlFormat copies the template piece by piece and escapes each value as it is
 * inserted.
 */
#include "TambApp.Biz.XmlText.h"

QString XmlEscape(const QString& AText) {
    QString s;
    // Extra room allows for entities being longer than the characters they replace.
    s.reserve(AText.size() + AText.size() / 8);
    const qsizetype n = AText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = AText.at(i);
        const char16_t u = ch.unicode();
        switch (u) {
        case '&':
            s += QLatin1String("&amp;");
            continue;
        case '<':
            s += QLatin1String("&lt;");
            continue;
        case '>':
            s += QLatin1String("&gt;");
            continue;
        case '"':
            s += QLatin1String("&quot;");
            continue;
        case '\'':
            s += QLatin1String("&apos;");
            continue;
        case '\r':
            s += QLatin1String("&#13;");
            continue;
        case '\t':
        case '\n':
            s += ch;
            continue;
        default:
            break;
        }
        // Checked after the switch, so tab and line feed are already kept; every other control
        // character is dropped here.
        if (u < 0x20 || u == 0xFFFE || u == 0xFFFF)
            continue;
        // A surrogate pair is kept whole, and the index steps over its second half. A high
        // surrogate with no low one after it is dropped.
        if (ch.isHighSurrogate()) {
            if (i + 1 < n && AText.at(i + 1).isLowSurrogate()) {
                s += ch;
                s += AText.at(++i);
            }
            continue;
        }
        if (ch.isLowSurrogate())
            continue;
        s += ch;
    }
    return s;
}

QString XmlFormat(const QString& ATemplate, const QStringList& AValues) {
    QString out;
    out.reserve(ATemplate.size() + 64);
    qsizetype from = 0;
    int next = 0;
    for (;;) {
        const qsizetype at = ATemplate.indexOf(QLatin1String("%s"), from);
        if (at < 0)
            break;
        // Example: "<a>%s</a><b>%s</b>" with {"x&y"} gives "<a>x&amp;y</a><b></b>". The search
        // resumes after the marker in the template, so a "%s" inside a value is never seen.
        out += QStringView(ATemplate).mid(from, at - from);
        if (next < AValues.size())
            out += XmlEscape(AValues.at(next));
        ++next;
        from = at + 2;
    }
    out += QStringView(ATemplate).mid(from);
    return out;
}
