#pragma once
// Small helpers: hashes, ids, date texts.
#include "Tamb.Core.h"

class TAMB_API TUtils {
public:
    // Lower-case hex MD5 of the text's UTF-8 bytes, 32 characters: "123456"
    // gives "e10adc3949ba59abbe56e057f20f883e". Local users' passwords are
    // stored as this text (the seeded administrator's too), so it must
    // never change.
    static QString MD5String(const QString& text);
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex.
    static QString CreateGUID();
    // 32 upper-case hex characters, no braces or dashes.
    static QString CreateId();
    // Date format with the codes yyyy, yy, mm, m, dd, d, hh, h, nn, n, ss,
    // s, zzz; "mm" right after "h"/"hh" means minutes. Text in double or
    // single quotes is copied as it is.
    static QString FormatDateTime(const QString& format, TDateTime value);
    // Waits, keeping the event loop of the calling thread running.
    static void Delay(int milliseconds);
};

class TAMB_API TDateTimeUtils {
public:
    // "yyyy-MM-dd"
    static QString DateToString(TDateTime value);
    static QString ToDateString(TDateTime value);
    // "yyyy-MM-dd HH:mm:ss"
    static QString ToDateTimeString(TDateTime value);
    // Reads the date forms TDateTime::TryParse accepts; the zero date when
    // the text is empty or not a date.
    static TDateTime StringToDateTime(const QString& text);
    // 23:59:59.999 of the value's day.
    static TDateTime EndOfDay(TDateTime value);
};

class TAMB_API TStringUtils {
public:
    static TDateTime StringToDateTime(const QString& text);
};

class TAMB_API IdGenerator {
public:
    // A new 32-character text id.
    static QString GenerateStringId();
};

// Number and date texts the way the host shows them (used for launch
// parameters and display).
class TAMB_API TConvert {
public:
    static QString FloatToStr(double value);
    static QString DateTimeToStr(TDateTime value);
};
