#pragma once
// Copies of the local database made with SQLite's online backup: whole and
// consistent while the client still has the database open.
#include "Tamb.Core.h"

#include <QStringList>
#include <functional>

class TAMB_API TDatabaseBackup {
public:
    // How many copies are kept; older ones are removed after a new one.
    static constexpr int KeepCount = 10;

    // The folder of the copies: <data folder>/backup.
    static QString BackupDir();
    // Copies the database file ASource into ADir as ovra-yyyyMMdd-HHmmss-zzz-NN.db
    // and removes all but the newest AKeep copies. The copy is written under
    // a temporary name first, so an interrupted backup never looks like a
    // copy. AProgress (may be empty) hears (pages done, pages in all).
    // Returns the copy's path; raises ETambException with a message for the
    // user when it could not be made (nothing is removed then).
    static QString Run(const QString& ASource, const QString& ADir, int AKeep = KeepCount,
                       const std::function<void(int done, int total)>& AProgress = {});
    // The copies in ADir, newest first.
    static QStringList Copies(const QString& ADir);
};
