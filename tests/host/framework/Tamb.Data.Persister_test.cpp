/*
 * Tests the local database layer against real SQLite files in temporary folders, going through
 * TDatabase and the TPersister that TDatabase::Persister() returns. The fixture builds a fresh
 * file with one table t, and each test runs statements through the persister and reads them back
 * as datasets. The tests cover parameter binding, how fields are read, and transactions nested
 * inside one thread and kept separate across threads. They also cover what happens when the file
 * disappears or is locked, read-only or not a database. The last tests check that schema scripts
 * upgrade a file once, and that the app's data, log and settings files get owner-only permissions.
 */
#include "Tamb.App.h"
#include "Tamb.Data.Persister.h"
#include "Tamb.Log.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <thread>

namespace {

// Each test gets its own temporary folder and database, so tests share no rows; QTemporaryDir
// removes the folder when the fixture is destroyed.
class PersisterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The table's columns cover integer key, text, real, big integer and a DATETIME column,
        // which the field tests below use to check how each kind is read.
        FDb = std::make_shared<TDatabase>(FDir.path() + QStringLiteral("/test.db"));
        P().ExecuteNoneQuery(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, amount REAL, "
                                            "big BIGINT, happened DATETIME)"));
    }
    TPersister& P() { return FDb->Persister(); }
    // Counts rows of t matching a condition that is pasted into the SQL as is, so callers pass
    // only fixed test text.
    int Count(const QString& where = QStringLiteral("1=1")) {
        return P().Query(QStringLiteral("SELECT COUNT(1) FROM t WHERE ") + where)->Fields(0).AsInteger();
    }
    QTemporaryDir FDir;
    std::shared_ptr<TDatabase> FDb;
};

TEST_F(PersisterTest, PositionalParametersBindByNumberNotByPlace) {
    // ":2" before ":1" in the text: each takes its own item of the list.
    P().ExecuteNoneQuery(QStringLiteral("INSERT INTO t (name,id) VALUES(:2,:1)"), QVariantList{7, QStringLiteral("甲")});
    // A single QVariant serves as the one positional value; the quote-laden text must arrive
    // verbatim, proving it was bound and not spliced into the SQL.
    P().ExecuteNoneQuery(QStringLiteral("INSERT INTO t (id,name) VALUES(8,:1)"), QVariant(QStringLiteral("x' OR '1'='1")));
    auto ds = P().Query(QStringLiteral("SELECT id,name FROM t ORDER BY id"));
    ASSERT_EQ(ds->RecordCount(), 2);
    EXPECT_EQ(ds->Fields(0).AsInteger(), 7);
    EXPECT_EQ(ds->Fields(1).AsString(), QStringLiteral("甲"));
    ds->Next();
    // A value is only ever a value, never SQL.
    EXPECT_EQ(ds->Fields(1).AsString(), QStringLiteral("x' OR '1'='1"));

    // One value for two placeholders must throw before writing, which the unchanged count of 2
    // confirms.
    EXPECT_THROW(P().ExecuteNoneQuery(QStringLiteral("INSERT INTO t (id,name) VALUES(:1,:2)"), QVariantList{9}),
                 EDatabaseException);
    EXPECT_EQ(Count(), 2);
}

TEST_F(PersisterTest, NamedParametersFromMap) {
    // The map key "Name" fills ":name", so named parameters match regardless of case.
    THashMap p{{QStringLiteral("id"), 1}, {QStringLiteral("Name"), QStringLiteral("乙")}};
    // Execute returns the number of rows changed: 1 for each hit, 0 when no row matches.
    EXPECT_EQ(P().Execute(QStringLiteral("INSERT INTO t (id,name) VALUES(:id,:name)"), p), 1);
    EXPECT_EQ(P().Execute(QStringLiteral("UPDATE t SET amount=:a WHERE name=:n"),
                          THashMap{{QStringLiteral("a"), 2.5}, {QStringLiteral("n"), QStringLiteral("乙")}}),
              1);
    EXPECT_EQ(P().Execute(QStringLiteral("UPDATE t SET amount=1 WHERE name=:n"), THashMap{{QStringLiteral("n"), QStringLiteral("无")}}), 0);

    QStringList col{QStringLiteral("before")};
    // GetColumn appends to the list it is given and keeps the existing "before" entry; the REAL
    // value 2.5 comes back as the text "2.5".
    P().GetColumn(col, QStringLiteral("SELECT amount FROM t WHERE id=:id"), THashMap{{QStringLiteral("id"), 1}});
    EXPECT_EQ(col, (QStringList{QStringLiteral("before"), QStringLiteral("2.5")}));

    try {
        // The map has no "missing" key; the exception must name the unbound placeholder so the log
        // shows which one.
        P().Execute(QStringLiteral("DELETE FROM t WHERE id=:missing"), p);
        FAIL() << "a parameter without a value must not run";
    } catch (const EDatabaseException& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral(":missing"))) << e.what();
    }
}

// One statement run for many rows binds each ":name" from its place in the
// name list, whatever the statement's order or case; every run is observed.
TEST_F(PersisterTest, RowsBindByNameOncePreparedAndEachRunIsObserved) {
    int runs = 0;
    // The observer is called once per execution; it is cleared afterwards so it stops referring to
    // the local counter.
    P().SetObserver([&](const QString&) { ++runs; });
    const QStringList names{QStringLiteral("Name"), QStringLiteral("id"), QStringLiteral("when")};
    // Values are pushed in the order of names (Name, id, when), not the statement's order, and
    // ":WHEN" still matches "when"; row r gets name "行r", id r + 1 and r seconds.
    P().ExecuteRows(QStringLiteral("INSERT INTO t (id,name,happened) VALUES(:id,:name,:WHEN)"), names, 3,
                    [](qsizetype r, QVariantList& v) {
                        v << QStringLiteral("行%1").arg(r) << int(r + 1)
                          << QVariant::fromValue(TDateTime::FromDate(2024, 2, 29, 8, 0, int(r)));
                    });
    P().SetObserver(nullptr);
    EXPECT_EQ(runs, 3);
    auto ds = P().Query(QStringLiteral("SELECT id,name,happened FROM t ORDER BY id"));
    ASSERT_EQ(ds->RecordCount(), 3);
    // Two Next calls reach the third row, r = 2, which has id 3, name "行2" and second 02.
    ds->Next();
    ds->Next();
    EXPECT_EQ(ds->Fields(0).AsInteger(), 3);
    EXPECT_EQ(ds->Fields(1).AsString(), QStringLiteral("行2"));
    EXPECT_EQ(ds->Fields(2).AsString(), QStringLiteral("2024-02-29 08:00:02"));

    // A parameter the list does not name, or a row short of values, writes nothing.
    EXPECT_THROW(P().ExecuteRows(QStringLiteral("INSERT INTO t (id,amount) VALUES(:id,:amount)"), names, 1,
                                 [](qsizetype, QVariantList& v) { v << QString() << 9 << QVariant(); }),
                 EDatabaseException);
    // One value for three names leaves ":id" without a value; the count stays 3, so neither
    // failure wrote a row.
    EXPECT_THROW(P().ExecuteRows(QStringLiteral("INSERT INTO t (id,name) VALUES(:id,:name)"), names, 1,
                                 [](qsizetype, QVariantList& v) { v << QStringLiteral("短"); }),
                 EDatabaseException);
    EXPECT_EQ(Count(), 3);
}

// Stored date texts are read by a fast path; it must give what the general
// parser gives, invalid days included, and hand back the stored text as it
// was.
TEST_F(PersisterTest, StoredDatesReadAsTheGeneralParserReadsThem) {
    // The set mixes real leap days, impossible days (2023-02-29, 2024-04-31, month 13, hour 24),
    // the 1899-12-30 and 1900 edges, years 0000 and 9999, and shapes the fast path must pass on
    // (date only, 'T', unpadded, leading space).
    const char* texts[] = {"2024-02-29 23:59:59", "2023-02-29 00:00:00", "1900-02-28 12:00:00", "1900-02-29 00:00:00",
                           "2000-02-29 06:30:00", "1899-12-30 00:00:00", "1899-12-29 18:00:00", "1600-03-01 00:00:00",
                           "0001-01-01 00:00:00", "0000-06-15 00:00:00", "9999-12-31 23:59:59", "2024-04-31 00:00:00",
                           "2024-13-01 00:00:00", "2024-12-01",          "2024-12-01 24:00:00",
                           "2024-12-01T08:00:00", "2024-1-5",            " 2024-12-01 08:00:00"};
    int id = 0;
    for (const char* text : texts)
        P().ExecuteNoneQuery(QStringLiteral("INSERT INTO t (id,happened) VALUES(:1,:2)"),
                             QVariantList{++id, QString::fromLatin1(text)});
    auto ds = P().Query(QStringLiteral("SELECT happened FROM t ORDER BY id"));
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        TDateTime expected;
        // Text the general parser rejects is expected to read as a default TDateTime, so the fast
        // path must fail the same way rather than guess.
        if (!TDateTime::TryParse(QString::fromLatin1(text), expected))
            expected = TDateTime();
        EXPECT_DOUBLE_EQ(ds->Fields(0).AsDateTime().Value(), expected.Value());
        // Whatever the parse result, the field hands back the stored text unchanged, and reading
        // date text as an integer gives 0.
        EXPECT_EQ(ds->Fields(0).AsString(), QString::fromLatin1(text));
        EXPECT_EQ(ds->Fields(0).AsInteger(), 0);
        ds->Next();
    }
    ds->First();
    EXPECT_EQ(ds->Fields(0).AsDateTime(), TDateTime::FromDate(2024, 2, 29, 23, 59, 59));
}

TEST_F(PersisterTest, ErrorsTellTheUserInChineseAndKeepTheStatementForTheLog) {
    P().ExecuteNoneQuery(QStringLiteral("INSERT INTO t (id,name) VALUES(1,'a')"));
    QStringList logged;
    // The logger observer captures each logged text so the test can confirm the full statement
    // reaches the log but not the user; it is cleared after the loop.
    TLoggerUtils::SetObserver([&](const QString&, const QString& text) { logged << text; });
    struct Case {
        QString sql;
        QString cause;
    };
    // The three failures are a duplicate primary key (id 1 was inserted above), a missing table
    // and a misspelled keyword; each must map to a Chinese cause.
    for (const Case& c : {Case{QStringLiteral("INSERT INTO t (id,name) VALUES(1,'dup')"), QStringLiteral("已经存在")},
                          Case{QStringLiteral("INSERT INTO nowhere VALUES(1)"), QStringLiteral("结构")},
                          Case{QStringLiteral("SELEC id FROM t"), QStringLiteral("结构")}}) {
        logged.clear();
        try {
            P().ExecuteNoneQuery(c.sql);
            ADD_FAILURE() << "ran " << c.sql.toStdString();
        } catch (const EDatabaseException& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("本地数据库操作失败："))) << e.what();
            EXPECT_TRUE(e.Message().contains(c.cause)) << e.what();
            // Neither the statement nor the engine's English reaches the user.
            EXPECT_FALSE(e.Message().contains(QStringLiteral("SQL"))) << e.what();
            // Any run of four or more Latin letters in the message fails the test, which keeps out
            // both the SQL text and SQLite's English error text.
            EXPECT_FALSE(e.Message().contains(QRegularExpression(QStringLiteral("[A-Za-z]{4,}")))) << e.what();
            // Exactly one log entry per failure, and it must hold the full statement.
            ASSERT_EQ(logged.size(), 1);
            EXPECT_TRUE(logged[0].contains(c.sql)) << logged[0].toStdString();
        }
    }
    TLoggerUtils::SetObserver(nullptr);
}

TEST_F(PersisterTest, WritesStopOnceTheFileIsDeletedOrMoved) {
    for (const bool rename : {false, true}) {
        SCOPED_TRACE(rename ? "moved" : "deleted");
        // Each pass uses its own file, so the deleted case cannot affect the moved case.
        auto db = std::make_shared<TDatabase>(FDir.path() + QStringLiteral("/gone%1.db").arg(rename));
        TPersister& p = db->Persister();
        p.ExecuteNoneQuery(QStringLiteral("CREATE TABLE g (v TEXT)"));
        p.ExecuteNoneQuery(QStringLiteral("INSERT INTO g VALUES('kept')"));
        // A transaction that is open when the file goes may not commit into it.
        p.StartTransaction();
        p.ExecuteNoneQuery(QStringLiteral("INSERT INTO g VALUES('late')"));
        if (rename) {
            ASSERT_TRUE(QFile::rename(db->Path(), db->Path() + QStringLiteral(".elsewhere")));
        } else {
            ASSERT_TRUE(QFile::remove(db->Path()));
        }
        // The insert made inside the open transaction must not be committed into the file once it
        // is gone; Rollback then ends the transaction so the persister is usable again.
        EXPECT_THROW(p.Commit(), EDatabaseException);
        p.Rollback();
        // After the failed commit the database reports it has moved, and later writes are refused
        // with the "已被删除或移走" message.
        EXPECT_TRUE(db->HasMoved());

        // True only if the write throws EDatabaseException with that message; any other outcome
        // counts as not refused.
        auto refused = [](const std::function<void()>& write) {
            try {
                write();
            } catch (const EDatabaseException& e) {
                return e.Message().contains(QStringLiteral("已被删除或移走"));
            }
            return false;
        };
        EXPECT_TRUE(refused([&] { p.ExecuteNoneQuery(QStringLiteral("INSERT INTO g VALUES('x')")); }));
        EXPECT_TRUE(refused([&] { p.StartTransaction(); }));
        // Every connection to the file stops, not only the one that noticed.
        bool otherRefused = false;
        // A new thread gets its own persister, so this checks that the moved state is kept on the
        // database, not on one connection.
        std::thread([&] {
            otherRefused = refused([&] { db->Persister().ExecuteNoneQuery(QStringLiteral("INSERT INTO g VALUES('y')")); });
        }).join();
        EXPECT_TRUE(otherRefused);
        // Reading what is there still works.
        EXPECT_EQ(p.Query(QStringLiteral("SELECT COUNT(1) FROM g"))->Fields(0).AsInteger(), 1);
    }
}

TEST_F(PersisterTest, FieldsReportKindAndDisplayName) {
    // 1 << 40 needs more than 32 bits, so the BIGINT column must report LargeInt and round-trip
    // the full value.
    P().ExecuteNoneQuery(QStringLiteral("INSERT INTO t VALUES(1,:1,:2,:3,:4)"),
                         QVariantList{QStringLiteral("丙"), 12.25, qint64(1) << 40,
                                      QVariant::fromValue(TDateTime::FromDate(2024, 3, 5, 14, 30, 15))});
    // The aliases check that DisplayName is the name as written (Id, nada, n); NULL AS nada has no
    // stored type, and COUNT(1) is an integer.
    auto ds = P().Query(QStringLiteral("SELECT id AS Id,name,amount,big,happened,NULL AS nada,COUNT(1) AS n FROM t"));
    struct Case {
        int index;
        const char* name;
        TFieldKind kind;
    };
    const Case cases[] = {{0, "Id", TFieldKind::Integer},    {1, "name", TFieldKind::Text},
                          {2, "amount", TFieldKind::Float},  {3, "big", TFieldKind::LargeInt},
                          {4, "happened", TFieldKind::DateTime}, {5, "nada", TFieldKind::Null},
                          {6, "n", TFieldKind::Integer}};
    for (const Case& c : cases) {
        EXPECT_EQ(ds->Fields(c.index).DisplayName(), QString::fromLatin1(c.name));
        EXPECT_EQ(ds->Fields(c.index).Kind(), c.kind) << c.name;
    }
    EXPECT_EQ(ds->Fields(3).AsLargeInt(), qint64(1) << 40);
    EXPECT_DOUBLE_EQ(ds->Fields(2).AsFloat(), 12.25);
    EXPECT_TRUE(ds->Fields(5).IsNull());
    // A NULL field yields an invalid QVariant, not an empty string or zero.
    EXPECT_FALSE(ds->Fields(5).Value().isValid());

    // Stored as text, handed out as a date-time value.
    EXPECT_EQ(P().Query(QStringLiteral("SELECT happened FROM t"))->Fields(0).AsString(), QStringLiteral("2024-03-05 14:30:15"));
    const QVariant v = ds->Fields(4).Value();
    ASSERT_EQ(v.typeId(), qMetaTypeId<TDateTime>());
    EXPECT_EQ(v.value<TDateTime>().ToString(), QStringLiteral("2024-03-05 14:30:15"));
    // FieldByName matches "HAPPENED" to the lower-case column, so lookups ignore case.
    EXPECT_EQ(ds->FieldByName(QStringLiteral("HAPPENED")).AsDateTime(), TDateTime::FromDate(2024, 3, 5, 14, 30, 15));
}

TEST_F(PersisterTest, QueryLimitAndPages) {
    // The 25 inserts run in one transaction.
    P().StartTransaction();
    for (int i = 1; i <= 25; ++i)
        P().ExecuteNoneQuery(QStringLiteral("INSERT INTO t (id,name) VALUES(:1,:2)"),
                             QVariantList{i, i % 2 ? QStringLiteral("odd") : QStringLiteral("even")});
    P().Commit();

    // The third argument limits the rows returned; -1 means no limit, giving all 25.
    EXPECT_EQ(P().Query(QStringLiteral("SELECT id FROM t"), THashMap(), 3)->RecordCount(), 3);
    EXPECT_EQ(P().Query(QStringLiteral("SELECT id FROM t"), THashMap(), -1)->RecordCount(), 25);

    const QString sql = QStringLiteral("SELECT id FROM t WHERE name=:name ORDER BY id DESC");
    // Odd ids in descending order are 25, 23, ..., 1, which is 13 rows.
    const THashMap odd{{QStringLiteral("name"), QStringLiteral("odd")}}; // 13 rows: 25,23,...,1
    struct Case {
        int page, size, count, first;
    };
    // Page 2 of size 5 starts at the sixth odd id (15), page 3 holds the last three (5, 3, 1),
    // page 4 is empty, and page 0 gives the same rows as page 1.
    for (const Case& c : {Case{1, 5, 5, 25}, Case{2, 5, 5, 15}, Case{3, 5, 3, 5}, Case{4, 5, 0, 0}, Case{0, 5, 5, 25}}) {
        auto ds = P().QueryPage(c.page, c.size, odd, sql);
        EXPECT_EQ(ds->RecordCount(), c.count) << "page " << c.page;
        if (c.count) {
            EXPECT_EQ(ds->Fields(0).AsInteger(), c.first) << "page " << c.page;
        }
    }
}

TEST_F(PersisterTest, GuardRollsBackWhenTheWorkFails) {
    auto work = [&] {
        // If the duplicate insert throws, tx is destroyed without Commit and must roll back the
        // first insert as well.
        TTransaction tx(P());
        P().ExecuteNoneQuery(QStringLiteral("INSERT INTO t (id) VALUES(1)"));
        P().ExecuteNoneQuery(QStringLiteral("INSERT INTO t (id) VALUES(1)")); // duplicate key
        tx.Commit();
    };
    EXPECT_THROW(work(), EDatabaseException);
    // The guard leaves no transaction open, so the count afterwards is 0, not 1.
    EXPECT_FALSE(P().InTransaction());
    EXPECT_EQ(Count(), 0);

    {
        TTransaction tx(P());
        P().ExecuteNoneQuery(QStringLiteral("INSERT INTO t (id) VALUES(2)"));
        tx.Commit();
    }
    EXPECT_EQ(Count(), 1);
}

TEST_F(PersisterTest, NestedTransactionsEndInnermostFirst) {
    P().StartTransaction();
    P().ExecuteNoneQuery(QStringLiteral("INSERT INTO t (id) VALUES(1)"));
    // What a writer does when it finds a transaction already open: it
    // leaves it to its owner.
    const bool owned = !P().InTransaction();
    EXPECT_FALSE(owned);

    P().StartTransaction();
    P().ExecuteNoneQuery(QStringLiteral("INSERT INTO t (id) VALUES(2)"));
    // Rolling back the inner level discards only id 2; the outer transaction stays open, as the
    // next check shows.
    P().Rollback();
    EXPECT_TRUE(P().InTransaction());
    P().StartTransaction();
    P().ExecuteNoneQuery(QStringLiteral("INSERT INTO t (id) VALUES(3)"));
    P().Commit();
    // The second Commit closes the outermost level; ids 1 and 3 remain.
    P().Commit();
    EXPECT_FALSE(P().InTransaction());
    QStringList ids;
    P().GetColumn(ids, QStringLiteral("SELECT id FROM t ORDER BY id"), THashMap());
    EXPECT_EQ(ids, (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
    // With no transaction open, Commit throws instead of being ignored.
    EXPECT_THROW(P().Commit(), EDatabaseException);
}

TEST_F(PersisterTest, EachThreadHasItsOwnTransaction) {
    P().StartTransaction();
    P().ExecuteNoneQuery(QStringLiteral("INSERT INTO t (id) VALUES(1)"));
    bool otherInTransaction = true;
    int otherSees = -1;
    std::thread([&] {
        // Persister() on another thread gives a separate connection with its own transaction
        // state, so the first thread's open transaction is invisible to it.
        TPersister& other = FDb->Persister();
        otherInTransaction = other.InTransaction();
        otherSees = other.Query(QStringLiteral("SELECT COUNT(1) FROM t"))->Fields(0).AsInteger();
    }).join();
    EXPECT_FALSE(otherInTransaction);
    EXPECT_EQ(otherSees, 0); // not committed yet
    P().Commit();
    // After the commit a new thread sees the row.
    std::thread([&] { otherSees = FDb->Persister().Query(QStringLiteral("SELECT COUNT(1) FROM t"))->Fields(0).AsInteger(); })
        .join();
    EXPECT_EQ(otherSees, 1);
}

TEST_F(PersisterTest, ConcurrentWritersQueueInsteadOfFailing) {
    // Writers on two threads and this one, each in its own transactions.
    auto writer = [this](int base) {
        TPersister& p = FDb->Persister();
        for (int i = 0; i < 40; ++i) {
            // Read first, then write: the order that strands a deferred
            // transaction behind another writer.
            TTransaction tx(p);
            // Reading first lets a plain deferred transaction hold only a read lock, and its later
            // write can fail while another writer holds the lock; the persister must wait its turn
            // instead.
            p.Query(QStringLiteral("SELECT COUNT(1) FROM t"));
            p.ExecuteNoneQuery(QStringLiteral("INSERT INTO t (id,name) VALUES(:1,:2)"), QVariantList{base + i, base});
            tx.Commit();
        }
    };
    std::exception_ptr failure;
    // Exceptions cannot cross thread boundaries, so each writer stores its failure and the main
    // thread rethrows it after the joins.
    auto guarded = [&](int base) {
        try {
            writer(base);
        } catch (...) {
            failure = std::current_exception();
        }
    };
    std::thread a(guarded, 1000), b(guarded, 2000);
    guarded(3000);
    a.join();
    b.join();
    if (failure)
        std::rethrow_exception(failure);
    // Three writers times 40 inserts each gives 120 rows when none was dropped.
    EXPECT_EQ(Count(), 120);
}

TEST_F(PersisterTest, OpenTransactionKeepsOtherWritersOut) {
    // A transaction that has only read so far still owns the write lock, so
    // its own write cannot be refused later because someone slipped in.
    TDatabase::SetBusyTimeout(100);
    P().StartTransaction();
    P().Query(QStringLiteral("SELECT COUNT(1) FROM t"));
    bool otherWrote = false;
    // The other thread's insert must be refused, either at start or at commit, while this
    // transaction holds the lock after only a read.
    std::thread([&] {
        try {
            TTransaction tx(FDb->Persister());
            FDb->Persister().ExecuteNoneQuery(QStringLiteral("INSERT INTO t (id) VALUES(1)"));
            tx.Commit();
            otherWrote = true;
        } catch (const EDatabaseException&) {
        }
    }).join();
    TDatabase::SetBusyTimeout(5000);
    EXPECT_FALSE(otherWrote);
    // This transaction's own write still succeeds; only id 2 is committed, so the count is 1.
    EXPECT_NO_THROW(P().ExecuteNoneQuery(QStringLiteral("INSERT INTO t (id) VALUES(2)")));
    P().Commit();
    EXPECT_EQ(Count(), 1);
}

// Returns empty bytes when the file cannot be opened, so a missing file compares equal to another
// missing file.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(DatabaseFileTest, RefusesBadFilesAndLeavesThemAsTheyAre) {
    QTemporaryDir dir;
    const QString notDb = dir.path() + QStringLiteral("/notdb.db");
    {
        QFile f(notDb);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Plain text long enough to pass as a header, so SQLite must reject it by content rather
        // than by size.
        f.write("这不是数据库 -- just some text that is long enough to look like a header\n");
    }
    const QString readOnly = dir.path() + QStringLiteral("/readonly.db");
    const QString locked = dir.path() + QStringLiteral("/locked.db");
    for (const QString& path : {readOnly, locked}) {
        // Both files get a real table through SQLite directly, so the later failures come from
        // permissions and locks, not from content.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
        sqlite3_exec(raw, "CREATE TABLE keep (v TEXT); INSERT INTO keep VALUES('mine');", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    // Only read bits are left, so opening for writing must fail and be reported as read-only.
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup);

    // Another program holds the file.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(locked.toUtf8().constData(), &holder), SQLITE_OK);
    // Exclusive locking mode with an open exclusive transaction keeps the lock until the ROLLBACK
    // below.
    ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    TDatabase::SetBusyTimeout(100);

    struct Case {
        QString path;
        QString expected;
    };
    for (const Case& c : {Case{notDb, QStringLiteral("不是有效的数据库文件")}, Case{readOnly, QStringLiteral("只读")},
                          Case{locked, QStringLiteral("锁定")}}) {
        const QByteArray before = ReadAll(c.path);
        // Constructing TDatabase does not open the file; the failure is expected to surface from
        // Persister().
        TDatabase db(c.path);
        try {
            db.Persister();
            ADD_FAILURE() << "opened " << c.path.toStdString();
        } catch (const EDatabaseException& e) {
            EXPECT_TRUE(e.Message().contains(c.expected)) << e.what();
            // The message names both the cause and the file path.
            EXPECT_TRUE(e.Message().contains(c.path)) << e.what();
        }
        // A refused file must stay byte for byte as it was; no header, journal or upgrade may be
        // written into it.
        EXPECT_EQ(ReadAll(c.path), before) << c.path.toStdString();
    }
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    TDatabase::SetBusyTimeout(5000);

    // Once released, the same file opens and keeps its own table.
    TDatabase db(locked);
    // After the lock is released the same file opens with its own table intact.
    EXPECT_EQ(db.Persister().Query(QStringLiteral("SELECT v FROM keep"))->Fields(0).AsString(), QStringLiteral("mine"));
    EXPECT_GE(db.SchemaVersion(), 1);
}

// Returns the permission bits of a path (e.g. 0700), or -1 when stat fails.
int ModeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

TEST(PrivateFilesTest, DataLogsAndSettingsAreTheUsersAlone) {
    QTemporaryDir top;
    const QString data = top.path() + QStringLiteral("/data/ovra");
    const QString config = top.path() + QStringLiteral("/config/ovra");
    // A data folder left open by an earlier version is closed too.
    QDir().mkpath(data);
    ::chmod(QFile::encodeName(data).constData(), 0755);
    // Reset and ResetDefault drop any cached context and default database, so the new folders take
    // effect.
    TApp::Configure(QString(), data, config);
    TApp::Reset();
    TDatabase::ResetDefault();

    // A database write, a log line and a saved settings file each create their files under the new
    // folders.
    TDatabase::Default()->Persister().ExecuteNoneQuery(QStringLiteral("CREATE TABLE m (v TEXT)"));
    TLoggerUtils::Error(QStringLiteral("记录一行"));
    TApp::GetContext().GetSettings().SetValue(QStringLiteral("SOME_KEY"), QStringLiteral("1"));
    TApp::GetContext().GetSettings().Save();

    for (const QString& dir : {data, data + QStringLiteral("/logs"), config})
        EXPECT_EQ(ModeOf(dir), 0700) << dir.toStdString();
    const QString db = data + QStringLiteral("/ovra.db");
    // The -wal and -shm companions are expected, so the default database runs in WAL mode and they
    // must be private too.
    for (const QString& file : {db, db + QStringLiteral("-wal"), db + QStringLiteral("-shm"), TLoggerUtils::ErrorLogPath(),
                                config + QStringLiteral("/settings.ini")})
        EXPECT_EQ(ModeOf(file), 0600) << file.toStdString();

    // The shared test folders are restored so later tests do not use this temporary tree.
    TDatabase::ResetDefault();
    TApp::Configure(QString(), TestSupport::DataDir(), TestSupport::ConfigDir());
    TApp::Reset();
}

TEST(DatabaseSchemaTest, LaterScriptsUpgradeAnExistingFileOnce) {
    QTemporaryDir root;
    // Schema scripts are read from resources/db under the configured root, in file-name order.
    const QString scripts = root.path() + QStringLiteral("/resources/db");
    QDir().mkpath(scripts);
    auto write = [&](const QString& name, const QByteArray& sql) {
        QFile f(scripts + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(sql);
    };
    const QString saved = TTambApp::GetRootPath();
    TApp::Configure(root.path(), QString(), QString());
    const QString path = root.path() + QStringLiteral("/upgrade.db");

    write(QStringLiteral("001_first.sql"), "CREATE TABLE a (v TEXT); INSERT INTO a VALUES('seed');");
    // The first open of a new file applies 001 and records version 1.
    EXPECT_EQ(TDatabase(path).SchemaVersion(), 1);

    write(QStringLiteral("002_second.sql"), "CREATE TABLE b (v TEXT); INSERT INTO a VALUES('two');");
    write(QStringLiteral("010_broken.sql"), "CREATE TABLE c (v TEXT); INSERT INTO nowhere VALUES(1);");
    try {
        // With 002 and 010 present, the open must fail and name the broken script.
        TDatabase(path).Persister();
        ADD_FAILURE() << "a broken script was applied";
    } catch (const EDatabaseException& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("010_broken.sql"))) << e.what();
    }
    QFile::remove(scripts + QStringLiteral("/010_broken.sql"));
    {
        TDatabase db(path);
        // The good script stayed applied, the broken one left nothing behind.
        EXPECT_EQ(db.SchemaVersion(), 2);
        EXPECT_EQ(db.Persister().Query(QStringLiteral("SELECT COUNT(1) FROM a"))->Fields(0).AsInteger(), 2);
        EXPECT_TRUE(db.Persister().Query(QStringLiteral("SELECT name FROM sqlite_master WHERE name='c'"))->IsEmpty());
    }
    // Opening again does not re-run 002; the table still has 2 rows (the seed and "two").
    EXPECT_EQ(TDatabase(path).Persister().Query(QStringLiteral("SELECT COUNT(1) FROM a"))->Fields(0).AsInteger(), 2);
    // The saved root is restored so later tests read their scripts from the usual place.
    TApp::Configure(saved, QString(), QString());
}

} // namespace
