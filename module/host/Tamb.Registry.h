#pragma once
// The current user's registry, kept as an INI file in the config folder
// (registry.ini): a key is a section named by its path with "/" between the
// parts ("[SOFTWARE/Vestrel/Fennick_DS3.0]"), a value is a line
// "name=text" in it. Programs that install themselves for the client write
// their values there.
#include "Tamb.Core.h"

class TAMB_API TRegistry {
public:
    // The file of the current user's keys.
    static QString FileName();

    // Opens the key ("\SOFTWARE\Vestrel\..." or "SOFTWARE/Vestrel/...");
    // with ACanCreate a missing key is created (an empty section). False
    // when the key is missing and not created, or the file could not be
    // written; LastError then says why.
    bool OpenKey(const QString& AKey, bool ACanCreate);
    // The text value of the open key; empty when it has none.
    QString ReadString(const QString& AName) const;
    void CloseKey();
    QString LastError() const { return FLastError; }

    // "SOFTWARE/Vestrel/Fennick_DS3.0" for any spelling of the key.
    static QString NormalizeKey(const QString& AKey);

private:
    QString FKey;
    QHash<QString, QString> FValues;
    bool FOpen = false;
    QString FLastError;
};
