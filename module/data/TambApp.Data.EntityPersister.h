/*
 * Builds and runs SQL for one entity class from property names that are mapped to columns through
 * the class's meta object. TAbstractEntityPersister holds the state both builders share: a
 * criteria object that collects restrictions and their bound parameters, the entity type and its
 * table name. TEntityFetcher adds ordering, DISTINCT and a row limit, then reads rows, counts,
 * single columns or pages and maps rows to entities. TEntityExecutor runs inserts and updates for
 * whole entities, and UPDATE or DELETE statements limited by the collected restrictions. Both are
 * created only through Create as shared objects, so each chained call can return the same
 * instance.
 */
#pragma once
// The entity fetcher (a fluent query builder over one entity class) and
// the entity executor (writes and condition-driven UPDATE / DELETE). Callers
// name properties, never columns; every value is bound as a parameter.
//
//   auto rows = TObjectListEx<TNotice>();
//   TEntityFetcher<TNotice>::Create(Repository::GetPersisterProxy())
//       ->Eq("djxh", djxh)->Asc("Ydbz")->Desc("fbrq")->Limit(10)->List(rows);
#include "TambApp.Data.RowMapper.h"

#include <initializer_list>
#include <memory>

// Shared base of the fetcher and executor; restrictions added here build up in FCriteria and shape
// the WHERE clause of every later statement on the same object.
template <class T>
class TAbstractEntityPersister {
public:
    virtual ~TAbstractEntityPersister() = default;

protected:
    // The table name is resolved once here from the given type, which defaults to T's static meta
    // object but may be a run-time subclass's.
    explicit TAbstractEntityPersister(std::shared_ptr<IPersisterProxy> proxy, const QMetaObject* type = &T::staticMetaObject)
        : FPersisterProxy(std::move(proxy)), FCriteria(std::make_unique<TCriteria>()), FEntityType(type),
          FTableName(TPersisterUtils::GetTableName(type)) {}

    QString TypeName() const { return QString::fromUtf8(FEntityType->className()); }

    // Maps a property to its column through the type's meta data and throws ETambException naming
    // Type.property when no column is defined, so callers never get an empty column name.
    QString ColumnOf(const QString& propertyName) const {
        const QString column = TPersisterUtils::GetFieldName(FEntityType, propertyName);
        if (column.isEmpty())
            throw ETambException(QStringLiteral("找不到属性[") + TypeName() + QLatin1Char('.') + propertyName +
                                 QStringLiteral("]对应的数据库字段,请检查属性定义中是否具有名为Column或者Id的自定义属性"));
        return column;
    }

    // The column is mapped before anything is added, so a failed call leaves
    // the criteria as they were.
    void AddEq(const QString& p, const QVariant& v) { FCriteria->Add(TRestrictions::Eq(ColumnOf(p), v)); }
    void AddLe(const QString& p, const QVariant& v) { FCriteria->Add(TRestrictions::Le(ColumnOf(p), v)); }
    void AddGe(const QString& p, const QVariant& v) { FCriteria->Add(TRestrictions::Ge(ColumnOf(p), v)); }
    void AddLt(const QString& p, const QVariant& v) { FCriteria->Add(TRestrictions::Lt(ColumnOf(p), v)); }
    void AddGt(const QString& p, const QVariant& v) { FCriteria->Add(TRestrictions::Gt(ColumnOf(p), v)); }
    void AddIsNull(const QString& p) { FCriteria->Add(TRestrictions::IsNull(ColumnOf(p))); }
    void AddIsNotNull(const QString& p) { FCriteria->Add(TRestrictions::IsNotNull(ColumnOf(p))); }
    void AddLike(const QString& p, const QVariant& v) { FCriteria->Add(TRestrictions::Like(ColumnOf(p), v)); }
    void AddNe(const QString& p, const QVariant& v) { FCriteria->Add(TRestrictions::Ne(ColumnOf(p), v)); }
    void AddBetween(const QString& p, const QVariant& a, const QVariant& b) {
        FCriteria->Add(TRestrictions::Between(ColumnOf(p), a, b));
    }
    // Mapping the column first keeps the criteria unchanged when it throws; negate picks NotIn,
    // otherwise IIn.
    void AddIn(const QString& p, const QVariantList& values, bool negate) {
        const QString column = ColumnOf(p);
        FCriteria->Add(negate ? TRestrictions::NotIn(column, values) : TRestrictions::IIn(column, values));
    }
    // Wraps each string in a QVariant, keeping order, so string lists can use the same IN path as
    // variant lists.
    static QVariantList ToVariantArray(const QStringList& values) {
        QVariantList out;
        out.reserve(values.size());
        for (const QString& s : values)
            out << s;
        return out;
    }

    // With no restrictions this is empty and the statement has no WHERE clause, so it applies to
    // every row of the table.
    QString WhereText() const {
        const QString c = FCriteria->ToString();
        return c.isEmpty() ? QString() : QStringLiteral(" WHERE ") + c;
    }

    // Looked up from the proxy on each call instead of being cached, so each statement uses
    // whatever persister the proxy currently holds.
    TPersister& Persister() const { return FPersisterProxy->CurrentPersister(); }

    std::shared_ptr<IPersisterProxy> FPersisterProxy;
    // Owned by this object; parameters gathered here are passed with every statement built from
    // WhereText.
    std::unique_ptr<TCriteria> FCriteria;
    // Used for column lookup, the field list and the ID property; the executor's WriteAll uses T's
    // static meta object instead.
    const QMetaObject* FEntityType;
    QString FTableName;
};

// Restriction and ordering methods return the same fetcher so calls can be chained before one of
// the reading methods runs the query.
template <class T>
class IEntityFetcher {
public:
    using Ptr = std::shared_ptr<IEntityFetcher<T>>;
    virtual ~IEntityFetcher() = default;
    virtual bool List(TObjectListEx<T>& Rows) = 0;
    // The first matching row; the caller owns it.
    virtual std::unique_ptr<T> GetOne() = 0;
    virtual int GetCount() = 0;
    virtual std::unique_ptr<T> GetById(const QVariant& Id) = 0;
    // The property's values joined by ",".
    virtual QString GetProperty(const QString& PropertyName) = 0;
    virtual bool GetProperty(const QString& PropertyName, QStringList& strings) = 0;
    virtual bool GetProperty(const QString& PropertyName, QVariantList& List) = 0;
    // Fills Rows with one page; returns the number of all matching rows.
    virtual int GetPage(int PageNow, int PageSize, TObjectListEx<T>& Rows) = 0;
    virtual Ptr Asc(const QString& PropertyName) = 0;
    virtual Ptr Desc(const QString& PropertyName) = 0;
    virtual Ptr Limit(int LimitRecords) = 0;
    virtual Ptr Distinct() = 0;
    virtual Ptr Eq(const QString& PropertyName, const QVariant& Value) = 0;
    virtual Ptr Le(const QString& PropertyName, const QVariant& Value) = 0;
    virtual Ptr Ge(const QString& PropertyName, const QVariant& Value) = 0;
    virtual Ptr Lt(const QString& PropertyName, const QVariant& Value) = 0;
    virtual Ptr Gt(const QString& PropertyName, const QVariant& Value) = 0;
    virtual Ptr IsNull(const QString& PropertyName) = 0;
    virtual Ptr IsNotNull(const QString& PropertyName) = 0;
    virtual Ptr Like(const QString& PropertyName, const QVariant& Value) = 0;
    virtual Ptr Ne(const QString& PropertyName, const QVariant& Value) = 0;
    virtual Ptr Between(const QString& PropertyName, const QVariant& Value1, const QVariant& Value2) = 0;
    // Variant array / list of variants, open array of constants, string list.
    virtual Ptr IsIn(const QString& PropertyName, const QVariantList& Values) = 0;
    virtual Ptr IsIn(const QString& PropertyName, std::initializer_list<QVariant> Values) = 0;
    virtual Ptr IsIn(const QString& PropertyName, const QStringList& Values) = 0;
    virtual Ptr NotIn(const QString& PropertyName, const QVariantList& Values) = 0;
    virtual Ptr NotIn(const QString& PropertyName, std::initializer_list<QVariant> Values) = 0;

    // The statement texts the fetcher runs (for diagnostics and tests).
    virtual QString SelectText(const QString& PropertyName = QString()) const = 0;
    virtual QString CountText() const = 0;
};

// Restrictions, orders, the limit and DISTINCT build up on the instance and are never reset, so
// each read uses everything set so far, including what earlier reads added.
template <class T>
class TEntityFetcher final : public TAbstractEntityPersister<T>,
                             public IEntityFetcher<T>,
                             public std::enable_shared_from_this<TEntityFetcher<T>> {
    using Base = TAbstractEntityPersister<T>;
    using Ptr = typename IEntityFetcher<T>::Ptr;
    // A private tag only this class can name, so the public constructor is reachable only through
    // Create, which keeps every instance inside a shared_ptr as Self needs.
    struct TKey {};

public:
    TEntityFetcher(TKey, std::shared_ptr<IPersisterProxy> proxy, const QMetaObject* type) : Base(std::move(proxy), type) {}

    static Ptr Create(std::shared_ptr<IPersisterProxy> PersisterProxy) {
        return std::make_shared<TEntityFetcher<T>>(TKey{}, std::move(PersisterProxy), &T::staticMetaObject);
    }
    // The entity type is the run-time class of the given entity.
    static Ptr Create(const TEntity& Entity, std::shared_ptr<IPersisterProxy> PersisterProxy) {
        return std::make_shared<TEntityFetcher<T>>(TKey{}, std::move(PersisterProxy), Entity.MetaObject());
    }

    // Example: Eq("djxh", x)->Asc("Ydbz")->Desc("fbrq") gives "SELECT <fields> FROM <table> WHERE
    // <restriction> ORDER BY <c1> ASC,<c2> DESC"; with a property name only that one column is
    // selected.
    QString SelectText(const QString& PropertyName = QString()) const override {
        QString orders = FOrders.trimmed();
        if (!orders.isEmpty())
            orders = QStringLiteral(" ORDER BY ") + orders;
        QString text = QStringLiteral("SELECT ");
        if (FDistinct)
            text += QStringLiteral(" DISTINCT ");
        if (!PropertyName.isEmpty())
            text += this->ColumnOf(PropertyName);
        else
            text += TPersisterUtils::GetFieldNames(this->FEntityType, true);
        return text + QStringLiteral(" FROM ") + this->FTableName + this->WhereText() + QLatin1Char(' ') + orders;
    }

    // Counts matching rows without DISTINCT or ORDER BY, so after Distinct it counts rows, not
    // distinct values; GetPage's count wraps the full select and so honours DISTINCT.
    QString CountText() const override {
        return QStringLiteral("SELECT COUNT(1) FROM ") + this->FTableName + this->WhereText();
    }

    // Appends to Rows without clearing them and returns true; FLimits is passed to Query as is.
    bool List(TObjectListEx<T>& Rows) override {
        auto ds = this->Persister().Query(SelectText(), this->FCriteria->GetParameters(), FLimits);
        MapAll(*ds, Rows);
        return true;
    }

    std::unique_ptr<T> GetOne() override {
        // Always asks for one row regardless of Limit, and returns nullptr when nothing matches.
        auto ds = this->Persister().Query(SelectText(), this->FCriteria->GetParameters(), 1);
        TObjectListEx<T> rows;
        MapAll(*ds, rows);
        return rows.IsEmpty() ? nullptr : rows.Extract(0);
    }

    int GetCount() override {
        auto ds = this->Persister().Query(CountText(), this->FCriteria->GetParameters(), 1);
        return ScalarValue<int>(ds.get());
    }

    // Throws when the type has no ID property. The Eq restriction it adds stays in the criteria,
    // so later reads on this fetcher are also filtered by this ID.
    std::unique_ptr<T> GetById(const QVariant& Id) override {
        TIdProperty id;
        TPersisterUtils::GetIdProperty(this->FEntityType, id);
        if (id.Name.isEmpty())
            throw ETambException(QStringLiteral("实体类[") + this->TypeName() + QStringLiteral("]未定义ID属性"));
        Eq(id.Name, Id);
        return GetOne();
    }

    // Example: column values "a", "b" and "c" give "a,b,c"; no matching rows give an empty string.
    QString GetProperty(const QString& PropertyName) override {
        QStringList values;
        GetProperty(PropertyName, values);
        return values.join(QLatin1Char(','));
    }

    bool GetProperty(const QString& PropertyName, QStringList& strings) override {
        // The persister fills strings from the single-column select; the result is always true.
        this->Persister().GetColumn(strings, SelectText(PropertyName), this->FCriteria->GetParameters(), FLimits);
        return true;
    }

    bool GetProperty(const QString& PropertyName, QVariantList& List) override {
        auto ds = this->Persister().Query(SelectText(PropertyName), this->FCriteria->GetParameters(), FLimits);
        // Reads only the first field and appends an invalid QVariant for each SQL NULL, so List
        // keeps one entry per row, in row order.
        for (ds->First(); !ds->Eof(); ds->Next())
            List << (ds->Fields(0).IsNull() ? QVariant() : ds->Fields(0).Value());
        return true;
    }

    // Runs the count first and fetches the page only when it is positive, so an empty result costs
    // one query and leaves Rows untouched; the Limit setting is not used here.
    int GetPage(int PageNow, int PageSize, TObjectListEx<T>& Rows) override {
        const QString sql = SelectText();
        auto count = this->Persister().Query(QStringLiteral("SELECT COUNT(1) FROM (") + sql + QLatin1Char(')'),
                                             this->FCriteria->GetParameters(), 1);
        const int total = ScalarValue<int>(count.get());
        if (total > 0) {
            // The paging itself is done by the persister from the page number, page size and the
            // plain select text.
            auto ds = this->Persister().QueryPage(PageNow, PageSize, this->FCriteria->GetParameters(), sql);
            MapAll(*ds, Rows);
        }
        return total;
    }

    Ptr Asc(const QString& p) override { return Order(p, QStringLiteral("ASC")); }
    Ptr Desc(const QString& p) override { return Order(p, QStringLiteral("DESC")); }
    // Only stored; it takes effect in List and in the column reads.
    Ptr Limit(int LimitRecords) override {
        FLimits = LimitRecords;
        return Self();
    }
    Ptr Distinct() override {
        FDistinct = true;
        return Self();
    }
    // The comma operator runs AddEq first, so a property without a column throws before Self is
    // reached; the same holds for each restriction below.
    Ptr Eq(const QString& p, const QVariant& v) override { return this->AddEq(p, v), Self(); }
    Ptr Le(const QString& p, const QVariant& v) override { return this->AddLe(p, v), Self(); }
    Ptr Ge(const QString& p, const QVariant& v) override { return this->AddGe(p, v), Self(); }
    Ptr Lt(const QString& p, const QVariant& v) override { return this->AddLt(p, v), Self(); }
    Ptr Gt(const QString& p, const QVariant& v) override { return this->AddGt(p, v), Self(); }
    Ptr IsNull(const QString& p) override { return this->AddIsNull(p), Self(); }
    Ptr IsNotNull(const QString& p) override { return this->AddIsNotNull(p), Self(); }
    Ptr Like(const QString& p, const QVariant& v) override { return this->AddLike(p, v), Self(); }
    Ptr Ne(const QString& p, const QVariant& v) override { return this->AddNe(p, v), Self(); }
    Ptr Between(const QString& p, const QVariant& a, const QVariant& b) override { return this->AddBetween(p, a, b), Self(); }
    Ptr IsIn(const QString& p, const QVariantList& v) override { return this->AddIn(p, v, false), Self(); }
    Ptr IsIn(const QString& p, std::initializer_list<QVariant> v) override { return this->AddIn(p, QVariantList(v), false), Self(); }
    Ptr IsIn(const QString& p, const QStringList& v) override { return this->AddIn(p, Base::ToVariantArray(v), false), Self(); }
    Ptr NotIn(const QString& p, const QVariantList& v) override { return this->AddIn(p, v, true), Self(); }
    Ptr NotIn(const QString& p, std::initializer_list<QVariant> v) override { return this->AddIn(p, QVariantList(v), true), Self(); }

private:
    // Works only because Create placed this object in a shared_ptr.
    Ptr Self() { return this->shared_from_this(); }

    // Each call appends, so call order sets sort priority; the column is mapped before FOrders
    // changes, so a bad property leaves the ordering as it was.
    Ptr Order(const QString& p, const QString& direction) {
        const QString column = this->ColumnOf(p);
        if (!FOrders.isEmpty())
            FOrders += QLatin1Char(',');
        FOrders += column + QLatin1Char(' ') + direction;
        return Self();
    }

    // Gets a fresh mapper per call and appends one mapped entity per row, from the first row on,
    // in data set order.
    static void MapAll(TDataSet& ds, TObjectListEx<T>& Rows) {
        auto mapper = TRowMapperFactory::Create<T>();
        for (ds.First(); !ds.Eof(); ds.Next())
            Rows.Add(mapper->MapRow(ds));
    }

    QString FOrders;
    // Stays -1 until Limit is called and is passed unchanged to the persister.
    int FLimits = -1;
    bool FDistinct = false;
};

// Restrictions chain as in the fetcher and feed only BatchUpdate and BatchRemove; the entity
// writes ignore them.
template <class T>
class IEntityExecutor {
public:
    using Ptr = std::shared_ptr<IEntityExecutor<T>>;
    virtual ~IEntityExecutor() = default;
    virtual Ptr Eq(const QString& PropertyName, const QVariant& Value) = 0;
    virtual Ptr Le(const QString& PropertyName, const QVariant& Value) = 0;
    virtual Ptr Ge(const QString& PropertyName, const QVariant& Value) = 0;
    virtual Ptr Lt(const QString& PropertyName, const QVariant& Value) = 0;
    virtual Ptr Gt(const QString& PropertyName, const QVariant& Value) = 0;
    virtual Ptr IsNull(const QString& PropertyName) = 0;
    virtual Ptr IsNotNull(const QString& PropertyName) = 0;
    virtual Ptr Like(const QString& PropertyName, const QVariant& Value) = 0;
    virtual Ptr Ne(const QString& PropertyName, const QVariant& Value) = 0;
    virtual Ptr Between(const QString& PropertyName, const QVariant& Value1, const QVariant& Value2) = 0;
    virtual Ptr IsIn(const QString& PropertyName, const QStringList& Values) = 0;
    virtual Ptr IsIn(const QString& PropertyName, const QVariantList& Values) = 0;
    virtual Ptr IsIn(const QString& PropertyName, std::initializer_list<QVariant> Values) = 0;
    virtual Ptr NotIn(const QString& PropertyName, const QVariantList& Values) = 0;
    virtual Ptr NotIn(const QString& PropertyName, std::initializer_list<QVariant> Values) = 0;
    virtual bool SaveEntity(const T& Entity) = 0;
    // One statement per entity in the list's order, inside the caller's
    // transaction or, when there is none, one of the call's own.
    virtual bool SaveEntities(const TObjectListEx<T>& Entities) = 0;
    virtual bool SaveEntities(const QList<T*>& Entities) = 0;
    virtual bool UpdateEntity(const T& Entity) = 0;
    virtual bool UpdateEntities(const TObjectListEx<T>& Entities) = 0;
    virtual bool UpdateEntities(const QList<T*>& Entities) = 0;
    // Sets each property of the map to its value in every matching row.
    virtual int BatchUpdate(THashMap& PropertyAndValues) = 0;
    // Deletes the matching rows (every row without restrictions).
    virtual int BatchRemove() = 0;
};

// The entity writes build their statements from the entity's mapping; BatchUpdate and BatchRemove
// use the collected restrictions as their WHERE clause.
template <class T>
class TEntityExecutor final : public TAbstractEntityPersister<T>,
                              public IEntityExecutor<T>,
                              public std::enable_shared_from_this<TEntityExecutor<T>> {
    using Base = TAbstractEntityPersister<T>;
    using Ptr = typename IEntityExecutor<T>::Ptr;
    struct TKey {};

public:
    TEntityExecutor(TKey, std::shared_ptr<IPersisterProxy> proxy, const QMetaObject* type) : Base(std::move(proxy), type) {}

    static Ptr Create(std::shared_ptr<IPersisterProxy> PersisterProxy) {
        return std::make_shared<TEntityExecutor<T>>(TKey{}, std::move(PersisterProxy), &T::staticMetaObject);
    }
    static Ptr Create(const TEntity& Entity, std::shared_ptr<IPersisterProxy> PersisterProxy) {
        return std::make_shared<TEntityExecutor<T>>(TKey{}, std::move(PersisterProxy), Entity.MetaObject());
    }

    Ptr Eq(const QString& p, const QVariant& v) override { return this->AddEq(p, v), Self(); }
    Ptr Le(const QString& p, const QVariant& v) override { return this->AddLe(p, v), Self(); }
    Ptr Ge(const QString& p, const QVariant& v) override { return this->AddGe(p, v), Self(); }
    Ptr Lt(const QString& p, const QVariant& v) override { return this->AddLt(p, v), Self(); }
    Ptr Gt(const QString& p, const QVariant& v) override { return this->AddGt(p, v), Self(); }
    Ptr IsNull(const QString& p) override { return this->AddIsNull(p), Self(); }
    Ptr IsNotNull(const QString& p) override { return this->AddIsNotNull(p), Self(); }
    Ptr Like(const QString& p, const QVariant& v) override { return this->AddLike(p, v), Self(); }
    Ptr Ne(const QString& p, const QVariant& v) override { return this->AddNe(p, v), Self(); }
    Ptr Between(const QString& p, const QVariant& a, const QVariant& b) override { return this->AddBetween(p, a, b), Self(); }
    Ptr IsIn(const QString& p, const QStringList& v) override { return this->AddIn(p, Base::ToVariantArray(v), false), Self(); }
    Ptr IsIn(const QString& p, const QVariantList& v) override { return this->AddIn(p, v, false), Self(); }
    Ptr IsIn(const QString& p, std::initializer_list<QVariant> v) override { return this->AddIn(p, QVariantList(v), false), Self(); }
    Ptr NotIn(const QString& p, const QVariantList& v) override { return this->AddIn(p, v, true), Self(); }
    Ptr NotIn(const QString& p, std::initializer_list<QVariant> v) override { return this->AddIn(p, QVariantList(v), true), Self(); }

    // The insert text and its parameters come from the entity's current values; the result is true
    // whatever Execute returns.
    bool SaveEntity(const T& Entity) override {
        THashMap params;
        const QString sql = TPersisterUtils::GenerateInsertSQL(this->FTableName, this->FEntityType, params, Entity);
        this->Persister().Execute(sql, params);
        return true;
    }

    // True only when Execute reports at least one affected row, so an entity with no matching row
    // gives false.
    bool UpdateEntity(const T& Entity) override {
        THashMap params;
        const QString sql = TPersisterUtils::GenerateUpdateSQL(this->FTableName, this->FEntityType, params, Entity);
        return this->Persister().Execute(sql, params) > 0;
    }

    // All four list writes share WriteAll; the flag picks update or insert text.
    bool SaveEntities(const TObjectListEx<T>& Entities) override { return WriteAll(Entities, false); }
    bool SaveEntities(const QList<T*>& Entities) override { return WriteAll(Entities, false); }
    bool UpdateEntities(const TObjectListEx<T>& Entities) override { return WriteAll(Entities, true); }
    bool UpdateEntities(const QList<T*>& Entities) override { return WriteAll(Entities, true); }

    // Example: keys {"Ydbz"} give "UPDATE <table> SET <col>=:Ydbz WHERE ..."; each value is bound
    // under its property name.
    int BatchUpdate(THashMap& PropertyAndValues) override {
        QStringList items;
        for (const QString& key : PropertyAndValues.Keys())
            items << this->ColumnOf(key) + QStringLiteral("=:") + key;
        const QString sql = QStringLiteral("UPDATE ") + this->FTableName + QStringLiteral(" SET ") +
                            items.join(QLatin1Char(',')) + QLatin1Char(' ') + this->WhereText();
        // The restriction parameters are copied into the caller's map, which this call therefore
        // changes, so one map binds both the SET and WHERE placeholders.
        const THashMap& criteria = this->FCriteria->GetParameters();
        for (const QString& key : criteria.Keys())
            PropertyAndValues.Put(key, criteria.Get(key));
        return this->Persister().Execute(sql, PropertyAndValues);
    }

    // Returns what Execute returns for the DELETE; with no restrictions the statement has no WHERE
    // clause.
    int BatchRemove() override {
        return this->Persister().Execute(QStringLiteral("DELETE FROM ") + this->FTableName + this->WhereText(),
                                         this->FCriteria->GetParameters());
    }

private:
    Ptr Self() { return this->shared_from_this(); }

    // Builds one statement text with its property list once, then lets the persister run it per
    // row, filling values for row r from the r-th entity.
    template <class TList>
    bool WriteAll(const TList& Entities, bool update) {
        // The table comes from T's static meta object, not FEntityType, and an unmapped T throws
        // before any transaction starts.
        const QString table = TPersisterUtils::GetTableName(&T::staticMetaObject);
        if (table.isEmpty())
            throw ETambException(QStringLiteral("实体类:[") + QString::fromUtf8(T::staticMetaObject.className()) +
                                 QStringLiteral("]未映射到任何数据表"));
        QStringList props;
        const QString sql = update ? TPersisterUtils::GenerateUpdateSQL(table, &T::staticMetaObject, props)
                                   : TPersisterUtils::GenerateInsertSQL(table, &T::staticMetaObject, props);
        TPersister& persister = this->Persister();
        // A transaction is started and committed here only when none is open, so inside a caller's
        // transaction the commit or rollback stays with the caller.
        const bool owned = !persister.InTransaction();
        if (owned)
            persister.StartTransaction();
        try {
            // The pointers are copied into a vector so the callback can index them by row number
            // for either list type.
            std::vector<const T*> rows;
            for (const T* entity : Entities)
                rows.push_back(entity);
            persister.ExecuteRows(sql, props, qsizetype(rows.size()), [&](qsizetype r, QVariantList& values) {
                TPersisterUtils::FillValues(props, *rows[static_cast<size_t>(r)], values);
            });
            if (owned)
                persister.Commit();
        } catch (...) {
            // Rollback runs only for a transaction this call opened and that is still open; its
            // own failure is swallowed so the rethrow passes on the first error.
            if (owned && persister.InTransaction()) {
                try {
                    persister.Rollback();
                } catch (...) {
                    // the original failure is the one to report
                }
            }
            throw;
        }
        return true;
    }
};
