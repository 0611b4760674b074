/*
 * Stores and reads rows in an SQLite file. TPersister's calls hand work to TPersisterImpl, which
 * prepares a statement (from a small most-recently-used cache, or privately for TRowWriter), binds
 * named or positional parameters through BindValue, and then either steps it to the end (Run) or
 * copies every row into a TDataSet (Read). TField then converts each cell on demand. Transactions
 * nest: an Impl-wide Depth counter maps the outer level to BEGIN IMMEDIATE/COMMIT and inner levels
 * to savepoints "sp<n>". Writes first check that the database file has not been moved, and every
 * failure is logged in full and thrown as an EDatabaseException carrying user-facing text.
 */
#include "Tamb.Data.PersisterImpl.h"

#include "Tamb.Log.h"

#include <QDate>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Keeps the prepared statements of the texts a connection runs most; the
// same INSERT run for every row of a list is prepared once.
constexpr size_t kStatementCacheSize = 64;

// Maps a column's declared SQL type to a field kind by substring. Examples: "BIGINT" gives
// LargeInt, "TIMESTAMP" gives DateTime, "VARCHAR(20)" gives Text and "INTEGER" gives Integer. A
// null or empty declaration, as for an expression column, gives Null, which Read then replaces
// from the values it sees.
TFieldKind KindOfDeclType(const char* decl) {
    if (!decl || !*decl)
        return TFieldKind::Null;
    const QByteArray t = QByteArray(decl).toUpper();
    // Tested before the plain "INT" test below, because "BIGINT" also contains "INT" and would
    // otherwise become Integer.
    if (t.contains("BIGINT") || t.contains("INT64") || t.contains("LARGEINT"))
        return TFieldKind::LargeInt;
    if (t.contains("DATE") || t.contains("TIME"))
        return TFieldKind::DateTime;
    if (t.contains("INT") || t.contains("BOOL"))
        return TFieldKind::Integer;
    if (t.contains("CHAR") || t.contains("TEXT") || t.contains("CLOB"))
        return TFieldKind::Text;
    if (t.contains("REAL") || t.contains("FLOA") || t.contains("DOUB") || t.contains("NUMERIC") ||
        t.contains("DECIMAL") || t.contains("MONEY") || t.contains("CURRENCY"))
        return TFieldKind::Float;
    return TFieldKind::Null;
}

// Read uses this to choose between Integer and LargeInt for an undeclared column.
bool FitsInt32(qint64 v) { return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max(); }

// Uses 15 significant digits, so a double such as 0.1 prints as "0.1" rather than with binary
// noise in the last digits.
QString FloatText(double d) { return QString::number(d, 'g', 15); }

// A date-time column's text in its stored form, "yyyy-MM-dd HH:mm:ss" or
// "yyyy-MM-dd", kept as its numbers: lists read two of them a row, and
// neither the text nor its parse is needed more than once. The text it
// gives back is the stored one, digit for digit.
struct TStoredDateCell {
    qint16 Year;
    qint8 Month, Day, Hour, Minute, Second;
    // Set when the text was 10 characters long, so StoredDateCellText writes back no time part.
    bool DateOnly;
};

int StoredDateCellType() {
    // The metatype id is looked up once; QVariants holding a parsed date cell are recognised by
    // comparing against it.
    static const int id = QMetaType::fromType<TStoredDateCell>().id();
    return id;
}

// Declared here because ReadStoredDate uses it; it is defined further down.
bool ValidDate(int y, int m, int d);

// The stored form "yyyy-MM-dd HH:mm:ss" (or just the date) of a valid day
// and time, read without the general parser; false for any other text.
template <class TChar> bool ReadStoredDate(const TChar* c, qsizetype n, TStoredDateCell& out) {
    // Only the two exact lengths, 10 and 19, with dashes in place qualify; anything else, such as
    // a date with a 'T' separator, is left as text.
    if ((n != 19 && n != 10) || c[4] != '-' || c[7] != '-')
        return false;
    // Returns -1 if any character in the range is not an ASCII digit, so a single negative check
    // below rejects malformed text.
    auto num = [c](int from, int len) {
        int v = 0;
        for (int i = from; i < from + len; ++i) {
            if (c[i] < '0' || c[i] > '9')
                return -1;
            v = v * 10 + (c[i] - '0');
        }
        return v;
    };
    const int y = num(0, 4), m = num(5, 2), d = num(8, 2);
    int h = 0, mi = 0, sec = 0;
    if (n == 19) {
        if (c[10] != ' ' || c[13] != ':' || c[16] != ':')
            return false;
        h = num(11, 2);
        mi = num(14, 2);
        sec = num(17, 2);
    }
    // Rejects values out of range, for example an hour of 24 or day 30 of month 02, so only real
    // calendar moments become cells.
    if (y < 0 || m < 0 || d < 0 || h < 0 || mi < 0 || sec < 0 || h > 23 || mi > 59 || sec > 59 || !ValidDate(y, m, d))
        return false;
    out = {qint16(y), qint8(m), qint8(d), qint8(h), qint8(mi), qint8(sec), n == 10};
    return true;
}

QString StoredDateCellText(const TStoredDateCell& c) {
    // The longest output, 19 characters plus the terminator, fits; %04d pads a short year, so year
    // 5 becomes "0005".
    char buf[24];
    const int n = c.DateOnly ? std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.Year, c.Month, c.Day)
                             : std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.Year, c.Month,
                                             c.Day, c.Hour, c.Minute, c.Second);
    return QString::fromLatin1(buf, n);
}

} // namespace

// ---------------------------------------------------------------- TField

const QVariant& TField::Raw() const {
    // Static, so the reference returned for a row past the end or a bad index stays valid after
    // the call returns.
    static const QVariant kNull;
    if (FOwner->Eof() || FIndex < 0 || FIndex >= FOwner->FieldCount())
        return kNull;
    // Cells are stored row-major: with 3 fields, row 2 field 1 is cell 2*3+1 = 7.
    return FOwner->FCells[static_cast<size_t>(FOwner->FRow) * FOwner->FieldCount() + FIndex];
}

// QList::value gives an empty string for an index out of range instead of failing.
QString TField::DisplayName() const { return FOwner->FNames.value(FIndex); }

TFieldKind TField::Kind() const {
    return FIndex >= 0 && FIndex < FOwner->FieldCount() ? FOwner->FKinds[FIndex] : TFieldKind::Null;
}

bool TField::IsNull() const { return !Raw().isValid(); }

QVariant TField::Value() const {
    const QVariant& v = Raw();
    if (!v.isValid())
        return QVariant();
    // A DateTime-kind column always yields a TDateTime, whether the cell holds a parsed date, a
    // number or free text.
    if (Kind() == TFieldKind::DateTime)
        return QVariant::fromValue(AsDateTime());
    return v;
}

QString TField::AsString() const {
    const QVariant& v = Raw();
    // Tested before the switch because this id is assigned at run time and cannot be a case label.
    if (v.typeId() == StoredDateCellType())
        return StoredDateCellText(*static_cast<const TStoredDateCell*>(v.constData()));
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return QString();
    case QMetaType::Double:
        return FloatText(v.toDouble());
    case QMetaType::QByteArray:
        // Blob cells are decoded as UTF-8.
        return QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

int TField::AsInteger() const {
    const QVariant& v = Raw();
    // Values beyond 32 bits are cut to int by the cast; doubles are truncated toward zero, so 2.9
    // gives 2.
    if (v.typeId() == QMetaType::LongLong)
        return static_cast<int>(v.toLongLong());
    if (v.typeId() == QMetaType::Double)
        return static_cast<int>(v.toDouble());
    // Text is trimmed and parsed; text that does not parse gives 0, as QString::toInt does.
    return AsString().trimmed().toInt();
}

qint64 TField::AsLargeInt() const {
    const QVariant& v = Raw();
    if (v.typeId() == QMetaType::LongLong)
        return v.toLongLong();
    if (v.typeId() == QMetaType::Double)
        return static_cast<qint64>(v.toDouble());
    // Same path as AsInteger, but keeps the full 64-bit range.
    return AsString().trimmed().toLongLong();
}

double TField::AsFloat() const {
    const QVariant& v = Raw();
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double)
        return v.toDouble();
    // Text that is not a number reads as 0.
    return AsString().trimmed().toDouble();
}

namespace {

// A day of the proleptic Gregorian calendar as QDate takes it (no year 0).
bool ValidDate(int y, int m, int d) {
    // Day counts for a non-leap year; February gains its extra day below.
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y <= 0 || m < 1 || m > 12 || d < 1)
        return false;
    // Gregorian rule: 1900 is not a leap year, 2000 is.
    const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Days from 1970-01-01 to a valid day of a positive year.
qint64 CivilDays(int y, int m, int d) {
    // Counts years from March, so a leap day falls at the end of the counted year; January and
    // February belong to the previous one.
    y -= m <= 2 ? 1 : 0;
    const qint64 era = y / 400;
    const qint64 yoe = y - era * 400;
    // Day of the year counted from March 1: m=3 gives 0 and m=4 gives (153*1+2)/5 = 31.
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years is 146097 days; subtracting 719468 makes the count start at 1970-01-01.
    return era * 146097 + doe - 719468;
}

// The serial of a valid day and time, as TDateTime has it. Lists read two
// dates a row: day counts by arithmetic, not through QDate.
TDateTime StoredDateSerial(const TStoredDateCell& c) {
    // Serial 0 is this day, so days is the whole part of the serial.
    static const qint64 epoch = CivilDays(1899, 12, 30);
    const qint64 days = CivilDays(c.Year, c.Month, c.Day) - epoch;
    // Fraction of a day: 06:00:00 gives 21600000/86400000 = 0.25.
    const double frac = ((c.Hour * 3600 + c.Minute * 60 + c.Second) * 1000) / 86400000.0;
    // Before the epoch the time is subtracted, matching the negative-serial form: the day before
    // the epoch at 06:00 is -1.25, not -0.75.
    return TDateTime(days >= 0 ? days + frac : days - frac);
}

// A stored date text as TDateTime reads it; lists read two a row.
bool ParseStoredDate(const QString& s, TDateTime& out) {
    TStoredDateCell f;
    // utf16() lets the same template read QString units that ReadStoredDate reads from SQLite's
    // UTF-8 bytes.
    if (!ReadStoredDate(s.utf16(), s.size(), f))
        return false;
    out = StoredDateSerial(f);
    return true;
}

} // namespace

TDateTime TField::AsDateTime() const {
    const QVariant& v = Raw();
    if (!v.isValid())
        return TDateTime();
    // A numeric cell is taken as a serial directly.
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double)
        return TDateTime(v.toDouble());
    if (v.typeId() == StoredDateCellType())
        return StoredDateSerial(*static_cast<const TStoredDateCell*>(v.constData()));
    const QString text = v.toString();
    TDateTime out;
    // The fast stored form is tried first, then TDateTime's general parser, and last a numeric
    // serial held as text; if all fail, the result is an empty TDateTime.
    if (ParseStoredDate(text, out) || TDateTime::TryParse(text, out))
        return out;
    bool ok = false;
    const double serial = text.trimmed().toDouble(&ok);
    return ok ? TDateTime(serial) : TDateTime();
}

bool TField::AsBoolean() const {
    const QVariant& v = Raw();
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double)
        return v.toDouble() != 0;
    // Text matches case-insensitively after trimming; any other text, including a NULL cell's
    // empty string, is false.
    const QString t = AsString().trimmed().toLower();
    return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("y") ||
           t == QLatin1String("yes");
}

// ---------------------------------------------------------------- TDataSet

int TDataSet::FieldIndex(const QString& name) const {
    // Linear and case-insensitive; when two columns share a name, the first one wins.
    for (int i = 0; i < FNames.size(); ++i)
        if (FNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TField TDataSet::FieldByName(const QString& name) const {
    const int i = FieldIndex(name);
    // Unlike FieldIndex, an unknown name is an error here rather than -1.
    if (i < 0)
        throw EDatabaseException(QStringLiteral("数据集中没有字段[%1]").arg(name));
    return TField(this, i);
}

// ---------------------------------------------------------------- errors

QString TambDatabaseErrorText(int code) {
    // Exact extended codes come first, so a moved file or a unique/not-null violation gets its own
    // message.
    QString cause;
    switch (code) {
    case SQLITE_READONLY_DBMOVED:
        cause = QStringLiteral("数据库文件已被删除或移走，无法保存数据");
        break;
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
        cause = QStringLiteral("要保存的记录已经存在");
        break;
    case SQLITE_CONSTRAINT_NOTNULL:
        cause = QStringLiteral("缺少必须填写的数据");
        break;
    default:
        // Any other extended code is reduced to its primary code in the low byte; for example,
        // every SQLITE_IOERR_* variant gets the I/O message.
        switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            cause = QStringLiteral("数据库正被其他程序占用，请稍后重试");
            break;
        case SQLITE_READONLY:
        case SQLITE_PERM:
            cause = QStringLiteral("数据库文件是只读的，无法写入");
            break;
        case SQLITE_FULL:
            cause = QStringLiteral("磁盘空间已满，数据未能保存");
            break;
        case SQLITE_IOERR:
            cause = QStringLiteral("读写数据库文件时出错，请检查磁盘");
            break;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            cause = QStringLiteral("数据库文件已损坏");
            break;
        case SQLITE_CANTOPEN:
            cause = QStringLiteral("无法打开数据库文件");
            break;
        case SQLITE_CONSTRAINT:
            cause = QStringLiteral("数据不符合数据库的约束");
            break;
        case SQLITE_NOMEM:
            cause = QStringLiteral("内存不足");
            break;
        case SQLITE_TOOBIG:
            cause = QStringLiteral("数据过大");
            break;
        case SQLITE_INTERRUPT:
            cause = QStringLiteral("操作被中断");
            break;
        case SQLITE_ERROR:
        case SQLITE_SCHEMA:
        case SQLITE_RANGE:
        case SQLITE_MISMATCH:
            cause = QStringLiteral("数据库结构与程序不符");
            break;
        default:
            // Codes with no specific message still show their number to the user.
            cause = QStringLiteral("未知错误(错误码%1)").arg(code);
        }
    }
    return QStringLiteral("本地数据库操作失败：") + cause;
}

namespace {

[[noreturn]] void FailWith(const QString& userText, const QString& detail) {
    // The log gets the user text plus the technical detail; the exception carries only the user
    // text.
    TLoggerUtils::Error(userText + QStringLiteral(" ") + detail);
    throw EDatabaseException(userText);
}

} // namespace

QString TambDatabaseMovedText(const QString& path) {
    return QStringLiteral("本地数据库文件[%1]已被删除或移走，为防止数据丢失，程序已停止保存数据。请将该文件放回原处后重新启动程序")
        .arg(path);
}

// ---------------------------------------------------------------- TPersisterImpl

TPersisterImpl::TPersisterImpl(sqlite3* db, QString path, std::shared_ptr<std::atomic<bool>> moved)
    : Db(db), Path(std::move(path)), Moved(std::move(moved)) {
    // With no shared flag given, this connection gets a private one; sharing one lets a single
    // detected move stop writes through every holder.
    if (!Moved)
        Moved = std::make_shared<std::atomic<bool>>(false);
}

TPersisterImpl::~TPersisterImpl() {
    // Cached statements are dropped before the connection closes.
    Cache.clear();
    if (Depth > 0)
        sqlite3_exec(Db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(Db);
}

void TPersisterImpl::Fail(const QString& sql) const {
    // Must run right after the failing SQLite call, since it reads the connection's latest error
    // code and message.
    const int code = sqlite3_extended_errcode(Db);
    FailWith(TambDatabaseErrorText(code), QStringLiteral("[%1] %2 SQL:%3")
                                              .arg(code)
                                              .arg(QString::fromUtf8(sqlite3_errmsg(Db)), sql.trimmed()));
}

void TPersisterImpl::CheckWritable() {
    if (!*Moved) {
        int moved = 0;
        // If the file-control call itself fails, the file is treated as still in place.
        if (sqlite3_file_control(Db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || !moved)
            return;
        // The flag is sticky: after the first detection, every later check fails without asking
        // SQLite again.
        Moved->store(true);
    }
    FailWith(TambDatabaseMovedText(Path), QStringLiteral("SQLITE_FCNTL_HAS_MOVED"));
}

void TPersisterImpl::Exec(const char* sql) {
    // The observer sees the SQL before it runs, so it also sees statements that then fail.
    Observe(QString::fromLatin1(sql));
    if (sqlite3_exec(Db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail(QString::fromLatin1(sql));
}

// ---------------------------------------------------------------- TPersister

TPersister::TPersister(std::unique_ptr<TPersisterImpl> impl) : FImpl(std::move(impl)) {}

TPersister::~TPersister() = default;

bool TPersister::InTransaction() const { return FImpl->Depth > 0; }

void TPersister::SetObserver(std::function<void(const QString& sql)> observer) {
    FImpl->Observer = std::move(observer);
}

const QString& TPersister::Path() const { return FImpl->Path; }

void TPersister::StartTransaction() {
    TPersisterImpl& d = *FImpl;
    // BEGIN IMMEDIATE takes the write lock at the start, so a busy database fails here rather than
    // at the first write.
    if (d.Depth == 0) {
        d.CheckWritable();
        d.Exec("BEGIN IMMEDIATE");
    } else {
        // The savepoint is named after the depth before the increment: the first nested level is
        // sp1, the next sp2.
        d.Exec(QStringLiteral("SAVEPOINT sp%1").arg(d.Depth).toLatin1().constData());
    }
    // Reached only if the statement succeeded, so a failed BEGIN leaves the depth unchanged.
    ++d.Depth;
}

void TPersister::Commit() {
    TPersisterImpl& d = *FImpl;
    if (d.Depth == 0)
        throw EDatabaseException(QStringLiteral("没有可提交的事务"));
    if (d.Depth == 1) {
        // Committing into a file that is gone would lose the work just as
        // silently as writing it; the caller's transaction object rolls back.
        d.CheckWritable();
        d.Exec("COMMIT");
    } else {
        // Depth 2 releases sp1, the savepoint created when the depth was 1.
        d.Exec(QStringLiteral("RELEASE sp%1").arg(d.Depth - 1).toLatin1().constData());
    }
    // Not reached when COMMIT or RELEASE throws, so the depth still covers the open transaction
    // and a rollback can follow.
    --d.Depth;
}

void TPersister::Rollback() {
    TPersisterImpl& d = *FImpl;
    if (d.Depth == 0)
        throw EDatabaseException(QStringLiteral("没有可回滚的事务"));
    // The depth drops even when the statement fails: the transaction is
    // over for the caller either way.
    const int depth = d.Depth--;
    if (depth == 1) {
        // In autocommit mode no transaction is open, so a ROLLBACK would only report an error.
        if (sqlite3_get_autocommit(d.Db))
            return; // SQLite already rolled back (e.g. after a full disk)
        d.Exec("ROLLBACK");
    } else {
        // Depth 3 undoes to sp2. ROLLBACK TO keeps the savepoint open, so RELEASE then removes it.
        const QByteArray n = QByteArray::number(depth - 1);
        d.Exec(("ROLLBACK TO sp" + n).constData());
        d.Exec(("RELEASE sp" + n).constData());
    }
}

TPersisterImpl::TStatement& TPersisterImpl::Prepare(const QString& sql) {
    // A linear search of at most 64 texts, compared exactly, so a difference in whitespace or case
    // means a separate entry.
    for (size_t i = 0; i < Cache.size(); ++i) {
        if (Cache[i]->Sql == sql) {
            // Moves the hit to the front and shifts the entries before it back one place, keeping
            // least-recently-used order.
            if (i != 0)
                std::rotate(Cache.begin(), Cache.begin() + static_cast<long>(i), Cache.begin() + static_cast<long>(i) + 1);
            TStatement& s = *Cache.front();
            // Reset and cleared bindings mean no value from an earlier run can leak into this one.
            sqlite3_reset(s.Handle);
            sqlite3_clear_bindings(s.Handle);
            return s;
        }
    }
    // The returned reference stays valid, even through rotations, until this entry is popped off
    // the back.
    Cache.insert(Cache.begin(), PrepareOwn(sql));
    if (Cache.size() > kStatementCacheSize)
        Cache.pop_back();
    return *Cache.front();
}

std::unique_ptr<TPersisterImpl::TStatement> TPersisterImpl::PrepareOwn(const QString& sql) {
    auto s = std::make_unique<TStatement>();
    s->Sql = sql;
    const QByteArray utf8 = sql.toUtf8();
    // On failure Fail throws and the half-built statement is freed with its unique_ptr; only the
    // first statement of the text is compiled.
    if (sqlite3_prepare_v2(Db, utf8.constData(), static_cast<int>(utf8.size()), &s->Handle, nullptr) != SQLITE_OK)
        Fail(sql);
    if (!s->Handle) // only blanks or a comment
        throw EDatabaseException(QStringLiteral("本地数据库操作失败：SQL语句为空"));
    // Parameters are numbered from 1; Names[i] belongs to index i+1.
    const int n = sqlite3_bind_parameter_count(s->Handle);
    for (int i = 1; i <= n; ++i) {
        const char* name = sqlite3_bind_parameter_name(s->Handle, i);
        // The prefix character is dropped: ":id" gives "id" and "?3" gives "3", while a bare "?"
        // gives an empty name.
        s->Names << (name ? QString::fromUtf8(name + 1) : QString());
    }
    return s;
}

namespace {

// "yyyy-MM-dd HH:mm:ss" of a serial date, the way TDateTime::ToString gives
// it, without building a QDateTime for every value bound.
QByteArray StoredDateText(TDateTime value) {
    constexpr double kMsPerDay = 86400000.0;
    const double serial = value.Value();
    const double whole = std::trunc(serial);
    // Time of day in milliseconds, taken from the fraction's magnitude because negative serials
    // count time forward from the day (-1.25 gives 6 hours).
    qint64 ms = std::llround(std::fabs(serial - whole) * kMsPerDay);
    qint64 days = static_cast<qint64>(whole);
    // A fraction that rounds up to a full day moves on to the next day at 00:00:00.
    if (ms >= static_cast<qint64>(kMsPerDay)) {
        ms -= static_cast<qint64>(kMsPerDay);
        days += serial >= 0 ? 1 : -1;
    }
    static const QDate epoch(1899, 12, 30);
    const QDate d = epoch.addDays(days);
    // Days outside years 1 to 9999 fall back to TDateTime's own text.
    if (!d.isValid() || d.year() < 1 || d.year() > 9999)
        return value.ToString().toUtf8();
    const int secs = static_cast<int>(ms / 1000);
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(),
                                secs / 3600, secs / 60 % 60, secs % 60);
    return QByteArray(buf, n);
}

void BindValue(sqlite3_stmt* stmt, int index, const QVariant& v) {
    int rc = SQLITE_OK;
    // An invalid QVariant and a null value, such as a null QString, both bind SQL NULL.
    if (!v.isValid() || v.isNull()) {
        rc = sqlite3_bind_null(stmt, index);
    } else {
        switch (v.typeId()) {
        case QMetaType::Bool:
            // Booleans are stored as 0 or 1, which AsBoolean reads back as false or true.
            rc = sqlite3_bind_int(stmt, index, v.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            // Every integer type is bound as a 64-bit value.
            rc = sqlite3_bind_int64(stmt, index, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt, index, v.toDouble());
            break;
        case QMetaType::QDateTime:
            // SQLITE_TRANSIENT makes SQLite copy the text, so the temporary UTF-8 buffer may die
            // after the call.
            rc = sqlite3_bind_text(stmt, index,
                                   v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8().constData(),
                                   -1, SQLITE_TRANSIENT);
            break;
        case QMetaType::QDate:
            rc = sqlite3_bind_text(stmt, index, v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8().constData(),
                                   -1, SQLITE_TRANSIENT);
            break;
        // Byte arrays become blobs; Read turns them back into QByteArray cells.
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob(stmt, index, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QString: {
            const QByteArray t = static_cast<const QString*>(v.constData())->toUtf8();
            rc = sqlite3_bind_text(stmt, index, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
            break;
        }
        default:
            // A TDateTime is written as text in the stored form that Read recognises in a
            // date-time column, not as its serial number.
            if (v.typeId() == qMetaTypeId<TDateTime>()) {
                const QByteArray t = StoredDateText(v.value<TDateTime>());
                rc = sqlite3_bind_text(stmt, index, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
            } else {
                // Any other type is bound as its QVariant string form.
                const QByteArray t = v.toString().toUtf8();
                rc = sqlite3_bind_text(stmt, index, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
            }
        }
    }
    if (rc != SQLITE_OK)
        throw EDatabaseException(QStringLiteral("本地数据库操作失败：第%1个参数绑定失败").arg(index));
}

} // namespace

void TPersisterImpl::BindNamed(TStatement& s, const THashMap& params) {
    for (int i = 0; i < s.Names.size(); ++i) {
        const QString& name = s.Names[i];
        const QVariant v = params.Get(name);
        // An exact key that is present but holds an invalid value still counts as given and binds
        // NULL.
        if (v.isValid() || params.ContainsKey(name)) {
            BindValue(s.Handle, i + 1, v);
            continue;
        }
        bool found = false;
        // Falls back to a case-insensitive match, so ":ID" finds the key "id".
        for (const QString& key : params.Keys()) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) {
                BindValue(s.Handle, i + 1, params.Get(key));
                found = true;
                break;
            }
        }
        // A parameter with no key at all is an error, not a NULL.
        if (!found)
            FailWith(QStringLiteral("本地数据库操作失败：参数[:%1]没有赋值").arg(name),
                     QStringLiteral("SQL:") + s.Sql.trimmed());
    }
}

void TPersisterImpl::BindPositional(TStatement& s, const QVariantList& args) {
    for (int i = 0; i < s.Names.size(); ++i) {
        const QString& name = s.Names[i];
        // A bare "?" at slot i takes args[i]; "?N" takes args[N-1].
        int pos = i;
        if (!name.isEmpty()) {
            bool ok = false;
            // A named parameter such as ":x" cannot be positional and fails here.
            pos = name.toInt(&ok) - 1;
            if (!ok)
                FailWith(QStringLiteral("本地数据库操作失败：参数[:%1]不是位置参数").arg(name),
                         QStringLiteral("SQL:") + s.Sql.trimmed());
        }
        // Too few args is an error; extra args are ignored.
        if (pos < 0 || pos >= args.size())
            FailWith(QStringLiteral("本地数据库操作失败：参数[:%1]没有赋值")
                         .arg(name.isEmpty() ? QString::number(i + 1) : name),
                     QStringLiteral("SQL:") + s.Sql.trimmed());
        BindValue(s.Handle, i + 1, args[pos]);
    }
}

int TPersisterImpl::Run(TStatement& s) {
    // A statement outside a transaction is a write transaction of its own.
    if (Depth == 0 && !sqlite3_stmt_readonly(s.Handle))
        CheckWritable();
    int rc;
    // Rows produced by the statement are stepped through and discarded.
    while ((rc = sqlite3_step(s.Handle)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        sqlite3_reset(s.Handle);
        Fail(s.Sql);
    }
    // Read before the reset, giving the row count of this run for the caller.
    const int changes = sqlite3_changes(Db);
    sqlite3_reset(s.Handle);
    return changes;
}

// Column names and kinds come from the statement before any row is stepped; the kind is then
// refined from the values of undeclared columns.
std::unique_ptr<TDataSet> TPersisterImpl::Read(TStatement& s, int limit) {
    auto ds = std::make_unique<TDataSet>();
    const int cols = sqlite3_column_count(s.Handle);
    ds->FNames.reserve(cols);
    ds->FKinds.resize(static_cast<size_t>(cols));
    // Marks columns whose kind came from a declared type; only the others are inferred from
    // values.
    std::vector<bool> declared(static_cast<size_t>(cols));
    for (int c = 0; c < cols; ++c) {
        ds->FNames << QString::fromUtf8(sqlite3_column_name(s.Handle, c));
        ds->FKinds[c] = KindOfDeclType(sqlite3_column_decltype(s.Handle, c));
        declared[c] = ds->FKinds[c] != TFieldKind::Null;
    }
    int rows = 0;
    int rc = SQLITE_DONE;
    // A positive limit stops stepping once that many rows are copied; zero or a negative limit
    // reads every row.
    while ((limit <= 0 || rows < limit) && (rc = sqlite3_step(s.Handle)) == SQLITE_ROW) {
        for (int c = 0; c < cols; ++c) {
            switch (sqlite3_column_type(s.Handle, c)) {
            case SQLITE_INTEGER: {
                const qint64 v = sqlite3_column_int64(s.Handle, c);
                ds->FCells.emplace_back(v);
                // An undeclared integer column starts as Integer and widens to LargeInt on the
                // first value beyond 32 bits, never narrowing back.
                if (!declared[c] && (ds->FKinds[c] == TFieldKind::Null || ds->FKinds[c] == TFieldKind::Integer))
                    ds->FKinds[c] = FitsInt32(v) ? TFieldKind::Integer : TFieldKind::LargeInt;
                break;
            }
            case SQLITE_FLOAT:
                ds->FCells.emplace_back(sqlite3_column_double(s.Handle, c));
                // Float is taken only by a column without a kind yet, so a column already typed
                // Integer keeps that kind.
                if (!declared[c] && ds->FKinds[c] == TFieldKind::Null)
                    ds->FKinds[c] = TFieldKind::Float;
                break;
            case SQLITE_TEXT: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.Handle, c));
                const int bytes = sqlite3_column_bytes(s.Handle, c);
                TStoredDateCell date;
                // Only a column declared date-time stores parsed date cells; text that is not in
                // the stored form stays as a QString.
                if (ds->FKinds[c] == TFieldKind::DateTime && ReadStoredDate(text, bytes, date))
                    ds->FCells.emplace_back(QVariant::fromValue(date));
                else
                    ds->FCells.emplace_back(QString::fromUtf8(text, bytes));
                if (!declared[c] && ds->FKinds[c] == TFieldKind::Null)
                    ds->FKinds[c] = TFieldKind::Text;
                break;
            }
            case SQLITE_BLOB: {
                const auto* p = static_cast<const char*>(sqlite3_column_blob(s.Handle, c));
                ds->FCells.emplace_back(QByteArray(p, sqlite3_column_bytes(s.Handle, c)));
                // Blobs make an undeclared column Text; AsString decodes them as UTF-8.
                if (!declared[c] && ds->FKinds[c] == TFieldKind::Null)
                    ds->FKinds[c] = TFieldKind::Text;
                break;
            }
            default:
                ds->FCells.emplace_back();
            }
        }
        ++rows;
    }
    // When the limit cut the reading short, the last step returned a row and there is no error to
    // check.
    if (limit <= 0 || rows < limit) {
        if (rc != SQLITE_DONE) {
            sqlite3_reset(s.Handle);
            Fail(s.Sql);
        }
    }
    // Resets the statement so a cached handle is ready for its next use.
    sqlite3_reset(s.Handle);
    ds->FRowCount = rows;
    return ds;
}

int TPersister::ExecuteNoneQuery(const QString& sql, const QVariantList& args) {
    FImpl->Observe(sql);
    // The statement is cached, so running the same text again skips compiling it.
    auto& s = FImpl->Prepare(sql);
    FImpl->BindPositional(s, args);
    return FImpl->Run(s);
}

int TPersister::ExecuteNoneQuery(const QString& sql, const QVariant& arg) {
    // A single value binds to the one positional parameter.
    return ExecuteNoneQuery(sql, QVariantList{arg});
}

int TPersister::Execute(const QString& sql, const THashMap& params) {
    FImpl->Observe(sql);
    auto& s = FImpl->Prepare(sql);
    FImpl->BindNamed(s, params);
    return FImpl->Run(s);
}

void TPersister::ExecuteRows(const QString& sql, const QStringList& ANames, qsizetype ARows,
                             const std::function<void(qsizetype row, QVariantList& values)>& AFill) {
    // Zero or a negative row count does nothing, and no statement is even prepared.
    if (ARows <= 0)
        return;
    auto& s = FImpl->Prepare(sql);
    // Where each parameter of the statement finds its value.
    std::vector<qsizetype> from(static_cast<size_t>(s.Names.size()), -1);
    // Maps each statement parameter to its column in ANames once for all rows. Example: ANames
    // {"id","name"} with SQL ":name, :id" gives from = {1, 0}.
    for (int i = 0; i < s.Names.size(); ++i) {
        // An exact name match is tried first, then a case-insensitive one.
        qsizetype k = ANames.indexOf(s.Names[i]);
        for (qsizetype j = 0; k < 0 && j < ANames.size(); ++j)
            if (ANames[j].compare(s.Names[i], Qt::CaseInsensitive) == 0)
                k = j;
        if (k < 0)
            FailWith(QStringLiteral("本地数据库操作失败：参数[:%1]没有赋值").arg(s.Names[i]),
                     QStringLiteral("SQL:") + s.Sql.trimmed());
        from[static_cast<size_t>(i)] = k;
    }
    QVariantList values;
    values.reserve(ANames.size());
    // The callback fills values in ANames order, row by row; the same list is reused between rows.
    for (qsizetype r = 0; r < ARows; ++r) {
        FImpl->Observe(sql);
        values.clear();
        AFill(r, values);
        // Fewer values than names is an error; extra values are never bound.
        if (values.size() < ANames.size())
            FailWith(QStringLiteral("本地数据库操作失败：参数没有全部赋值"), QStringLiteral("SQL:") + s.Sql.trimmed());
        // Every parameter is bound again on each row, so no value carries over from the previous
        // one.
        for (size_t i = 0; i < from.size(); ++i)
            BindValue(s.Handle, static_cast<int>(i) + 1, values[from[i]]);
        // Run resets the statement, ready for the next row's bindings.
        FImpl->Run(s);
    }
}

std::unique_ptr<TDataSet> TPersister::Query(const QString& sql, const THashMap& params, int ALimitRows) {
    FImpl->Observe(sql);
    auto& s = FImpl->Prepare(sql);
    FImpl->BindNamed(s, params);
    return FImpl->Read(s, ALimitRows);
}

std::unique_ptr<TDataSet> TPersister::Query(const QString& sql, const QVariantList& args, int ALimitRows) {
    FImpl->Observe(sql);
    auto& s = FImpl->Prepare(sql);
    FImpl->BindPositional(s, args);
    return FImpl->Read(s, ALimitRows);
}

void TPersister::GetColumn(QStringList& list, const QString& sql, const THashMap& params, int ALimitRows) {
    auto ds = Query(sql, params, ALimitRows);
    if (ds->FieldCount() == 0)
        return;
    for (ds->First(); !ds->Eof(); ds->Next())
        list << ds->Fields(0).AsString();
}

void TPersister::GetColumn(QStringList& list, const QString& sql, const QVariant& arg, int ALimitRows) {
    auto ds = Query(sql, QVariantList{arg}, ALimitRows);
    if (ds->FieldCount() == 0)
        return;
    for (ds->First(); !ds->Eof(); ds->Next())
        list << ds->Fields(0).AsString();
}

std::unique_ptr<TDataSet> TPersister::QueryPage(int APageNow, int APageSize, const THashMap& params,
                                                const QString& sql) {
    // Page numbers below 1 are treated as page 1.
    const int page = APageNow < 1 ? 1 : APageNow;
    // The page bounds are bound too; their names cannot meet a caller's key.
    THashMap p = params;
    // The caller's query is wrapped as a subquery, so its own ORDER BY or LIMIT stays inside.
    QString paged = QStringLiteral("SELECT * FROM (") + sql + QStringLiteral(") LIMIT :__page_limit OFFSET :__page_offset");
    // A page size below 1 binds LIMIT -1, which SQLite treats as no limit, and offset 0, returning
    // every row.
    p.Put(QStringLiteral("__page_limit"), APageSize < 1 ? qint64(-1) : qint64(APageSize));
    // Example: page 3 with size 20 skips (3-1)*20 = 40 rows.
    p.Put(QStringLiteral("__page_offset"), APageSize < 1 ? qint64(0) : qint64(page - 1) * APageSize);
    return Query(paged, p, -1);
}

// ---------------------------------------------------------------- TRowWriter

struct TRowWriter::TData {
    // Owned privately, outside the cache, so other queries cannot evict or reset it.
    std::unique_ptr<TPersisterImpl::TStatement> Statement;
};

TRowWriter::TRowWriter(TPersister& APersister, const QString& ASql)
    : FPersister(APersister), FData(std::make_unique<TData>()) {
    // Compiled once in the constructor; an invalid SQL text throws from the constructor.
    FData->Statement = FPersister.FImpl->PrepareOwn(ASql);
}

TRowWriter::~TRowWriter() = default;

// Parameters are bound by 1-based index, up to this count.
int TRowWriter::ParameterCount() const { return static_cast<int>(FData->Statement->Names.size()); }

void TRowWriter::BindText(int AIndex, QByteArrayView AUtf8) {
    // An empty view is an empty text, never NULL.
    const char* text = AUtf8.data() ? AUtf8.data() : "";
    // The byte length is passed, so the text needs no terminating NUL; SQLITE_TRANSIENT copies it.
    if (sqlite3_bind_text(FData->Statement->Handle, AIndex, text, static_cast<int>(AUtf8.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        throw EDatabaseException(QStringLiteral("本地数据库操作失败：第%1个参数绑定失败").arg(AIndex));
}

// Uses the same type mapping as named and positional binding.
void TRowWriter::Bind(int AIndex, const QVariant& AValue) { BindValue(FData->Statement->Handle, AIndex, AValue); }

int TRowWriter::Run() {
    // Run resets but keeps bindings, so a parameter not rebound before the next Run reuses its
    // previous value.
    FPersister.FImpl->Observe(FData->Statement->Sql);
    return FPersister.FImpl->Run(*FData->Statement);
}

// ---------------------------------------------------------------- TTransaction

TTransaction::TTransaction(TPersister& persister) : FPersister(persister) { FPersister.StartTransaction(); }

// Rolls back unless Commit succeeded; a Commit that threw leaves FDone false, so the transaction
// is undone here.
TTransaction::~TTransaction() {
    if (FDone)
        return;
    try {
        FPersister.Rollback();
    } catch (...) {
        // A failed rollback leaves nothing to do here; SQLite drops the
        // transaction with the connection at the latest.
    }
}

void TTransaction::Commit() {
    FPersister.Commit();
    // Set only after the persister's Commit returns, so a failed commit still leads to rollback in
    // the destructor.
    FDone = true;
}
