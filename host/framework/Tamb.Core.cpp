/*
 * Converts between QDateTime and a serial double that counts whole days from kEpoch and keeps the
 * time of day as a fraction of a day. It also keeps a string-to-variant map that remembers the
 * order keys were first put in. Now, FromDate and TryParse all build a QDateTime and pass it
 * through FromQDateTime. ToQDateTime is the only way back, and Date and both formatters rely on
 * it. THashMap uses FValues for lookup and FKeys for order, and Put, Remove and Clear change both
 * together.
 */
#include "Tamb.Core.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>

namespace {
// Day zero of the serial, so a value of 1.5 means the following day at 12:00.
const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
} // namespace

TDateTime TDateTime::Now() { return FromQDateTime(QDateTime::currentDateTime()); }

TDateTime TDateTime::Today() { return Now().DateOnly(); }

TDateTime TDateTime::FromQDateTime(const QDateTime& dt) {
    if (!dt.isValid())
        return TDateTime();
    const qint64 days = kEpoch.daysTo(dt.date());
    const double frac = dt.time().msecsSinceStartOfDay() / kMsPerDay;
    // Serial numbers before the epoch keep the time of day as a positive
    // fraction of the (negative) day, the way the stored dates expect it.
    return TDateTime(days >= 0 ? days + frac : days - frac);
}

TDateTime TDateTime::FromDate(int year, int month, int day, int hour, int minute, int second, int msec) {
    return FromQDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec)));
}

// Accepts a four-digit year, a month and a day, each split by '-', '/' or '.', optionally
// followed, after a space or 'T', by hour:minute, optional seconds and an optional fraction of
// which only the first three digits count; out is untouched whenever false is returned.
bool TDateTime::TryParse(const QString& input, TDateTime& out) {
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})(?:[ T](\d{1,2}):(\d{1,2})(?::(\d{1,2})(?:\.(\d{1,3})\d*)?)?)?\s*$)"));
    const auto m = re.match(input);
    if (!m.hasMatch())
        return false;
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!d.isValid())
        return false;
    QTime t(0, 0);
    if (m.capturedLength(4) > 0) {
        QString ms = m.captured(7);
        // Pads the fraction to milliseconds, so '.5' gives 500 and '.05' gives 50; an absent
        // fraction stays empty and reads as 0.
        while (!ms.isEmpty() && ms.size() < 3)
            ms += QLatin1Char('0');
        t = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms.toInt());
        if (!t.isValid())
            return false;
    }
    out = FromQDateTime(QDateTime(d, t));
    return true;
}

QDateTime TDateTime::ToQDateTime() const {
    const double whole = std::trunc(FValue);
    const double frac = std::fabs(FValue - whole);
    qint64 ms = std::llround(frac * kMsPerDay);
    qint64 days = static_cast<qint64>(whole);
    // Rounding can reach a full day: 0.9999999999 gives 86400000 ms, which spills into the next
    // day away from zero instead of making an invalid time.
    if (ms >= static_cast<qint64>(kMsPerDay)) {
        ms -= static_cast<qint64>(kMsPerDay);
        days += FValue >= 0 ? 1 : -1;
    }
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

QDate TDateTime::Date() const { return ToQDateTime().date(); }

QString TDateTime::ToString() const { return ToQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

QString TDateTime::ToDateString() const { return Date().toString(QStringLiteral("yyyy-MM-dd")); }

TDateTime TDateTime::DateOnly() const { return TDateTime(std::trunc(FValue)); }

THashMap::THashMap(std::initializer_list<std::pair<QString, QVariant>> items) {
    for (const auto& [k, v] : items)
        Put(k, v);
}

void THashMap::Put(const QString& key, const QVariant& value) {
    // A key already present keeps its place in FKeys; only its value is replaced.
    if (!FValues.contains(key))
        FKeys.append(key);
    FValues.insert(key, value);
}

bool THashMap::ContainsKey(const QString& key) const { return FValues.contains(key); }

QVariant THashMap::Get(const QString& key) const { return FValues.value(key); }

QString THashMap::GetString(const QString& key) const { return FValues.value(key).toString(); }

int THashMap::GetInteger(const QString& key) const { return FValues.value(key).toInt(); }

bool THashMap::Remove(const QString& key) {
    if (!FValues.remove(key))
        return false;
    FKeys.removeOne(key);
    return true;
}

void THashMap::Clear() {
    FKeys.clear();
    FValues.clear();
}

void ThrowBizException(const QString& message) { throw EBizException(message); }
