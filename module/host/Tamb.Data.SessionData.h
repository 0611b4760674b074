#pragma once
// Small key-value data the host keeps per taxpayer in the local database
// (table "xt_persister_session_data"); the scope is a djxh, or empty for
// values of the installation.
#include "Tamb.Core.h"

class TAMB_API TPersisterSessionDataUtils {
public:
    // Empty when nothing is stored.
    static QString GetValue(const QString& key, const QString& scope);
    static void SaveData(const QString& key, const QString& value, const QString& scope);
};
