#pragma once
// Code dictionaries of the tax authority ("dm_gy_zsxm", ...), kept in the
// local database.
#include "Tamb.Core.h"

#include <QList>

struct TAMB_API TDictItem {
    QString Code;
    QString Name;
};

class TAMB_API TDicts {
public:
    // The name of a code; empty when the dictionary has no such code.
    static QString GetItemText(const QString& dict, const QString& code);
    // The dictionary's items in their display order.
    static QList<TDictItem> GetItems(const QString& dict);
};
