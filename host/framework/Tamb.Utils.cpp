/*
 * Small helpers: MD5 hex of UTF-8 text, upper-case GUID and id strings, a pattern-driven date
 * formatter, a delay that keeps the main thread's events flowing, shortcuts over TDateTime, and
 * text forms of floats and dates.
 */
#include "Tamb.Utils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QUuid>
#include <cmath>

// Lower-case hex digest of the UTF-8 bytes.
QString TUtils::MD5String(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString TUtils::CreateGUID() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

// Id128 gives 32 hex digits with no braces or dashes, upper-cased here.
QString TUtils::CreateId() { return QUuid::createUuid().toString(QUuid::Id128).toUpper(); }

QString TUtils::FormatDateTime(const QString& format, TDateTime value) {
    const QDateTime dt = value.ToQDateTime();
    const QDate d = dt.date();
    const QTime t = dt.time();
    QString out;
    bool lastWasHour = false;
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // Pattern letters are matched without regard to case, and a run of the same letter is taken as
    // one field whose length picks the form.
    for (int i = 0; i < format.size();) {
        const QChar c = format.at(i).toLower();
        auto run = [&](QChar ch) {
            int n = 0;
            while (i + n < format.size() && format.at(i + n).toLower() == ch)
                ++n;
            return n;
        };
        // Quoted text is copied without its quotes; an unclosed quote takes the rest of the
        // format.
        if (format.at(i) == QLatin1Char('"') || format.at(i) == QLatin1Char('\'')) {
            const QChar q = format.at(i);
            const int end = format.indexOf(q, i + 1);
            out += format.mid(i + 1, end < 0 ? -1 : end - i - 1);
            i = end < 0 ? format.size() : end + 1;
            continue;
        }
        if (c == QLatin1Char('y')) {
            const int n = run(c);
            // One or two y's give the two-digit year (2024 gives "24"); three or more give the
            // full year.
            out += n <= 2 ? two(d.year() % 100) : QString::number(d.year());
            i += n;
            lastWasHour = false;
        } else if (c == QLatin1Char('m')) {
            const int n = run(c);
            // An m run right after an hour field means minutes, so "hh:mm" gives minutes while
            // "yyyy-mm" gives the month; spaces and ':' in between keep lastWasHour set.
            const int v = lastWasHour ? t.minute() : d.month();
            out += n >= 2 ? two(v) : QString::number(v);
            i += n;
            lastWasHour = false;
        } else if (c == QLatin1Char('d')) {
            const int n = run(c);
            out += n >= 2 ? two(d.day()) : QString::number(d.day());
            i += n;
            lastWasHour = false;
        } else if (c == QLatin1Char('h')) {
            const int n = run(c);
            out += n >= 2 ? two(t.hour()) : QString::number(t.hour());
            i += n;
            lastWasHour = true;
        } else if (c == QLatin1Char('n')) {
            const int n = run(c);
            out += n >= 2 ? two(t.minute()) : QString::number(t.minute());
            i += n;
            lastWasHour = false;
        } else if (c == QLatin1Char('s')) {
            const int n = run(c);
            out += n >= 2 ? two(t.second()) : QString::number(t.second());
            i += n;
            lastWasHour = false;
        } else if (c == QLatin1Char('z')) {
            const int n = run(c);
            // Three or more z's pad milliseconds to three digits (7 gives "007"); fewer print them
            // unpadded. A z run leaves lastWasHour as it was.
            out += n >= 3 ? QStringLiteral("%1").arg(t.msec(), 3, 10, QLatin1Char('0')) : QString::number(t.msec());
            i += n;
        } else {
            out += format.at(i);
            if (!format.at(i).isSpace() && format.at(i) != QLatin1Char(':'))
                lastWasHour = false;
            ++i;
        }
    }
    return out;
}

void TUtils::Delay(int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    // On the application's thread, events are processed in slices of up to 10 ms until the
    // deadline; on any other thread the thread sleeps, with a negative delay clamped to 0.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } else {
        QThread::msleep(static_cast<unsigned long>(std::max(0, milliseconds)));
    }
}

QString TDateTimeUtils::DateToString(TDateTime value) { return value.ToDateString(); }

QString TDateTimeUtils::ToDateString(TDateTime value) { return value.ToDateString(); }

QString TDateTimeUtils::ToDateTimeString(TDateTime value) { return value.ToString(); }

TDateTime TDateTimeUtils::StringToDateTime(const QString& text) {
    TDateTime out;
    // When parsing fails, the default-built TDateTime is returned; the TryParse result is not
    // checked.
    TDateTime::TryParse(text, out);
    return out;
}

TDateTime TDateTimeUtils::EndOfDay(TDateTime value) {
    const QDateTime dt = value.ToQDateTime();
    // Same date at 23:59:59.999.
    return TDateTime::FromQDateTime(QDateTime(dt.date(), QTime(23, 59, 59, 999)));
}

TDateTime TStringUtils::StringToDateTime(const QString& text) { return TDateTimeUtils::StringToDateTime(text); }

QString IdGenerator::GenerateStringId() { return TUtils::CreateId(); }

QString TConvert::FloatToStr(double value) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Fifteen significant digits; 'g' switches to exponent form for very large or very small
    // magnitudes.
    QString s = QString::number(value, 'g', 15);
    const int e = s.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        // 1e+20 -> 1E20, 1e-05 -> 1E-5
        QString mant = s.left(e);
        QString exp = s.mid(e + 1);
        const bool neg = exp.startsWith(QLatin1Char('-'));
        if (exp.startsWith(QLatin1Char('+')) || neg)
            exp.remove(0, 1);
        // Leading zeros of the exponent are stripped, but at least one digit is always kept.
        while (exp.size() > 1 && exp.startsWith(QLatin1Char('0')))
            exp.remove(0, 1);
        s = mant + QLatin1Char('E') + (neg ? QStringLiteral("-") : QString()) + exp;
    }
    return s;
}

QString TConvert::DateTimeToStr(TDateTime value) {
    const QDateTime dt = value.ToQDateTime();
    // A value at exactly midnight is written as a date only, e.g. "2024-03-05"; any other time
    // uses the full ToString form.
    if (dt.time() == QTime(0, 0))
        return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
    return value.ToString();
}
