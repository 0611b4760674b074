#pragma once
// The local database: one SQLite file in the data folder, reached through
// TPersister. Schema and seed come from resources/db/*.sql, applied in the
// order of their leading number and tracked by PRAGMA user_version.
//
// Threads: every thread gets its own connection to the file (WAL mode, so
// readers never wait for the writer). A transaction therefore belongs to the
// thread that started it: a task on an executor thread never joins or ends a
// transaction of the UI thread. Transactions begin IMMEDIATE so two writers
// queue on the busy timeout instead of failing half-way.
#include "Tamb.Core.h"

#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class TEntity;
struct TPersisterImpl;

enum class TFieldKind { Null, Integer, LargeInt, Float, DateTime, Text };

class TDataSet;

// One column of a data set, read at the data set's current row.
class TAMB_API TField {
public:
    TField(const TDataSet* owner, int index) : FOwner(owner), FIndex(index) {}
    // The column's name as the statement gives it (its alias when it has one).
    QString DisplayName() const;
    QString FieldName() const { return DisplayName(); }
    int Index() const { return FIndex; }
    // The kind of the column: from its declared type (INTEGER, BIGINT,
    // REAL, DATETIME, TEXT, ...) or, for expressions, from its values.
    // Null when nothing tells (an expression that is null in every row).
    TFieldKind Kind() const;
    bool IsNull() const;
    // Null gives an invalid variant; a date-time column gives a TDateTime.
    QVariant Value() const;
    QString AsString() const;
    int AsInteger() const;
    qint64 AsLargeInt() const;
    double AsFloat() const;
    // Date-time text ("yyyy-MM-dd HH:mm:ss" and the forms TDateTime reads)
    // or a serial number; anything else is the zero date.
    TDateTime AsDateTime() const;
    bool AsBoolean() const;

private:
    const QVariant& Raw() const;
    const TDataSet* FOwner;
    int FIndex;
};

// Rows of a query, read into memory; a cursor walks them.
class TAMB_API TDataSet {
public:
    TDataSet() = default;
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    int FieldCount() const { return FNames.size(); }
    TField Fields(int index) const { return TField(this, index); }
    // Case-insensitive; -1 when there is no such column.
    int FieldIndex(const QString& name) const;
    TField FieldByName(const QString& name) const;
    const QStringList& FieldNames() const { return FNames; }

    int RecordCount() const { return FRowCount; }
    bool IsEmpty() const { return FRowCount == 0; }
    int RecNo() const { return FRow; }
    bool Eof() const { return FRow >= FRowCount; }
    void First() { FRow = 0; }
    void Next() {
        if (FRow < FRowCount)
            ++FRow;
    }

private:
    friend class TField;
    friend struct TPersisterImpl;
    QStringList FNames;
    std::vector<TFieldKind> FKinds;
    std::vector<QVariant> FCells; // row-major
    int FRowCount = 0;
    int FRow = 0;
};

// The calling thread's connection to one database file. Created by
// TDatabase; the engine stays behind its private implementation.
//
// Errors raise EDatabaseException with a Chinese message that says what
// failed; the statement and the engine's own text go to the error log only.
class TAMB_API TPersister {
public:
    ~TPersister();
    TPersister(const TPersister&) = delete;
    TPersister& operator=(const TPersister&) = delete;

    // Nested calls open savepoints; Commit and Rollback end the innermost.
    // A write (a transaction or a statement that changes data) is refused
    // once the database file has been deleted or moved away while open:
    // what was written then would be lost with the unlinked file.
    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const;

    // Positional ":1", ":2", ... bound from the list in order (":N" takes
    // item N); a single variant binds ":1". Returns the affected rows.
    int ExecuteNoneQuery(const QString& sql, const QVariantList& args);
    int ExecuteNoneQuery(const QString& sql, const QVariant& arg);
    int ExecuteNoneQuery(const QString& sql) { return ExecuteNoneQuery(sql, QVariantList()); }

    // Named parameters: ":key" in the SQL takes the map's value of key.
    int Execute(const QString& sql, const THashMap& params = THashMap());
    // Runs one statement once per row: ":key" takes the value at the
    // position of key in ANames (matched as Execute matches it) from what
    // AFill puts into the list for the row. Prepared and matched once for
    // all rows, each run observed as Execute's are. AFill must not use
    // this persister.
    void ExecuteRows(const QString& sql, const QStringList& ANames, qsizetype ARows,
                     const std::function<void(qsizetype row, QVariantList& values)>& AFill);

    // A row limit of -1 (or 0) reads every row.
    std::unique_ptr<TDataSet> Query(const QString& sql, const THashMap& params = THashMap(), int ALimitRows = -1);
    std::unique_ptr<TDataSet> Query(const QString& sql, const QVariantList& args, int ALimitRows = -1);

    // Appends each row's first column as text (null as empty).
    void GetColumn(QStringList& list, const QString& sql, const THashMap& params, int ALimitRows = -1);
    void GetColumn(QStringList& list, const QString& sql, const QVariant& arg, int ALimitRows = -1);

    // Pages count from 1 (0 and below read as 1); a page size below 1 reads
    // every row from the page's start.
    std::unique_ptr<TDataSet> QueryPage(int APageNow, int APageSize, const THashMap& params, const QString& sql);

    // Sees the SQL text of every statement this connection runs (tests
    // observe what a caller ran); nullptr removes it.
    void SetObserver(std::function<void(const QString& sql)> observer);

    const QString& Path() const;

private:
    friend class TDatabase;
    friend class TRowWriter;
    explicit TPersister(std::unique_ptr<TPersisterImpl> impl);
    std::unique_ptr<TPersisterImpl> FImpl;
};

// One statement prepared for a run of rows, its values bound by position
// (":1", ":2", ... or "?") as they come; for writes of thousands of rows
// whose texts are already UTF-8. Each run is observed as Execute's are.
class TAMB_API TRowWriter {
public:
    TRowWriter(TPersister& APersister, const QString& ASql);
    ~TRowWriter();
    TRowWriter(const TRowWriter&) = delete;
    TRowWriter& operator=(const TRowWriter&) = delete;
    int ParameterCount() const;
    // AIndex counts from 1; the text is copied.
    void BindText(int AIndex, QByteArrayView AUtf8);
    void Bind(int AIndex, const QVariant& AValue);
    // Runs with the values bound since the last run; the rows changed.
    int Run();

private:
    struct TData;
    TPersister& FPersister;
    std::unique_ptr<TData> FData;
};

// Rolls back on scope exit unless committed; never throws from there.
class TAMB_API TTransaction {
public:
    explicit TTransaction(TPersister& persister);
    ~TTransaction();
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;
    void Commit();

private:
    TPersister& FPersister;
    bool FDone = false;
};

// One database file. Opened on first use: a file that is not SQLite, is
// read-only or is locked by another program is refused with an
// EDatabaseException and left as it is.
class TAMB_API TDatabase {
public:
    explicit TDatabase(QString path);
    ~TDatabase();
    TDatabase(const TDatabase&) = delete;
    TDatabase& operator=(const TDatabase&) = delete;

    // <TApp::GetLocalDataDir()>/ovra.db; a new object when the data folder
    // has changed since the last call.
    static std::shared_ptr<TDatabase> Default();
    // Forgets the default database (the calling thread's connection closes).
    static void ResetDefault();
    // How long a statement waits for another connection's lock (ms).
    static void SetBusyTimeout(int ms);

    // The calling thread's connection; the first call on the file applies
    // the schema scripts the file does not have yet.
    TPersister& Persister();
    const QString& Path() const { return FPath; }
    // The schema version the file is at (the highest script applied).
    int SchemaVersion();

    // True once a connection found the file deleted or moved away; no
    // connection to it writes again.
    bool HasMoved() const;

private:
    void OpenFirst();
    std::unique_ptr<TPersister> Connect(bool create);
    QString FPath;
    quint64 FSerial;
    bool FReady = false;
    std::shared_ptr<std::atomic<bool>> FMoved;
};

// The host's access to the persister of the current database.
class TAMB_API IPersisterProxy {
public:
    virtual ~IPersisterProxy() = default;
    virtual TPersister& CurrentPersister() = 0;
};

class TAMB_API TPersisterProxy final : public IPersisterProxy {
public:
    // Without a database the proxy follows TDatabase::Default() at each call.
    explicit TPersisterProxy(std::shared_ptr<TDatabase> database = nullptr) : FDatabase(std::move(database)) {}
    TPersister& CurrentPersister() override;
    static std::shared_ptr<IPersisterProxy> Default();

private:
    std::shared_ptr<TDatabase> FDatabase;
};

// Base of the module's services: the persister of the local database.
class TAMB_API TAncestorService {
public:
    virtual ~TAncestorService() = default;
    TPersister& GetPersister() const;
    [[noreturn]] void ThrowBizException(const QString& message) const { ::ThrowBizException(message); }
    // Inserts the entity, or updates it by its Id when it exists.
    bool SaveEntity(const TEntity& entity, bool exists) const;
    // Updates the entity's row by its Id; false when no row has that Id.
    bool UpdateEntity(const TEntity& entity) const;
};

class TAMB_API TBaseService : public TAncestorService {
public:
    std::shared_ptr<IPersisterProxy> GetPersisterProxy() const { return TPersisterProxy::Default(); }
};
