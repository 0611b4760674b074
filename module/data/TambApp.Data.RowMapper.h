#pragma once
// Rows to entities, and a query's single value to a typed scalar.
#include "Tamb.Data.Entity.h"

#include <QHash>

namespace TambData {

// The process-wide table from lower-case qualified type name to the code
// MapRow converts by; filled on first use when empty.
QHash<QString, int>& TypeNameTable();
// The qualified name of a property type ("system.string", "system.tdatetime", ...).
QString QualifiedTypeName(const QMetaProperty& property);

// How each field of one data set reaches a property of one class.
struct TRowPlan {
    const TDataSet* DataSet = nullptr;
    QStringList FieldNames;
    struct TEntry {
        int Property = -1; // -1: the field has no property
        int Code = 0;      // type-name code; kBoolean / kEnumeration below
        QMetaProperty Meta;
        // Writes a value of the property's own type straight into the
        // gadget, without a variant (null for kinds that need one).
        void (*Write)(QObject*, QMetaObject::Call, int, void**) = nullptr;
        int WriteIndex = -1;
    };
    std::vector<TEntry> Entries;
};
constexpr int kBoolean = -1;
constexpr int kEnumeration = -2;

// Fills `gadget` (an object of class `type`) from the current row.
void FillFromRow(const QMetaObject* type, void* gadget, const TDataSet& ds, TRowPlan& plan);

QString MapRowErrorPrefix();

// Scalar conversion of the first column of the first row.
QVariant ScalarVariant(const TDataSet* ds);
int ScalarInteger(const TDataSet* ds);
qint64 ScalarInt64(const TDataSet* ds);
QString ScalarText(const TDataSet* ds);
double ScalarFloat(const TDataSet* ds);
bool ScalarBoolean(const TDataSet* ds);

} // namespace TambData

template <class V>
V ScalarValue(const TDataSet* ds) {
    using namespace TambData;
    if constexpr (std::is_same_v<V, QVariant>)
        return ScalarVariant(ds);
    else if constexpr (std::is_same_v<V, bool>)
        return ScalarBoolean(ds);
    else if constexpr (std::is_same_v<V, qint64>)
        return ScalarInt64(ds);
    else if constexpr (std::is_integral_v<V>)
        return static_cast<V>(ScalarInteger(ds));
    else if constexpr (std::is_floating_point_v<V>)
        return static_cast<V>(ScalarFloat(ds));
    else if constexpr (std::is_same_v<V, QString>)
        return ScalarText(ds);
    else {
        // Anything else goes through the variant; a value that does not
        // convert is an invalid cast.
        QVariant v = ScalarVariant(ds);
        if (!v.isValid())
            return V();
        if (!v.convert(QMetaType::fromType<V>()))
            throw ETambException(QStringLiteral("Invalid variant type conversion"));
        return v.value<V>();
    }
}

template <class T>
class TObjectRowMapper final : public IRowMapper<T> {
public:
    TObjectRowMapper() = default;

    std::unique_ptr<T> MapRow(const TDataSet& ds) override {
        std::unique_ptr<T> obj = NewObject();
        try {
            TambData::FillFromRow(FObjectType, obj->GadgetPointer(), ds, FPlan);
        } catch (const ETambException& e) {
            throw ETambException(TambData::MapRowErrorPrefix() + e.Message());
        } catch (const std::exception& e) {
            throw ETambException(TambData::MapRowErrorPrefix() + QString::fromUtf8(e.what()));
        }
        return obj;
    }

private:
    static std::unique_ptr<T> NewObject() {
        if constexpr (std::is_base_of_v<TEntity, T>)
            return T::CreateInstance();
        else
            return std::make_unique<T>();
    }

    const QMetaObject* FObjectType = &T::staticMetaObject;
    const bool FIsEntityType = std::is_base_of_v<TEntity, T>;
    TambData::TRowPlan FPlan;
};
