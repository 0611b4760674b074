#pragma once
// Entities and the query support the entity fetcher and executor build on.
//
// An entity is a Q_GADGET class derived from TEntity, declared with
// TAMB_ENTITY(Class), whose stored values are Q_PROPERTYs. Attributes are
// class infos:
//   Q_CLASSINFO("Table", "t_notices")        the table of the class
//   Q_CLASSINFO("Column:djxh", "djxh")       property djxh is column djxh
//   Q_CLASSINFO("Id:Id", "id")               the key property and its column
//   Q_CLASSINFO("Key", "djxh")               a stored property that joins the
//                                            Id in naming one row (the same id
//                                            stored once per taxpayer)
// A property without a Column or Id class info is not stored. Property
// names are matched without regard to case.
#include "Tamb.Core.h"
#include "Tamb.Data.Persister.h"

#include <QJsonObject>
#include <QMetaObject>
#include <QMetaProperty>

#include <memory>
#include <type_traits>
#include <vector>

// A date without a time of day (kept as a serial number like TDateTime).
class TAMB_API TDate : public TDateTime {
public:
    using TDateTime::TDateTime;
    TDate() = default;
    TDate(TDateTime v) : TDateTime(v) {}
};
Q_DECLARE_METATYPE(TDate)

// A float of the widest precision.
struct TAMB_API TExtended {
    long double Value = 0;
    friend bool operator==(TExtended a, TExtended b) { return a.Value == b.Value; }
};
Q_DECLARE_METATYPE(TExtended)

// Objects the row mapper fills by property name.
class TAMB_API TPersistent {
    Q_GADGET
public:
    virtual ~TPersistent() = default;
    // The run-time class.
    virtual const QMetaObject* MetaObject() const { return &staticMetaObject; }
    // The object's address as its run-time class sees it (for property access).
    virtual void* GadgetPointer() { return this; }
    const void* GadgetPointer() const { return const_cast<TPersistent*>(this)->GadgetPointer(); }

    // Property access by name, case-insensitive; invalid / false when the
    // class has no such property.
    QVariant GetPropertyValue(const QString& name) const;
    bool SetPropertyValue(const QString& name, const QVariant& value);
};

class TAMB_API TEntity : public TPersistent {
    Q_GADGET
public:
    const QMetaObject* MetaObject() const override { return &staticMetaObject; }
    using TPersistent::GadgetPointer;
    void* GadgetPointer() override { return this; }
    // A new object of the same run-time class.
    virtual std::unique_ptr<TEntity> NewInstance() const { return std::make_unique<TEntity>(); }
    static std::unique_ptr<TEntity> CreateInstance() { return std::make_unique<TEntity>(); }
};

// Written right after Q_GADGET in every entity class.
#define TAMB_ENTITY(Class)                                                                               \
public:                                                                                                  \
    const QMetaObject* MetaObject() const override { return &staticMetaObject; }                         \
    using TEntity::GadgetPointer;                                                                        \
    void* GadgetPointer() override { return this; }                                                      \
    std::unique_ptr<TEntity> NewInstance() const override { return std::make_unique<Class>(); }          \
    static std::unique_ptr<Class> CreateInstance() { return std::make_unique<Class>(); }                 \
                                                                                                         \
private:

// A list that owns its entities and frees them with itself.
template <class T>
class TObjectListEx {
public:
    TObjectListEx() = default;
    TObjectListEx(TObjectListEx&&) noexcept = default;
    TObjectListEx& operator=(TObjectListEx&&) noexcept = default;

    T* Add(std::unique_ptr<T> item) {
        FItems.push_back(std::move(item));
        return FItems.back().get();
    }
    int Count() const { return static_cast<int>(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    T* operator[](int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    T* First() const { return FItems.empty() ? nullptr : FItems.front().get(); }
    // Takes the item out of the list without freeing it.
    std::unique_ptr<T> Extract(int index) {
        auto it = FItems.begin() + index;
        std::unique_ptr<T> out = std::move(*it);
        FItems.erase(it);
        return out;
    }
    void Clear() { FItems.clear(); }

    struct iterator {
        typename std::vector<std::unique_ptr<T>>::const_iterator It;
        T* operator*() const { return It->get(); }
        iterator& operator++() {
            ++It;
            return *this;
        }
        bool operator!=(const iterator& o) const { return It != o.It; }
    };
    iterator begin() const { return {FItems.begin()}; }
    iterator end() const { return {FItems.end()}; }

private:
    std::vector<std::unique_ptr<T>> FItems;
};

struct TAMB_API TIdProperty {
    QString Name;   // empty when the class has no Id property
    QString Column;
};

// Where attributes become SQL.
class TAMB_API TPersisterUtils {
public:
    static QString GetTableName(const QMetaObject* type);
    // The column of a property (name matched without regard to case); empty
    // when the property has no Column or Id attribute.
    static QString GetFieldName(const QMetaObject* type, const QString& propertyName);
    // The select list of every stored column, each named after its property
    // ("security_login_id AS SecurityLoginId").
    static QString GetFieldNames(const QMetaObject* type, bool AAlias);
    static bool GetIdProperty(const QMetaObject* type, TIdProperty& AIdProperty);

    // The insert and update statements of an entity, their parameters named
    // after the properties. The update finds its row by the Id property and
    // the Key property, when the class names one; neither is changed.
    static QString GenerateInsertSQL(const QString& table, const QMetaObject* type, THashMap& params,
                                     const TEntity& entity);
    static QString GenerateInsertSQL(const QString& table, const QMetaObject* type, QStringList& properties);
    static QString GenerateUpdateSQL(const QString& table, const QMetaObject* type, THashMap& params,
                                     const TEntity& entity);
    static QString GenerateUpdateSQL(const QString& table, const QMetaObject* type, QStringList& properties);
    static void FillParameters(const QStringList& properties, const TEntity& entity, THashMap& params);
    // The same values appended to a list in the order of the properties.
    static void FillValues(const QStringList& properties, const TEntity& entity, QVariantList& values);
    // A property value as it is bound (a TDate as a TDateTime, a TExtended
    // as a double, an enumeration as its ordinal).
    static QVariant ParameterValue(const QMetaProperty& property, const void* gadget);
};

// One condition of a query, its values bound as named parameters.
class TAMB_API ICriterion {
public:
    virtual ~ICriterion() = default;
    // The condition text; `bind` stores a value and returns its placeholder.
    virtual QString Build(const std::function<QString(const QVariant&)>& bind) const = 0;
};
using ICriterionPtr = std::shared_ptr<ICriterion>;

class TAMB_API TRestrictions {
public:
    static ICriterionPtr Eq(const QString& column, const QVariant& value);
    static ICriterionPtr Ne(const QString& column, const QVariant& value);
    static ICriterionPtr Lt(const QString& column, const QVariant& value);
    static ICriterionPtr Le(const QString& column, const QVariant& value);
    static ICriterionPtr Gt(const QString& column, const QVariant& value);
    static ICriterionPtr Ge(const QString& column, const QVariant& value);
    static ICriterionPtr Like(const QString& column, const QVariant& value);
    static ICriterionPtr IsNull(const QString& column);
    static ICriterionPtr IsNotNull(const QString& column);
    static ICriterionPtr Between(const QString& column, const QVariant& value1, const QVariant& value2);
    // An empty list matches no row (IIn) or every row (NotIn).
    static ICriterionPtr IIn(const QString& column, const QVariantList& values);
    static ICriterionPtr NotIn(const QString& column, const QVariantList& values);
};

class TAMB_API TCriteria {
public:
    void Add(const ICriterionPtr& criterion);
    // Every condition added, joined with AND; empty when none was added.
    QString ToString() const;
    const THashMap& GetParameters() const { return FParameters; }
    THashMap& GetParameters() { return FParameters; }

private:
    QStringList FConditions;
    THashMap FParameters;
};

// Turns the current row of a data set into a new object.
template <class T>
class IRowMapper {
public:
    virtual ~IRowMapper() = default;
    virtual std::unique_ptr<T> MapRow(const TDataSet& ds) = 0;
};

// Maps a row to a map of display name to value.
class TAMB_API THashMapRowMapper final : public IRowMapper<THashMap> {
public:
    std::unique_ptr<THashMap> MapRow(const TDataSet& ds) override;
};

template <class T>
class TObjectRowMapper; // the module's object mapper

class TAMB_API TRowMapperFactory {
public:
    static const QString& CreateErrorMessage();
    template <class T>
    static std::shared_ptr<IRowMapper<T>> Create() {
        if constexpr (std::is_base_of_v<THashMap, T>) {
            static_assert(std::is_same_v<THashMap, T>, "map rows into THashMap itself");
            return std::make_shared<THashMapRowMapper>();
        } else if constexpr (std::is_base_of_v<TPersistent, T>) {
            return std::make_shared<TObjectRowMapper<T>>();
        } else {
            throw ETambException(CreateErrorMessage());
        }
    }
};

class TAMB_API Repository {
public:
    static std::shared_ptr<IPersisterProxy> GetPersisterProxy();
    // Inserts the entity, or updates it by its Id when it exists.
    static bool SaveEntity(const TEntity& entity, bool exists);
};

// Entities to and from JSON objects, by property name.
class TAMB_API TAssembler {
public:
    // One member per property, named like it with a lower-case first letter
    // ("LoginId" -> "loginId"); dates as "yyyy-MM-dd HH:mm:ss". AExclude
    // lists properties to leave out, separated by commas.
    static void FillJSONObjectByEntity(QJsonObject& json, const TPersistent& entity,
                                       const QString& AExclude = QString());
    // Each member fills the property of the same name (any case); members
    // without a property are ignored.
    static void FillEntityByJSONObject(TPersistent& entity, const QJsonObject& json);
    // Copies the properties the target has under the same names.
    static void CopyProperties(const TPersistent& source, TPersistent& target);
};
