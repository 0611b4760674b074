/*
 * Maps the current row of a data set onto the properties of a Qt gadget, matching field display
 * names to property names without regard to case. It also turns the first column of the first row
 * into a typed scalar. FillFromRow builds a TRowPlan once for each data set and field list. Each
 * plan entry records the matching property and a conversion code from TypeNameTable via
 * QualifiedTypeName; texts, date-times, integers and flags also get a direct static-metacall
 * writer. Later calls reuse the plan and only convert and write. The Scalar functions return a
 * default when there is no usable first value.
 */
#include "TambApp.Data.RowMapper.h"

#include <QMutex>
#include <cmath>
#include <cstdlib>

namespace TambData {

namespace {

// Guards only the lazy filling of the shared table; the lock is released when TypeNameTable
// returns, so callers read the returned table without it.
QMutex gTableLock;

// Trims before parsing, so " 42 " gives 42; any text that does not parse, including an empty one,
// gives def.
int StrToIntDef(const QString& text, int def) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : def;
}

qint64 StrToInt64Def(const QString& text, qint64 def) {
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? v : def;
}

double StrToFloatDef(const QString& text, double def) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? v : def;
}

// A date from a field that is not a date field: a serial number, or else a
// date text (a date text read as a number would silently become the zero
// date).
TDateTime DateFromText(const QString& text) {
    // Numeric text wins: "45000" becomes the date with that serial number; only non-numeric text
    // is tried as a date, and text that is neither gives a default-constructed TDateTime.
    bool ok = false;
    const double serial = text.trimmed().toDouble(&ok);
    if (ok)
        return TDateTime(serial);
    TDateTime d;
    if (TDateTime::TryParse(text, d))
        return d;
    return TDateTime();
}

bool IsSmallIntegerKind(TFieldKind k) { return k == TFieldKind::Integer; }

// Floats are truncated toward zero, so 2.9 gives 2 and -2.9 gives -2; every other kind is parsed
// from its text, with 0 for unparsable text.
int IntegerOf(const TField& f) {
    if (IsSmallIntegerKind(f.Kind()))
        return f.AsInteger();
    if (f.Kind() == TFieldKind::Float)
        return static_cast<int>(std::trunc(f.AsFloat()));
    return StrToIntDef(f.AsString(), 0);
}

// The value must be of the property's exact type.
template <class V>
void WriteDirect(const TRowPlan::TEntry& e, void* gadget, V value) {
    // argv uses the layout QMetaProperty::write passes to a static metacall: slot 0 points at the
    // value, slot 2 at a status and slot 3 at flags; since only the address is passed, V must
    // match the property's type exactly.
    int status = -1;
    int flags = 0;
    void* argv[] = {&value, nullptr, &status, &flags};
    e.Write(reinterpret_cast<QObject*>(gadget), QMetaObject::WriteProperty, e.WriteIndex, argv);
}

// Builds a variant of the type the code names for writeOnGadget; a code with no case gives an
// invalid variant.
QVariant ConvertField(const TField& f, int code) {
    switch (code) {
    case kBoolean:
        // Only the exact text "1" is true; "true" or "2" give false.
        return f.AsString() == QLatin1String("1");
    case kEnumeration:
        return StrToIntDef(f.AsString(), 0);
    case 1:
        return f.AsString();
    case 2:
        return f.Kind() == TFieldKind::Float ? f.AsFloat() : StrToFloatDef(f.AsString(), 0);
    case 3:
    case 9: {
        // Codes 3 and 9 share the date reading; 9 then narrows the result to a TDate.
        const TDateTime d = f.Kind() == TFieldKind::DateTime ? f.AsDateTime() : DateFromText(f.AsString());
        return code == 3 ? QVariant::fromValue(d) : QVariant::fromValue(TDate(d));
    }
    case 4:
        return IntegerOf(f);
    case 5:
    case 6: {
        qint64 v;
        if (IsSmallIntegerKind(f.Kind()))
            v = f.AsInteger();
        else if (f.Kind() == TFieldKind::LargeInt)
            v = f.AsLargeInt();
        else
            v = StrToInt64Def(f.AsString(), 0);
        if (code == 5)
            return v;
        // The absolute value, kept to its low 32 bits.
        const quint64 magnitude = v < 0 ? 0 - static_cast<quint64>(v) : static_cast<quint64>(v);
        // Example: -5 gives 5, and 0x100000003 gives 3, since only the low 32 bits remain.
        return static_cast<uint>(magnitude & 0xffffffffu);
    }
    case 8:
        // Extended is always read from text through a double parse, so it carries no more
        // precision than a double.
        return QVariant::fromValue(TExtended{static_cast<long double>(StrToFloatDef(f.AsString(), 0))});
    default:
        return QVariant();
    }
}

} // namespace

// Returns a function-local static that is filled only while it is empty; the keys are lower case,
// matching the toLower applied in FillFromRow.
QHash<QString, int>& TypeNameTable() {
    static QHash<QString, int> table;
    QMutexLocker l(&gTableLock);
    if (table.isEmpty()) {
        table.insert(QStringLiteral("system.string"), 1);
        table.insert(QStringLiteral("system.double"), 2);
        table.insert(QStringLiteral("system.tdatetime"), 3);
        table.insert(QStringLiteral("system.integer"), 4);
        table.insert(QStringLiteral("system.int64"), 5);
        table.insert(QStringLiteral("system.cardinal"), 6);
        table.insert(QStringLiteral("system.boolean"), 7);
        table.insert(QStringLiteral("system.extended"), 8);
        table.insert(QStringLiteral("system.tdate"), 9);
    }
    return table;
}

// Built-in Qt types are matched first, then the registered TDateTime, TDate and TExtended ids. Any
// other type falls back to its C++ type name, which maps only if the table holds that name in
// lower case.
QString QualifiedTypeName(const QMetaProperty& p) {
    const int t = p.metaType().id();
    switch (t) {
    case QMetaType::QString:
        return QStringLiteral("System.string");
    case QMetaType::Double:
        return QStringLiteral("System.Double");
    case QMetaType::Int:
        return QStringLiteral("System.Integer");
    case QMetaType::LongLong:
        return QStringLiteral("System.Int64");
    case QMetaType::UInt:
        return QStringLiteral("System.Cardinal");
    case QMetaType::Bool:
        return QStringLiteral("System.Boolean");
    default:
        break;
    }
    if (t == qMetaTypeId<TDateTime>())
        return QStringLiteral("System.TDateTime");
    if (t == qMetaTypeId<TDate>())
        return QStringLiteral("System.TDate");
    if (t == qMetaTypeId<TExtended>())
        return QStringLiteral("System.Extended");
    return QString::fromUtf8(p.typeName());
}

void FillFromRow(const QMetaObject* type, void* gadget, const TDataSet& ds, TRowPlan& plan) {
    // The plan is rebuilt when a different data set or a different field list arrives; comparing
    // the names, not just the pointer, also catches the same data set reopened with other columns.
    if (plan.DataSet != &ds || plan.FieldNames != ds.FieldNames()) {
        plan.DataSet = &ds;
        plan.FieldNames = ds.FieldNames();
        // Resetting every entry means a field with no matching property keeps Property -1 and is
        // skipped below.
        plan.Entries.assign(static_cast<size_t>(ds.FieldCount()), {});
        const QHash<QString, int>& table = TypeNameTable();
        for (int i = 0; i < ds.FieldCount(); ++i) {
            const QString name = ds.Fields(i).DisplayName();
            for (int p = 0; p < type->propertyCount(); ++p) {
                const QMetaProperty prop = type->property(p);
                if (QString::fromUtf8(prop.name()).compare(name, Qt::CaseInsensitive) != 0)
                    continue;
                TRowPlan::TEntry& e = plan.Entries[i];
                // Bool and enum properties are tagged before the name lookup, so an enum property
                // never reaches the table and is written from its integer text.
                if (prop.metaType().id() == QMetaType::Bool) {
                    e = {p, kBoolean, prop};
                } else if (prop.isEnumType()) {
                    e = {p, kEnumeration, prop};
                } else {
                    const auto it = table.constFind(QualifiedTypeName(prop).toLower());
                    if (it != table.constEnd())
                        e = {p, *it, prop};
                }
                // Texts, dates, integers and flags go in as they are: a list
                // writes every column of every row.
                const bool direct = e.Code == 1 || e.Code == 3 || e.Code == 4 || e.Code == kBoolean;
                // A direct writer needs a writable property and the static_metacall of its
                // enclosing meta-object; WriteIndex is relative to that meta-object, as the
                // metacall expects.
                if (e.Property >= 0 && direct && prop.isWritable() && prop.enclosingMetaObject()) {
                    e.Write = prop.enclosingMetaObject()->d.static_metacall;
                    e.WriteIndex = prop.relativePropertyIndex();
                }
                // Only the first property whose name matches is used.
                break;
            }
        }
    }
    for (int i = 0; i < ds.FieldCount(); ++i) {
        const TRowPlan::TEntry& e = plan.Entries[i];
        if (e.Property < 0)
            continue;
        const TField f = ds.Fields(i);
        // A null field leaves the property with whatever value the new object was created with.
        if (f.IsNull())
            continue;
        if (e.Write) {
            switch (e.Code) {
            case 1:
                WriteDirect(e, gadget, f.AsString());
                continue;
            case 3:
                WriteDirect(e, gadget, f.Kind() == TFieldKind::DateTime ? f.AsDateTime() : DateFromText(f.AsString()));
                continue;
            case 4:
                WriteDirect(e, gadget, IntegerOf(f));
                continue;
            case kBoolean:
                WriteDirect(e, gadget, f.AsString() == QLatin1String("1"));
                continue;
            default:
                break;
            }
        }
        // Entries without a direct writer, and codes with no direct case, go through a variant; a
        // rejected write throws with the property name, which MapRow then prefixes.
        if (!e.Meta.writeOnGadget(gadget, ConvertField(f, e.Code)))
            throw ETambException(QStringLiteral("属性[%1]赋值失败").arg(QString::fromUtf8(e.Meta.name())));
    }
}

QString MapRowErrorPrefix() { return QStringLiteral("TObjectRowMapper.MapRow Error:"); }

namespace {
// A null first field counts as no value, so every Scalar function returns its default for it.
bool HasScalar(const TDataSet* ds) { return ds && !ds->IsEmpty() && ds->FieldCount() > 0 && !ds->Fields(0).IsNull(); }
} // namespace

// The data set's cursor is left where it is; the first row is read.
QVariant ScalarVariant(const TDataSet* ds) {
    if (!HasScalar(ds))
        return QVariant();
    return ds->Fields(0).Value();
}

// The text is parsed rather than read with AsInteger, so a field whose text is "3.7" gives 0, not
// 3.
int ScalarInteger(const TDataSet* ds) { return HasScalar(ds) ? StrToIntDef(ds->Fields(0).AsString(), 0) : 0; }

qint64 ScalarInt64(const TDataSet* ds) {
    if (!HasScalar(ds))
        return 0;
    const TField f = ds->Fields(0);
    return f.Kind() == TFieldKind::LargeInt ? f.AsLargeInt() : StrToInt64Def(f.AsString(), 0);
}

QString ScalarText(const TDataSet* ds) { return HasScalar(ds) ? ds->Fields(0).AsString() : QString(); }

double ScalarFloat(const TDataSet* ds) { return HasScalar(ds) ? ds->Fields(0).AsFloat() : 0.0; }

bool ScalarBoolean(const TDataSet* ds) {
    if (!HasScalar(ds))
        return false;
    const QString t = ds->Fields(0).AsString().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("yes") || t == QLatin1String("y"))
        return true;
    // After the word checks, any text with an integer value above zero is true: "2" is true, while
    // "-1" and "false" are false.
    return StrToIntDef(t, 0) > 0;
}

} // namespace TambData
