#include "Tamb.Data.Backup.h"

#include "Tamb.App.h"
#include "Tamb.Files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <sqlite3.h>

namespace {
struct TConnection {
    sqlite3* Db = nullptr;
    ~TConnection() {
        if (Db)
            sqlite3_close_v2(Db);
    }
};

QString ErrorOf(sqlite3* db) {
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}
} // namespace

QString TDatabaseBackup::BackupDir() {
    return TApp::GetLocalDataDir() + QStringLiteral("/backup");
}

QStringList TDatabaseBackup::Copies(const QString& ADir) {
    // The names sort by their time stamps.
    QStringList names =
        QDir(ADir).entryList({QStringLiteral("ovra-????????-??????-???-??.db")}, QDir::Files, QDir::Name);
    std::reverse(names.begin(), names.end());
    QStringList out;
    for (const QString& n : names)
        out << QDir(ADir).filePath(n);
    return out;
}

QString TDatabaseBackup::Run(const QString& ASource, const QString& ADir, int AKeep,
                             const std::function<void(int, int)>& AProgress) {
    if (!QFile::exists(ASource))
        throw ETambException(QStringLiteral("数据库文件[%1]不存在，无法备份").arg(ASource));
    if (!TambMakePrivateDir(ADir))
        throw ETambException(QStringLiteral("无法创建备份目录[%1]").arg(ADir));
    // The names sort as the copies were made.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString target;
    for (int n = 0; target.isEmpty() || QFile::exists(target); ++n)
        target =
            QDir(ADir).filePath(QStringLiteral("ovra-%1-%2.db").arg(stamp).arg(n, 2, 10, QLatin1Char('0')));
    const QString temp = target + QStringLiteral(".part");
    QFile::remove(temp);

    {
        TConnection src, dst;
        if (sqlite3_open_v2(QFile::encodeName(ASource).constData(), &src.Db, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK)
            throw ETambException(QStringLiteral("无法打开数据库进行备份:%1").arg(ErrorOf(src.Db)));
        sqlite3_busy_timeout(src.Db, 5000);
        if (sqlite3_open_v2(QFile::encodeName(temp).constData(), &dst.Db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            throw ETambException(QStringLiteral("无法创建备份文件:%1").arg(ErrorOf(dst.Db)));
        sqlite3_backup* b = sqlite3_backup_init(dst.Db, "main", src.Db, "main");
        if (!b)
            throw ETambException(QStringLiteral("无法开始备份:%1").arg(ErrorOf(dst.Db)));
        int rc;
        // A step at a time so the caller can show how far it got; a page
        // the client writes meanwhile makes SQLite start over, which keeps
        // the copy consistent.
        do {
            rc = sqlite3_backup_step(b, 256);
            if (AProgress)
                AProgress(sqlite3_backup_pagecount(b) - sqlite3_backup_remaining(b),
                          sqlite3_backup_pagecount(b));
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                sqlite3_sleep(50);
        } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
        sqlite3_backup_finish(b);
        if (rc != SQLITE_DONE) {
            const QString why = QString::fromUtf8(sqlite3_errstr(rc));
            sqlite3_close_v2(dst.Db);
            dst.Db = nullptr;
            QFile::remove(temp);
            throw ETambException(QStringLiteral("备份数据失败:%1").arg(why));
        }
    }
    if (!QFile::rename(temp, target)) {
        QFile::remove(temp);
        throw ETambException(QStringLiteral("无法保存备份文件[%1]").arg(target));
    }
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QStringList copies = Copies(ADir);
    for (qsizetype i = std::max(AKeep, 1); i < copies.size(); ++i)
        QFile::remove(copies.at(i));
    return target;
}
