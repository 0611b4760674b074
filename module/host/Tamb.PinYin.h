#pragma once
// Pinyin initials of Chinese text, for sorting and quick search by letters.
#include "Tamb.Core.h"

class TAMB_API TPinYinUtils {
public:
    // Every Han character with a Mandarin reading becomes the capital first
    // letter of its first reading in the Unicode Han database ("沈阳" ->
    // "SY"); every other character, letters, digits and punctuation
    // included, is kept as it is ("ABC科技(北京)" -> "ABCKJ(BJ)").
    static QString GetCapPinYin(const QString& AText);
    // The capital initial of one code point, or 0 when it has no Mandarin
    // reading.
    static char GetInitial(char32_t ACodePoint);
};
