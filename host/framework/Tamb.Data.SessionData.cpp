/*
 * Reads and writes small keyed values and dictionary entries through the default database's
 * persister. Session data is keyed by scope and key, and a save replaces whatever that pair held
 * before; dictionary lookups read items by dict code.
 */
#include "Tamb.Data.SessionData.h"

#include "Tamb.Data.Dicts.h"
#include "Tamb.Data.Persister.h"

namespace {
TPersister& Db() { return TDatabase::Default()->Persister(); }
} // namespace

// Reads at most one row; a missing row and a stored empty value both come back as an empty string.
QString TPersisterSessionDataUtils::GetValue(const QString& key, const QString& scope) {
    auto ds = Db().Query(QStringLiteral("SELECT data_value FROM xt_persister_session_data WHERE scope=:1 AND data_key=:2"),
                         QVariantList{scope, key}, 1);
    return ds->IsEmpty() ? QString() : ds->Fields(0).AsString();
}

void TPersisterSessionDataUtils::SaveData(const QString& key, const QString& value, const QString& scope) {
    // The ON CONFLICT target needs a unique index on (scope, data_key); a second save for the same
    // pair replaces the value and refreshes updated_on.
    Db().ExecuteNoneQuery(
        QStringLiteral("INSERT INTO xt_persister_session_data (scope,data_key,data_value,updated_on) VALUES(:1,:2,:3,:4) "
                       "ON CONFLICT(scope,data_key) DO UPDATE SET data_value=excluded.data_value,"
                       "updated_on=excluded.updated_on"),
        QVariantList{scope, key, value, QVariant::fromValue(TDateTime::Now())});
}

QString TDicts::GetItemText(const QString& dict, const QString& code) {
    auto ds = Db().Query(QStringLiteral("SELECT item_name FROM xt_dict_item WHERE dict_code=:1 AND item_code=:2"),
                         QVariantList{dict, code}, 1);
    return ds->IsEmpty() ? QString() : ds->Fields(0).AsString();
}

QList<TDictItem> TDicts::GetItems(const QString& dict) {
    auto ds = Db().Query(
        QStringLiteral("SELECT item_code,item_name FROM xt_dict_item WHERE dict_code=:1 ORDER BY sort_no,item_code"),
        QVariantList{dict});
    QList<TDictItem> out;
    for (ds->First(); !ds->Eof(); ds->Next())
        out.append({ds->Fields(0).AsString(), ds->Fields(1).AsString()});
    return out;
}
