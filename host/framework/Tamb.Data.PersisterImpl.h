#pragma once
// The engine behind TPersister: one SQLite connection with its statement
// cache. Private to the host library.
#include "Tamb.Data.Persister.h"

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

struct TPersisterImpl {
    struct TStatement {
        QString Sql;
        sqlite3_stmt* Handle = nullptr;
        // Parameter names without their leading ':' (empty for '?').
        QStringList Names;
        ~TStatement() { sqlite3_finalize(Handle); }
    };

    TPersisterImpl(sqlite3* db, QString path, std::shared_ptr<std::atomic<bool>> moved);
    ~TPersisterImpl();

    TStatement& Prepare(const QString& sql);
    // A statement of the caller's own, outside the cache.
    std::unique_ptr<TStatement> PrepareOwn(const QString& sql);
    void BindNamed(TStatement& s, const THashMap& params);
    void BindPositional(TStatement& s, const QVariantList& args);
    int Run(TStatement& s);
    std::unique_ptr<TDataSet> Read(TStatement& s, int limit);
    void Exec(const char* sql);
    void Observe(const QString& sql) const {
        if (Observer)
            Observer(sql);
    }
    // Refuses a write once the file is gone from its path (see TPersister).
    void CheckWritable();
    // Raises the user's message for the connection's last error; the
    // statement and the engine's text go to the error log.
    [[noreturn]] void Fail(const QString& sql) const;

    sqlite3* Db;
    QString Path;
    int Depth = 0;
    std::vector<std::unique_ptr<TStatement>> Cache;
    std::function<void(const QString&)> Observer;
    std::shared_ptr<std::atomic<bool>> Moved;
};

// The user's text for an SQLite result code ("本地数据库…" and the cause).
QString TambDatabaseErrorText(int extendedCode);

// The user's text when the file went away while the program had it open.
QString TambDatabaseMovedText(const QString& path);
