/*
 * Maps Han characters to the first letter of their Mandarin reading through a sorted table of
 * code-point runs. It can also rewrite a text with those letters in place of the characters the
 * table covers.
 */
#include "Tamb.PinYin.h"

#include <QStringView>

#include <algorithm>

namespace {
struct TPinYinRun {
    char32_t First;
    unsigned Count;
    unsigned Offset;
};
// Made at build time from the Unicode Han database (kMandarin).
#include "Tamb.PinYin.Table.inc"
} // namespace

// Finds the last run whose First is not above ACodePoint, then checks that the point lies inside
// that run. For a run at First with Count 3, First+2 reads PinYinLetters[Offset+2], while First+3
// gives 0, as does any point below the first run.
char TPinYinUtils::GetInitial(char32_t ACodePoint) {
    const auto* end = std::end(PinYinRuns);
    const auto* it = std::upper_bound(std::begin(PinYinRuns), end, ACodePoint,
                                      [](char32_t cp, const TPinYinRun& run) { return cp < run.First; });
    if (it == std::begin(PinYinRuns))
        return 0;
    --it;
    if (ACodePoint - it->First >= it->Count)
        return 0;
    return PinYinLetters[it->Offset + (ACodePoint - it->First)];
}

QString TPinYinUtils::GetCapPinYin(const QString& AText) {
    QString out;
    out.reserve(AText.size());
    const qsizetype n = AText.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = AText.at(i);
        char32_t cp = c.unicode();
        qsizetype width = 1;
        // A surrogate pair is looked up as one code point and, when it has no letter, copied back
        // as two units. A lone surrogate is passed through on its own.
        if (c.isHighSurrogate() && i + 1 < n && AText.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(c, AText.at(i + 1));
            width = 2;
        }
        const char initial = GetInitial(cp);
        if (initial)
            out += QLatin1Char(initial);
        else
            out += QStringView(AText).mid(i, width);
        i += width;
    }
    return out;
}
