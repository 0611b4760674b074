/*
 * Maps gadget-based entity classes to database tables and builds SQL and parameters from them. The
 * "Table", "Id:", "Column:" and "Key" class infos of each class are read once into a cached
 * TEntityMeta, and the SQL generators use it to produce INSERT and UPDATE text with :Property
 * placeholders. FillParameters then reads those properties from an entity. Criteria objects turn
 * restrictions into WHERE fragments with numbered :_cN placeholders. The assembler moves property
 * values between entities and JSON, coercing each value to the target property's type.
 */
#include "Tamb.Data.Entity.h"

#include <QHash>
#include <QJsonValue>
#include <QMetaEnum>
#include <QReadWriteLock>

#include <cmath>
#include <memory>
#include <unordered_map>

namespace {

// PropIndex indexes all of the QMetaObject's properties, inherited ones included; Name is the
// property and Column is the table column.
struct TColumnInfo {
    int PropIndex;
    QString Name;
    QString Column;
};

// What the attributes of one class say, worked out once per class.
struct TEntityMeta {
    // Empty when the class itself has no "Table" class info.
    QString Table;
    std::vector<TColumnInfo> Columns; // stored properties in declaration order
    // Index into Columns of the first property with an "Id:" info, or -1 when there is none.
    int IdColumn = -1;
    int KeyColumn = -1; // joins the Id in naming a row
    // Lowercased property name to Columns index; if two names differ only in case, the later one
    // replaces the earlier.
    QHash<QString, int> ByLowerName;
    // The select list with aliases, joined by commas.
    QString FieldNames;
};

QReadWriteLock gMetaLock;
// Built once per entity class and kept for the run.
std::unordered_map<const QMetaObject*, std::unique_ptr<TEntityMeta>> gMeta;

// Properties are scanned from index 0, so inherited ones can be mapped, but the table name comes
// only from the class's own infos. A property is mapped when an "Id:<name>" or "Column:<name>"
// info exists, and that info's value is the column. Example: Column:UserName=user_name gives
// "user_name AS UserName", while Column:Code=code gives plain "code" because the names match when
// case is ignored.
std::unique_ptr<TEntityMeta> BuildMeta(const QMetaObject* mo) {
    auto m = std::make_unique<TEntityMeta>();
    // Only the class's own attributes name its table.
    for (int i = mo->classInfoOffset(); i < mo->classInfoCount(); ++i) {
        if (qstrcmp(mo->classInfo(i).name(), "Table") == 0) {
            m->Table = QString::fromUtf8(mo->classInfo(i).value());
            break;
        }
    }
    QStringList select;
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        const QByteArray name = p.name();
        int ci = mo->indexOfClassInfo(("Id:" + name).constData());
        const bool isId = ci >= 0;
        if (ci < 0)
            ci = mo->indexOfClassInfo(("Column:" + name).constData());
        if (ci < 0)
            continue;
        TColumnInfo c{i, QString::fromUtf8(name), QString::fromUtf8(mo->classInfo(ci).value())};
        // Only the first Id property becomes IdColumn; any later one is kept as an ordinary
        // column.
        if (isId && m->IdColumn < 0)
            m->IdColumn = static_cast<int>(m->Columns.size());
        m->ByLowerName.insert(c.Name.toLower(), static_cast<int>(m->Columns.size()));
        select << (c.Column.compare(c.Name, Qt::CaseInsensitive) == 0 ? c.Column : c.Column + QStringLiteral(" AS ") + c.Name);
        m->Columns.push_back(std::move(c));
    }
    m->FieldNames = select.join(QLatin1Char(','));
    // Key names a property, matched case-insensitively; it is ignored when it is not mapped or is
    // the Id itself.
    const int key = mo->indexOfClassInfo("Key");
    if (key >= 0) {
        const auto it = m->ByLowerName.constFind(QString::fromUtf8(mo->classInfo(key).value()).toLower());
        if (it != m->ByLowerName.constEnd() && *it != m->IdColumn)
            m->KeyColumn = *it;
    }
    return m;
}

// Most calls find the entry under the shared read lock. The map is searched again under the write
// lock because another thread may have built the entry between the two locks. Entries are never
// removed, so the returned reference stays valid for the run.
const TEntityMeta& MetaOf(const QMetaObject* mo) {
    {
        QReadLocker l(&gMetaLock);
        if (auto it = gMeta.find(mo); it != gMeta.end())
            return *it->second;
    }
    QWriteLocker l(&gMetaLock);
    auto it = gMeta.find(mo);
    if (it == gMeta.end())
        it = gMeta.emplace(mo, BuildMeta(mo)).first;
    return *it->second;
}

// Returns a pointer into the cached meta, or nullptr for a property that has no column.
const TColumnInfo* FindColumn(const QMetaObject* mo, const QString& propertyName) {
    const TEntityMeta& m = MetaOf(mo);
    auto it = m.ByLowerName.constFind(propertyName.toLower());
    return it == m.ByLowerName.constEnd() ? nullptr : &m.Columns[*it];
}

// An exact name wins; otherwise the first property, in meta order, whose name matches when case is
// ignored. Returns -1 when nothing matches.
int FindPropertyIndex(const QMetaObject* mo, const QString& name) {
    const int exact = mo->indexOfProperty(name.toUtf8().constData());
    if (exact >= 0)
        return exact;
    for (int i = 0; i < mo->propertyCount(); ++i)
        if (QString::fromUtf8(mo->property(i).name()).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString ClassName(const QMetaObject* mo) { return QString::fromUtf8(mo->className()); }

} // namespace

// ---------------------------------------------------------------- TPersistent

QVariant TPersistent::GetPropertyValue(const QString& name) const {
    // An unknown name gives an invalid QVariant rather than an error.
    const QMetaObject* mo = MetaObject();
    const int i = FindPropertyIndex(mo, name);
    return i < 0 ? QVariant() : mo->property(i).readOnGadget(GadgetPointer());
}

bool TPersistent::SetPropertyValue(const QString& name, const QVariant& value) {
    const QMetaObject* mo = MetaObject();
    const int i = FindPropertyIndex(mo, name);
    return i >= 0 && mo->property(i).writeOnGadget(GadgetPointer(), value);
}

// ---------------------------------------------------------------- TPersisterUtils

QString TPersisterUtils::GetTableName(const QMetaObject* type) { return MetaOf(type).Table; }

QString TPersisterUtils::GetFieldName(const QMetaObject* type, const QString& propertyName) {
    const TColumnInfo* c = FindColumn(type, propertyName);
    return c ? c->Column : QString();
}

// Both forms list the columns in the same declaration order; AAlias only adds " AS Property" where
// the names differ.
QString TPersisterUtils::GetFieldNames(const QMetaObject* type, bool AAlias) {
    const TEntityMeta& m = MetaOf(type);
    if (AAlias)
        return m.FieldNames;
    QStringList cols;
    for (const TColumnInfo& c : m.Columns)
        cols << c.Column;
    return cols.join(QLatin1Char(','));
}

bool TPersisterUtils::GetIdProperty(const QMetaObject* type, TIdProperty& AIdProperty) {
    const TEntityMeta& m = MetaOf(type);
    if (m.IdColumn < 0) {
        AIdProperty = {};
        return false;
    }
    AIdProperty = {m.Columns[m.IdColumn].Name, m.Columns[m.IdColumn].Column};
    return true;
}

// Includes every mapped column, the Id too, with placeholders named after the properties. Example:
// Id->id and Name->user_name give "INSERT INTO t (id,user_name) VALUES(:Id,:Name)" and properties
// [Id, Name], ready for FillParameters.
QString TPersisterUtils::GenerateInsertSQL(const QString& table, const QMetaObject* type, QStringList& properties) {
    const TEntityMeta& m = MetaOf(type);
    properties.clear();
    QStringList cols, values;
    for (const TColumnInfo& c : m.Columns) {
        properties << c.Name;
        cols << c.Column;
        values << QLatin1Char(':') + c.Name;
    }
    return QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + cols.join(QLatin1Char(',')) +
           QStringLiteral(") VALUES(") + values.join(QLatin1Char(',')) + QLatin1Char(')');
}

QString TPersisterUtils::GenerateInsertSQL(const QString& table, const QMetaObject* type, THashMap& params,
                                           const TEntity& entity) {
    QStringList props;
    const QString sql = GenerateInsertSQL(table, type, props);
    FillParameters(props, entity, params);
    return sql;
}

// Id and Key are left out of SET and appended last to properties. Example: Id->id, Key Code->code
// and Name->user_name give "UPDATE t SET user_name=:Name WHERE id=:Id AND code=:Code" with
// properties [Name, Id, Code]. Throws when the class has no Id.
QString TPersisterUtils::GenerateUpdateSQL(const QString& table, const QMetaObject* type, QStringList& properties) {
    const TEntityMeta& m = MetaOf(type);
    if (m.IdColumn < 0)
        throw ETambException(QStringLiteral("实体类[") + ClassName(type) + QStringLiteral("]未定义ID属性"));
    properties.clear();
    QStringList sets;
    for (int i = 0; i < static_cast<int>(m.Columns.size()); ++i) {
        if (i == m.IdColumn || i == m.KeyColumn)
            continue;
        properties << m.Columns[i].Name;
        sets << m.Columns[i].Column + QStringLiteral("=:") + m.Columns[i].Name;
    }
    const TColumnInfo& id = m.Columns[m.IdColumn];
    properties << id.Name;
    QString where = id.Column + QStringLiteral("=:") + id.Name;
    if (m.KeyColumn >= 0) {
        const TColumnInfo& key = m.Columns[m.KeyColumn];
        properties << key.Name;
        where += QStringLiteral(" AND ") + key.Column + QStringLiteral("=:") + key.Name;
    }
    return QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + sets.join(QLatin1Char(',')) +
           QStringLiteral(" WHERE ") + where;
}

QString TPersisterUtils::GenerateUpdateSQL(const QString& table, const QMetaObject* type, THashMap& params,
                                           const TEntity& entity) {
    QStringList props;
    const QString sql = GenerateUpdateSQL(table, type, props);
    FillParameters(props, entity, params);
    return sql;
}

// Turns types the statement cannot bind as they are into ones it can: TDate becomes TDateTime,
// TExtended becomes double and enums become int.
QVariant TPersisterUtils::ParameterValue(const QMetaProperty& property, const void* gadget) {
    QVariant v = property.readOnGadget(gadget);
    const int t = v.typeId();
    if (t == qMetaTypeId<TDate>())
        return QVariant::fromValue(TDateTime(v.value<TDate>().Value()));
    if (t == qMetaTypeId<TExtended>())
        return static_cast<double>(v.value<TExtended>().Value);
    if (property.isEnumType())
        return v.toInt();
    return v;
}

namespace {

// A list write fills the same property list for every entity: the
// properties are looked up once per list, not once per row.
const std::vector<int>& PropertyIndexes(const QMetaObject* mo, const QStringList& properties) {
    // The cache is per thread and holds the last type and list; the returned reference changes on
    // the next call from this thread that uses a different type or list.
    thread_local const QMetaObject* lastType = nullptr;
    thread_local QStringList lastProperties;
    thread_local std::vector<int> lastIndexes;
    if (lastType != mo || lastProperties != properties) {
        lastIndexes.clear();
        for (const QString& name : properties)
            lastIndexes.push_back(FindPropertyIndex(mo, name));
        lastType = mo;
        lastProperties = properties;
    }
    return lastIndexes;
}

} // namespace

// A property that cannot be found is put into the map as a null QVariant under its own name.
void TPersisterUtils::FillParameters(const QStringList& properties, const TEntity& entity, THashMap& params) {
    const QMetaObject* mo = entity.MetaObject();
    const void* gadget = entity.GadgetPointer();
    const std::vector<int>& indexes = PropertyIndexes(mo, properties);
    for (int k = 0; k < properties.size(); ++k) {
        const int i = indexes[static_cast<size_t>(k)];
        params.Put(properties[k], i < 0 ? QVariant() : ParameterValue(mo->property(i), gadget));
    }
}

// Appends to values without clearing it, in the order of properties.
void TPersisterUtils::FillValues(const QStringList& properties, const TEntity& entity, QVariantList& values) {
    const QMetaObject* mo = entity.MetaObject();
    const void* gadget = entity.GadgetPointer();
    const std::vector<int>& indexes = PropertyIndexes(mo, properties);
    for (int k = 0; k < properties.size(); ++k) {
        const int i = indexes[static_cast<size_t>(k)];
        values.append(i < 0 ? QVariant() : ParameterValue(mo->property(i), gadget));
    }
}

// ---------------------------------------------------------------- criteria

namespace {

// The operator is placed as given between the column and the placeholder, so LIKE passes its own
// surrounding spaces.
class TCompare final : public ICriterion {
public:
    TCompare(QString column, QString op, QVariant value) : FColumn(std::move(column)), FOp(std::move(op)), FValue(std::move(value)) {}
    QString Build(const std::function<QString(const QVariant&)>& bind) const override {
        return FColumn + FOp + bind(FValue);
    }

private:
    QString FColumn, FOp;
    QVariant FValue;
};

// Binds nothing, so it takes no placeholder number.
class TNullTest final : public ICriterion {
public:
    TNullTest(QString column, bool isNull) : FColumn(std::move(column)), FIsNull(isNull) {}
    QString Build(const std::function<QString(const QVariant&)>&) const override {
        return FColumn + (FIsNull ? QStringLiteral(" IS NULL") : QStringLiteral(" IS NOT NULL"));
    }

private:
    QString FColumn;
    bool FIsNull;
};

// Binding a first, in its own statement, fixes the placeholder order, because the operands of the
// + chain may be evaluated in any order.
class TBetween final : public ICriterion {
public:
    TBetween(QString column, QVariant a, QVariant b) : FColumn(std::move(column)), FA(std::move(a)), FB(std::move(b)) {}
    QString Build(const std::function<QString(const QVariant&)>& bind) const override {
        const QString a = bind(FA);
        return FColumn + QStringLiteral(" BETWEEN ") + a + QStringLiteral(" AND ") + bind(FB);
    }

private:
    QString FColumn;
    QVariant FA, FB;
};

// "IN ()" is not valid SQL, so an empty list becomes a constant: IN matches nothing and NOT IN
// matches everything.
class TInList final : public ICriterion {
public:
    TInList(QString column, QVariantList values, bool negate)
        : FColumn(std::move(column)), FValues(std::move(values)), FNegate(negate) {}
    QString Build(const std::function<QString(const QVariant&)>& bind) const override {
        if (FValues.isEmpty())
            return FNegate ? QStringLiteral("1=1") : QStringLiteral("1=0");
        QStringList marks;
        for (const QVariant& v : FValues)
            marks << bind(v);
        return FColumn + (FNegate ? QStringLiteral(" NOT IN (") : QStringLiteral(" IN (")) + marks.join(QLatin1Char(',')) +
               QLatin1Char(')');
    }

private:
    QString FColumn;
    QVariantList FValues;
    bool FNegate;
};

} // namespace

ICriterionPtr TRestrictions::Eq(const QString& c, const QVariant& v) { return std::make_shared<TCompare>(c, QStringLiteral("="), v); }
ICriterionPtr TRestrictions::Ne(const QString& c, const QVariant& v) { return std::make_shared<TCompare>(c, QStringLiteral("<>"), v); }
ICriterionPtr TRestrictions::Lt(const QString& c, const QVariant& v) { return std::make_shared<TCompare>(c, QStringLiteral("<"), v); }
ICriterionPtr TRestrictions::Le(const QString& c, const QVariant& v) { return std::make_shared<TCompare>(c, QStringLiteral("<="), v); }
ICriterionPtr TRestrictions::Gt(const QString& c, const QVariant& v) { return std::make_shared<TCompare>(c, QStringLiteral(">"), v); }
ICriterionPtr TRestrictions::Ge(const QString& c, const QVariant& v) { return std::make_shared<TCompare>(c, QStringLiteral(">="), v); }
ICriterionPtr TRestrictions::Like(const QString& c, const QVariant& v) {
    return std::make_shared<TCompare>(c, QStringLiteral(" LIKE "), v);
}
ICriterionPtr TRestrictions::IsNull(const QString& c) { return std::make_shared<TNullTest>(c, true); }
ICriterionPtr TRestrictions::IsNotNull(const QString& c) { return std::make_shared<TNullTest>(c, false); }
ICriterionPtr TRestrictions::Between(const QString& c, const QVariant& a, const QVariant& b) {
    return std::make_shared<TBetween>(c, a, b);
}
ICriterionPtr TRestrictions::IIn(const QString& c, const QVariantList& values) {
    return std::make_shared<TInList>(c, values, false);
}
ICriterionPtr TRestrictions::NotIn(const QString& c, const QVariantList& values) {
    return std::make_shared<TInList>(c, values, true);
}

// Numbers carry on from the parameters already held. Example: after Eq gave :_c1, a Between adds
// :_c2 and :_c3. Values go into a local map first, so if Build throws, neither FParameters nor
// FConditions changes.
void TCriteria::Add(const ICriterionPtr& criterion) {
    // Placeholders are numbered per criteria object; the leading underscore
    // keeps them apart from property names in an UPDATE's map.
    THashMap added;
    int next = FParameters.Count();
    const QString condition = criterion->Build([&](const QVariant& v) {
        const QString name = QStringLiteral("_c%1").arg(++next);
        added.Put(name, v);
        return QLatin1Char(':') + name;
    });
    for (const QString& k : added.Keys())
        FParameters.Put(k, added.Get(k));
    FConditions << condition;
}

// Empty when nothing was added.
QString TCriteria::ToString() const { return FConditions.join(QStringLiteral(" AND ")); }

// ---------------------------------------------------------------- mappers

std::unique_ptr<THashMap> THashMapRowMapper::MapRow(const TDataSet& ds) {
    // Keys are the fields' display names, so a later field with the same name replaces an earlier
    // one.
    auto map = std::make_unique<THashMap>();
    for (int i = 0; i < ds.FieldCount(); ++i)
        map->Put(ds.Fields(i).DisplayName(), ds.Fields(i).Value());
    return map;
}

const QString& TRowMapperFactory::CreateErrorMessage() {
    static const QString msg =
        QStringLiteral("Create Row Mapper Error: The class must InheritsFrom one of (THashMap,TEntity,TPersistent)");
    return msg;
}

// ---------------------------------------------------------------- repository

std::shared_ptr<IPersisterProxy> Repository::GetPersisterProxy() { return TPersisterProxy::Default(); }

namespace {
// An UPDATE returns true only if it changed at least one row, e.g. false when no row has that Id
// and Key. An INSERT returns true once Execute returns. A class with no table throws before any
// SQL is built.
bool SaveWith(TPersister& persister, const TEntity& entity, bool exists) {
    const QMetaObject* mo = entity.MetaObject();
    const QString table = TPersisterUtils::GetTableName(mo);
    if (table.isEmpty())
        throw ETambException(QStringLiteral("实体类:[") + ClassName(mo) + QStringLiteral("]未映射到任何数据表"));
    THashMap params;
    if (exists)
        return persister.Execute(TPersisterUtils::GenerateUpdateSQL(table, mo, params, entity), params) > 0;
    persister.Execute(TPersisterUtils::GenerateInsertSQL(table, mo, params, entity), params);
    return true;
}
} // namespace

// Goes through the shared proxy, which follows TDatabase::Default unless a database is set on it.
bool Repository::SaveEntity(const TEntity& entity, bool exists) {
    return SaveWith(GetPersisterProxy()->CurrentPersister(), entity, exists);
}

bool TAncestorService::SaveEntity(const TEntity& entity, bool exists) const {
    return SaveWith(GetPersister(), entity, exists);
}

// Always an UPDATE, so it returns false when no row matches.
bool TAncestorService::UpdateEntity(const TEntity& entity) const { return SaveWith(GetPersister(), entity, true); }

// ---------------------------------------------------------------- assembler

namespace {

// Invalid values become JSON null; date types become their text form, TExtended and floats become
// numbers, enums their int, and every other type its string.
QJsonValue ToJson(const QMetaProperty& p, const QVariant& v) {
    const int t = v.typeId();
    if (!v.isValid())
        return QJsonValue();
    if (t == qMetaTypeId<TDateTime>())
        return v.value<TDateTime>().ToString();
    if (t == qMetaTypeId<TDate>())
        return v.value<TDate>().ToString();
    if (t == qMetaTypeId<TExtended>())
        return static_cast<double>(v.value<TExtended>().Value);
    if (p.isEnumType())
        return v.toInt();
    switch (t) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    default:
        return v.toString();
    }
}

// Tries the first 19 characters as a date-time text first; otherwise a numeric text such as
// "45000.5" becomes TDateTime(45000.5). Anything else gives a default TDateTime.
TDateTime DateFromText(const QString& text) {
    TDateTime d;
    if (TDateTime::TryParse(text.left(19), d))
        return d;
    bool ok = false;
    const double serial = text.trimmed().toDouble(&ok);
    return ok ? TDateTime(serial) : TDateTime();
}

// A value for a property of type `type` from any variant.
QVariant Coerce(const QMetaProperty& p, const QVariant& v) {
    // Both date property types are built through a TDateTime from the source, whatever its type,
    // and a TDate property then gets that value cut to a TDate.
    const int type = p.metaType().id();
    if (type == qMetaTypeId<TDateTime>() || type == qMetaTypeId<TDate>()) {
        TDateTime d;
        if (v.typeId() == qMetaTypeId<TDateTime>())
            d = v.value<TDateTime>();
        else if (v.typeId() == qMetaTypeId<TDate>())
            d = v.value<TDate>();
        else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
            d = TDateTime(v.toDouble());
        else
            d = DateFromText(v.toString());
        return type == qMetaTypeId<TDate>() ? QVariant::fromValue(TDate(d)) : QVariant::fromValue(d);
    }
    if (type == qMetaTypeId<TExtended>())
        return QVariant::fromValue(TExtended{static_cast<long double>(v.toString().toDouble())});
    if (p.isEnumType())
        return v.toInt();
    switch (type) {
    // Only "1", "true", "y" and "yes", ignoring case and surrounding spaces, count as true; "on"
    // or "2" give false.
    case QMetaType::Bool: {
        if (v.typeId() == QMetaType::Bool)
            return v;
        const QString t = v.toString().trimmed().toLower();
        return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("y") || t == QLatin1String("yes");
    }
    case QMetaType::QString:
        // Whole doubles below 1e15 lose the decimal point: 42.0 gives "42", while 0.1 gives "0.1"
        // and 1e20 gives "1e+20".
        if (v.typeId() == QMetaType::Double) {
            const double d = v.toDouble();
            return d == std::trunc(d) && std::fabs(d) < 1e15 ? QString::number(static_cast<qint64>(d))
                                                             : QString::number(d, 'g', 15);
        }
        if (v.typeId() == qMetaTypeId<TDateTime>())
            return v.value<TDateTime>().ToString();
        return v.toString();
    case QMetaType::Int:
        // Strings are trimmed first, so " 12 " gives 12; text that does not parse gives 0.
        return v.typeId() == QMetaType::QString ? v.toString().trimmed().toInt() : v.toInt();
    case QMetaType::UInt:
        return v.toUInt();
    case QMetaType::LongLong:
        return v.typeId() == QMetaType::QString ? v.toString().trimmed().toLongLong() : v.toLongLong();
    case QMetaType::Double:
        return v.typeId() == QMetaType::QString ? v.toString().trimmed().toDouble() : v.toDouble();
    // If conversion fails, the invalid result makes the caller leave the property unchanged.
    default: {
        QVariant c = v;
        return c.convert(p.metaType()) ? c : QVariant();
    }
    }
}

} // namespace

// AExclude is a comma list matched without regard to case. Every property is written, mapped or
// not, under a key with its first letter lowered: UserName becomes userName.
void TAssembler::FillJSONObjectByEntity(QJsonObject& json, const TPersistent& entity, const QString& AExclude) {
    QStringList excluded;
    for (const QString& e : AExclude.split(QLatin1Char(','), Qt::SkipEmptyParts))
        excluded << e.trimmed().toLower();
    const QMetaObject* mo = entity.MetaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        QString name = QString::fromUtf8(p.name());
        if (excluded.contains(name.toLower()))
            continue;
        name[0] = name[0].toLower();
        json.insert(name, ToJson(p, p.readOnGadget(entity.GadgetPointer())));
    }
}

// Null, object and array values are skipped and leave the property as it was. Keys match
// properties case-insensitively, so "userName" reaches UserName; unknown keys are ignored.
void TAssembler::FillEntityByJSONObject(TPersistent& entity, const QJsonObject& json) {
    const QMetaObject* mo = entity.MetaObject();
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (it.value().isNull() || it.value().isUndefined() || it.value().isObject() || it.value().isArray())
            continue;
        const int i = FindPropertyIndex(mo, it.key());
        if (i < 0)
            continue;
        const QMetaProperty p = mo->property(i);
        const QVariant v = Coerce(p, it.value().toVariant());
        if (v.isValid())
            p.writeOnGadget(entity.GadgetPointer(), v);
    }
}

// Matches by property name, ignoring case, and converts each value to the target property's type;
// source properties the target lacks are skipped.
void TAssembler::CopyProperties(const TPersistent& source, TPersistent& target) {
    const QMetaObject* from = source.MetaObject();
    const QMetaObject* to = target.MetaObject();
    for (int i = 0; i < from->propertyCount(); ++i) {
        const QMetaProperty sp = from->property(i);
        const int j = FindPropertyIndex(to, QString::fromUtf8(sp.name()));
        if (j < 0)
            continue;
        const QMetaProperty tp = to->property(j);
        const QVariant v = Coerce(tp, sp.readOnGadget(source.GadgetPointer()));
        if (v.isValid())
            tp.writeOnGadget(target.GadgetPointer(), v);
    }
}
