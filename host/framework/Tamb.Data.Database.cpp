// Opening the local database file and bringing its schema up to date.
#include "Tamb.App.h"
#include "Tamb.Data.PersisterImpl.h"
#include "Tamb.Files.h"
#include "Tamb.Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>

namespace {

// Read by each Connect when it opens a connection, so a SetBusyTimeout call affects only
// connections opened after it.
std::atomic<int> gBusyTimeout{5000};
// Starts at 1 and rises by one per TDatabase, so a new object for the same path never finds an
// older object's connections in the per-thread map.
std::atomic<quint64> gNextSerial{1};
// Serialises the first open across threads so only one thread runs OpenFirst and the schema
// scripts; FReady is read and set under it.
std::mutex gOpenLock;

// Each thread's connections, by database serial. They close when the thread
// ends or when their database object goes away on this thread.
thread_local std::unordered_map<quint64, std::unique_ptr<TPersister>> tConnections;

// Guards gDefault, which Default may replace and ResetDefault may clear from any thread.
std::mutex gDefaultLock;
std::shared_ptr<TDatabase> gDefault;

[[noreturn]] void RefuseNotDatabase(const QString& path) {
    throw EDatabaseException(
        QStringLiteral("本地数据库文件[%1]不是有效的数据库文件，程序不会改动它，请检查该文件或将其移走后重试").arg(path));
}

[[noreturn]] void RefuseReadOnly(const QString& path) {
    throw EDatabaseException(QStringLiteral("本地数据库文件[%1]是只读的，无法使用，请检查文件及其所在目录的写权限").arg(path));
}

[[noreturn]] void RefuseLocked(const QString& path) {
    throw EDatabaseException(QStringLiteral("本地数据库文件[%1]已被其他程序锁定，请关闭占用它的程序后重试").arg(path));
}

// Picks the message by primary code: masking with 0xff strips the extended part, e.g. 517 & 0xff =
// 5, which is SQLITE_BUSY and ends in RefuseLocked. Every branch throws, so no case falls through.
// With no handle the text comes from sqlite3_errstr(rc).
[[noreturn]] void RefuseFor(sqlite3* db, const QString& path, int rc) {
    const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    switch (rc & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        RefuseNotDatabase(path);
    case SQLITE_READONLY:
    case SQLITE_PERM:
        RefuseReadOnly(path);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        RefuseLocked(path);
    default:
        TLoggerUtils::Error(QStringLiteral("无法打开本地数据库文件[%1]:[%2] %3").arg(path).arg(rc).arg(msg));
        throw EDatabaseException(QStringLiteral("无法打开本地数据库文件[%1]，%2").arg(path, TambDatabaseErrorText(rc)));
    }
}

bool HasWriteBit(const QFileInfo& fi) {
    // Checked on the mode bits, not access(): an administrator may write
    // anything, but a file marked read-only is still not ours to change.
    return fi.permissions() & QFileDevice::WriteOwner;
}

struct TScript {
    int Version;
    QString Path;
};

// A script counts only if its name starts with a number and an underscore. Two files whose numbers
// parse to the same value, e.g. 003_a.sql and 3_b.sql, throw. The std::map returns them in numeric
// order, so 2_x runs before 10_y even though 10_y sorts first by name.
std::vector<TScript> SchemaScripts() {
    const QString dir = TTambApp::GetRootPath() + QStringLiteral("/resources/db");
    if (!QFileInfo(dir).isDir())
        throw EDatabaseException(QStringLiteral("找不到数据库脚本目录[%1]").arg(dir));
    static const QRegularExpression re(QStringLiteral("^(\\d+)_.*\\.sql$"));
    std::map<int, QString> byVersion;
    for (const QString& name : QDir(dir).entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name)) {
        const auto m = re.match(name);
        if (!m.hasMatch())
            continue;
        const int v = m.captured(1).toInt();
        if (byVersion.count(v))
            throw EDatabaseException(
                QStringLiteral("数据库脚本[%1]与[%2]的版本号相同").arg(name, QFileInfo(byVersion[v]).fileName()));
        byVersion[v] = dir + QLatin1Char('/') + name;
    }
    std::vector<TScript> out;
    for (const auto& [v, p] : byVersion)
        out.push_back({v, p});
    return out;
}

int ReadUserVersion(sqlite3* db, const QString& path) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
    if (rc != SQLITE_OK)
        RefuseFor(db, path, sqlite3_extended_errcode(db));
    rc = sqlite3_step(st);
    const int v = rc == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW)
        RefuseFor(db, path, rc);
    return v;
}

} // namespace

// FMoved is shared with every TPersisterImpl this object creates, so a flag set through any
// connection stops later Connect calls and shows in HasMoved.
TDatabase::TDatabase(QString path)
    : FPath(std::move(path)), FSerial(gNextSerial++), FMoved(std::make_shared<std::atomic<bool>>(false)) {}

// Drops only the current thread's connection; connections other threads opened stay until those
// threads end.
TDatabase::~TDatabase() { tConnections.erase(FSerial); }

// The path is worked out on each call; if the local data directory has changed, a new TDatabase
// replaces the old one, while callers that still hold the old pointer keep using it.
std::shared_ptr<TDatabase> TDatabase::Default() {
    const QString path = TApp::GetLocalDataDir() + QStringLiteral("/ovra.db");
    std::lock_guard l(gDefaultLock);
    if (!gDefault || gDefault->Path() != path)
        gDefault = std::make_shared<TDatabase>(path);
    return gDefault;
}

void TDatabase::ResetDefault() {
    std::lock_guard l(gDefaultLock);
    gDefault.reset();
}

void TDatabase::SetBusyTimeout(int ms) { gBusyTimeout = ms; }

bool TDatabase::HasMoved() const { return *FMoved; }

// NOMUTEX is used because each connection stays in one thread's map. Only OpenFirst passes
// create=true; later threads never create the file.
std::unique_ptr<TPersister> TDatabase::Connect(bool create) {
    if (*FMoved)
        throw EDatabaseException(TambDatabaseMovedText(FPath));
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(QFile::encodeName(FPath).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails; it is closed before the
        // exception leaves.
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        try {
            RefuseFor(db, FPath, code);
        } catch (...) {
            sqlite3_close_v2(db);
            throw;
        }
    }
    // SQLite quietly falls back to read-only when it cannot write the file.
    if (sqlite3_db_readonly(db, "main") == 1) {
        sqlite3_close_v2(db);
        RefuseReadOnly(FPath);
    }
    // Extended codes give later errors more detail; RefuseFor masks them back to primary codes.
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, gBusyTimeout);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    return std::unique_ptr<TPersister>(new TPersister(std::make_unique<TPersisterImpl>(db, FPath, FMoved)));
}

// The checks come before any SQLite call so a foreign or read-only file is refused untouched. An
// empty file skips the header test and is opened as a new database.
void TDatabase::OpenFirst() {
    const QFileInfo fi(FPath);
    TambMakePrivateDir(fi.absolutePath());
    const QFileInfo dirInfo(fi.absolutePath());
    if (fi.exists()) {
        if (fi.size() > 0) {
            QFile f(FPath);
            if (!f.open(QIODevice::ReadOnly))
                RefuseReadOnly(FPath);
            if (f.read(16) != QByteArray("SQLite format 3\0", 16))
                RefuseNotDatabase(FPath);
        }
        if (!HasWriteBit(fi))
            RefuseReadOnly(FPath);
    }
    // WAL keeps its -wal and -shm files beside the database.
    if (!HasWriteBit(dirInfo))
        RefuseReadOnly(FPath);

    // Scripts are gathered before the file is opened, so a missing script directory fails before
    // an empty database is created.
    const auto scripts = SchemaScripts();
    // SQLite gives its -wal and -shm files the database file's mode.
    TambMakePrivateFile(FPath);
    auto persister = Connect(true);
    sqlite3* db = persister->FImpl->Db;
    // Reading the header first tells a damaged or locked file apart before
    // anything is written to it.
    int version = ReadUserVersion(db, FPath);

    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &st, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW)
        RefuseFor(db, FPath, sqlite3_extended_errcode(db));

    // Scripts newer than the file run in ascending order, each in its own transaction together
    // with its user_version update. Example: a file at version 2 with scripts 1 to 4 runs 3 then
    // 4, and a failure in 4 leaves it at 3.
    for (const TScript& script : scripts) {
        if (script.Version <= version)
            continue;
        QFile f(script.Path);
        if (!f.open(QIODevice::ReadOnly))
            throw EDatabaseException(QStringLiteral("无法读取数据库脚本[%1]").arg(script.Path));
        const QByteArray sql = f.readAll();
        // IMMEDIATE takes the write lock before the version is read again, so two programs cannot
        // both run the same script.
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            RefuseFor(db, FPath, sqlite3_extended_errcode(db));
        // Another program may have brought the file up to date meanwhile.
        version = ReadUserVersion(db, FPath);
        if (script.Version <= version) {
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            continue;
        }
        char* err = nullptr;
        const QByteArray setVersion = "PRAGMA user_version=" + QByteArray::number(script.Version);
        if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &err) != SQLITE_OK ||
            sqlite3_exec(db, setVersion.constData(), nullptr, nullptr, &err) != SQLITE_OK ||
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, &err) != SQLITE_OK) {
            // The code is taken before ROLLBACK, which would replace it; err is allocated by
            // SQLite and must be freed with sqlite3_free.
            const QString msg = QString::fromUtf8(err ? err : sqlite3_errmsg(db));
            sqlite3_free(err);
            const int code = sqlite3_extended_errcode(db);
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            const QString name = QFileInfo(script.Path).fileName();
            TLoggerUtils::Error(QStringLiteral("数据库脚本[%1]执行失败:%2").arg(name, msg));
            throw EDatabaseException(
                QStringLiteral("数据库脚本[%1]执行失败，%2").arg(name, TambDatabaseErrorText(code)));
        }
        version = script.Version;
    }
    // The connection used for the upgrade becomes this thread's connection.
    tConnections[FSerial] = std::move(persister);
    // Set only after every script has succeeded; if OpenFirst throws, the next Persister call
    // tries the whole open again.
    FReady = true;
}

// A thread that already has a connection returns it without taking the lock. The first thread runs
// OpenFirst under gOpenLock; later threads open a plain connection outside the lock.
TPersister& TDatabase::Persister() {
    if (auto it = tConnections.find(FSerial); it != tConnections.end())
        return *it->second;
    {
        std::lock_guard l(gOpenLock);
        if (!FReady) {
            OpenFirst();
            return *tConnections[FSerial];
        }
    }
    auto p = Connect(false);
    TPersister& ref = *p;
    tConnections[FSerial] = std::move(p);
    return ref;
}

// A query that returns no row is read as version 0.
int TDatabase::SchemaVersion() {
    auto ds = Persister().Query(QStringLiteral("PRAGMA user_version"));
    return ds->IsEmpty() ? 0 : ds->Fields(0).AsInteger();
}

// With no database set, each call goes to whatever Default returns at that moment.
TPersister& TPersisterProxy::CurrentPersister() {
    return (FDatabase ? FDatabase : TDatabase::Default())->Persister();
}

std::shared_ptr<IPersisterProxy> TPersisterProxy::Default() {
    static const std::shared_ptr<IPersisterProxy> proxy = std::make_shared<TPersisterProxy>();
    return proxy;
}

TPersister& TAncestorService::GetPersister() const { return TDatabase::Default()->Persister(); }
