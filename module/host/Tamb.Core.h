#pragma once
// Core value types shared by the host and the module: the date-time value,
// the insertion-ordered hash map and the exception classes.
#include "Tamb.Export.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <exception>
#include <string>

// Days since 1899-12-30 00:00:00 with the time of day as the fraction, the
// same serial numbers the tax data and the stored dates use. 0 is the zero
// date "1899-12-30 00:00:00".
class TAMB_API TDateTime {
public:
    constexpr TDateTime() = default;
    constexpr explicit TDateTime(double serial) : FValue(serial) {}

    static TDateTime Now();
    static TDateTime Today();
    static TDateTime FromQDateTime(const QDateTime& dt);
    static TDateTime FromDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                              int msec = 0);
    // Accepts "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd", "yyyy/MM/dd ..." and ISO "T" forms.
    // Returns false and leaves `out` untouched when the text is not a date.
    static bool TryParse(const QString& text, TDateTime& out);

    constexpr double Value() const { return FValue; }
    QDateTime ToQDateTime() const;
    QDate Date() const;
    bool IsZero() const { return FValue == 0.0; }
    // "yyyy-MM-dd HH:mm:ss", the way dates are stored and sent.
    QString ToString() const;
    QString ToDateString() const;
    TDateTime DateOnly() const;
    TDateTime AddDays(double days) const { return TDateTime(FValue + days); }
    TDateTime AddSeconds(double seconds) const { return TDateTime(FValue + seconds / 86400.0); }

    friend constexpr bool operator==(TDateTime a, TDateTime b) { return a.FValue == b.FValue; }
    friend constexpr auto operator<=>(TDateTime a, TDateTime b) { return a.FValue <=> b.FValue; }

private:
    double FValue = 0.0;
};
Q_DECLARE_METATYPE(TDateTime)

// Key-value map with text keys and variant values. Enumeration follows the
// order of insertion; putting an existing key replaces its value in place.
class TAMB_API THashMap {
public:
    THashMap() = default;
    THashMap(std::initializer_list<std::pair<QString, QVariant>> items);

    void Put(const QString& key, const QVariant& value);
    bool ContainsKey(const QString& key) const;
    QVariant Get(const QString& key) const;
    QString GetString(const QString& key) const;
    int GetInteger(const QString& key) const;
    bool Remove(const QString& key);
    void Clear();
    int Count() const { return FKeys.size(); }
    bool IsEmpty() const { return FKeys.isEmpty(); }
    const QStringList& Keys() const { return FKeys; }

private:
    QStringList FKeys;
    QHash<QString, QVariant> FValues;
};
Q_DECLARE_METATYPE(THashMap)

// The common exception class: every failure meant for the user carries a
// Chinese message and derives from it.
class TAMB_API ETambException : public std::exception {
public:
    explicit ETambException(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toStdString()) {}
    const QString& Message() const { return FMessage; }
    const char* what() const noexcept override { return FUtf8.c_str(); }

private:
    QString FMessage;
    std::string FUtf8;
};

// A business rejection, raised through ThrowBizException.
class TAMB_API EBizException : public ETambException {
public:
    using ETambException::ETambException;
};

// A database failure (open, statement, transaction).
class TAMB_API EDatabaseException : public ETambException {
public:
    using ETambException::ETambException;
};

[[noreturn]] TAMB_API void ThrowBizException(const QString& message);
