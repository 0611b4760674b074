/*
 * Tests TEntityFetcher and TEntityExecutor on the fresh database that DataTest provides.
 * FetcherTest::Seed writes four notices whose owners, read flags and dates the counting and
 * ordering cases rely on, then clears the statement record so each test sees only its own SQL. A
 * fetcher is built by chaining conditions, orders and a limit, and ends in a call that runs SQL: a
 * count, a list, one row, a column or a page. Executors take the same conditions for batch updates
 * and removals, and write entities singly or as lists, inside or outside the caller's transaction.
 */
#include "DataTestSupport.h"
#include "TambApp.Data.Entities.h"
#include "TambApp.Data.EntityPersister.h"

namespace {

// The columns in the order every SELECT lists them, all lower case.
const QString kNoticeColumns = QStringLiteral("tzggid,djxh,tzzy,fbrq,tzfl,blqx1,blsj,ydbz");

class FetcherTest : public DataTest {
protected:
    IEntityFetcher<TNotice>::Ptr Notices() { return TEntityFetcher<TNotice>::Create(FProxy); }
    // n1 to n3 belong to A and n4 to B. Only n1 is marked read, and the dates run from May 1 to 4
    // in id order. Setting n1's blqx1 to NULL gives IsNull one row and IsNotNull three.
    void Seed() {
        auto exec = TEntityExecutor<TNotice>::Create(FProxy);
        TObjectListEx<TNotice> list;
        const struct {
            const char* id;
            const char* djxh;
            const char* ydbz;
            int day;
        } rows[] = {{"n1", "A", "1", 1}, {"n2", "A", "0", 2}, {"n3", "A", "0", 3}, {"n4", "B", "0", 4}};
        for (const auto& r : rows) {
            auto n = TNotice::CreateInstance();
            n->tzggid = QString::fromLatin1(r.id);
            n->djxh = QString::fromLatin1(r.djxh);
            n->Ydbz = QString::fromLatin1(r.ydbz);
            n->fbrq = TDateTime::FromDate(2024, 5, r.day, 9, 30, 0);
            n->tzzy = QStringLiteral("通知") + n->tzggid;
            list.Add(std::move(n));
        }
        exec->SaveEntities(list);
        P().ExecuteNoneQuery(QStringLiteral("UPDATE t_notices SET blqx1=NULL WHERE tzggid='n1'"));
        FStatements.clear();
    }
};

// The texts are compared to the character, double spaces included. Property names become
// lower-case columns (YDBZ → ydbz), each condition gets a parameter numbered in order (:_c1,
// :_c2), Limit appears in neither text, and the count drops DISTINCT and ORDER BY.
TEST_F(FetcherTest, StatementTexts) {
    struct Case {
        const char* what;
        std::function<IEntityFetcher<TNotice>::Ptr(IEntityFetcher<TNotice>::Ptr)> build;
        QString select;
        QString count;
    };
    const QString from = kNoticeColumns + QStringLiteral(" FROM t_notices");
    const Case cases[] = {
        {"nothing", [](auto f) { return f; }, QStringLiteral("SELECT ") + from + QStringLiteral(" "),
         QStringLiteral("SELECT COUNT(1) FROM t_notices")},
        {"distinct", [](auto f) { return f->Distinct(); }, QStringLiteral("SELECT  DISTINCT ") + from + QStringLiteral(" "),
         QStringLiteral("SELECT COUNT(1) FROM t_notices")},
        {"orders", [](auto f) { return f->Desc(QStringLiteral("fbrq"))->Asc(QStringLiteral("YDBZ")); },
         QStringLiteral("SELECT ") + from + QStringLiteral("  ORDER BY fbrq DESC,ydbz ASC"),
         QStringLiteral("SELECT COUNT(1) FROM t_notices")},
        {"where and order",
         [](auto f) { return f->Eq(QStringLiteral("djxh"), QStringLiteral("A"))->Limit(5)->Asc(QStringLiteral("tzggid")); },
         QStringLiteral("SELECT ") + from + QStringLiteral(" WHERE djxh=:_c1  ORDER BY tzggid ASC"),
         QStringLiteral("SELECT COUNT(1) FROM t_notices WHERE djxh=:_c1")},
        {"two conditions on one property",
         [](auto f) { return f->Eq(QStringLiteral("djxh"), QStringLiteral("A"))->Eq(QStringLiteral("Djxh"), QStringLiteral("B")); },
         QStringLiteral("SELECT ") + from + QStringLiteral(" WHERE djxh=:_c1 AND djxh=:_c2 "),
         QStringLiteral("SELECT COUNT(1) FROM t_notices WHERE djxh=:_c1 AND djxh=:_c2")},
    };
    for (const Case& c : cases) {
        auto f = c.build(Notices());
        EXPECT_EQ(f->SelectText(), c.select) << c.what;
        EXPECT_EQ(f->CountText(), c.count) << c.what;
    }
}

// With dates May 1–4, Lt May 2 finds n1 and Le finds n1 and n2, while Gt together with Ge n4
// leaves only n4. Between includes both ends, and an empty IsIn list matches nothing. The SQL-like
// value matches no row because it is bound to a parameter rather than pasted into the text.
TEST_F(FetcherTest, ConditionsAccumulateAndBindTheirValues) {
    Seed();
    EXPECT_EQ(Notices()->GetCount(), 4);
    EXPECT_EQ(Notices()->Eq(QStringLiteral("djxh"), QStringLiteral("A"))->GetCount(), 3);
    // Two Eq on one property: both hold, nothing is replaced.
    EXPECT_EQ(Notices()->Eq(QStringLiteral("djxh"), QStringLiteral("A"))->Eq(QStringLiteral("djxh"), QStringLiteral("B"))->GetCount(), 0);
    EXPECT_EQ(Notices()->Eq(QStringLiteral("djxh"), QStringLiteral("A"))->Eq(QStringLiteral("djxh"), QStringLiteral("A"))->GetCount(), 3);

    struct Case {
        const char* what;
        IEntityFetcher<TNotice>::Ptr fetcher;
        int expected;
    };
    const TDateTime d2 = TDateTime::FromDate(2024, 5, 2, 9, 30, 0);
    const Case cases[] = {
        {"Ne", Notices()->Ne(QStringLiteral("djxh"), QStringLiteral("A")), 1},
        {"Lt date", Notices()->Lt(QStringLiteral("fbrq"), QVariant::fromValue(d2)), 1},
        {"Le date", Notices()->Le(QStringLiteral("fbrq"), QVariant::fromValue(d2)), 2},
        {"Gt / Ge", Notices()->Gt(QStringLiteral("fbrq"), QVariant::fromValue(d2))->Ge(QStringLiteral("tzggid"), QStringLiteral("n4")), 1},
        {"Like", Notices()->Like(QStringLiteral("tzzy"), QStringLiteral("%n2%")), 1},
        {"IsNull", Notices()->IsNull(QStringLiteral("blqx1")), 1},
        {"IsNotNull", Notices()->IsNotNull(QStringLiteral("blqx1")), 3},
        {"Between", Notices()->Between(QStringLiteral("tzggid"), QStringLiteral("n2"), QStringLiteral("n3")), 2},
        {"IsIn list", Notices()->IsIn(QStringLiteral("tzggid"), QVariantList{QStringLiteral("n1"), QStringLiteral("n4")}), 2},
        {"IsIn constants", Notices()->IsIn(QStringLiteral("tzggid"), {QStringLiteral("n1")}), 1},
        {"IsIn strings", Notices()->IsIn(QStringLiteral("tzggid"), QStringList{QStringLiteral("n2"), QStringLiteral("n3"), QStringLiteral("zz")}), 2},
        {"IsIn empty", Notices()->IsIn(QStringLiteral("tzggid"), QVariantList()), 0},
        {"NotIn list", Notices()->NotIn(QStringLiteral("tzggid"), QVariantList{QStringLiteral("n1")}), 3},
        {"NotIn constants", Notices()->NotIn(QStringLiteral("tzggid"), {QStringLiteral("n1"), QStringLiteral("n2")}), 2},
        {"value that looks like SQL", Notices()->Eq(QStringLiteral("djxh"), QStringLiteral("A' OR '1'='1")), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.fetcher->GetCount(), c.expected) << c.what;
}

// Among A's rows, ydbz ascending puts the unread n2 and n3 before n1, and fbrq descending puts n3
// before n2; the limit keeps those two.
TEST_F(FetcherTest, ListGetOneAndProperties) {
    Seed();
    TObjectListEx<TNotice> rows;
    EXPECT_TRUE(Notices()->Eq(QStringLiteral("djxh"), QStringLiteral("A"))->Asc(QStringLiteral("Ydbz"))->Desc(QStringLiteral("fbrq"))->Limit(2)->List(rows));
    ASSERT_EQ(rows.Count(), 2);
    EXPECT_EQ(rows[0]->tzggid, QStringLiteral("n3"));
    EXPECT_EQ(rows[1]->tzggid, QStringLiteral("n2"));
    EXPECT_EQ(rows[0]->fbrq, TDateTime::FromDate(2024, 5, 3, 9, 30, 0));

    // Several rows match: the first comes back, and it is the caller's.
    std::unique_ptr<TNotice> one = Notices()->Desc(QStringLiteral("tzggid"))->Limit(3)->GetOne();
    ASSERT_TRUE(one);
    EXPECT_EQ(one->tzggid, QStringLiteral("n4"));
    // No matching row gives an empty pointer.
    EXPECT_FALSE(Notices()->Eq(QStringLiteral("djxh"), QStringLiteral("C"))->GetOne());

    // Without a list argument, GetProperty joins the values with commas in the fetcher's order.
    EXPECT_EQ(Notices()->Eq(QStringLiteral("djxh"), QStringLiteral("A"))->Asc(QStringLiteral("tzggid"))->GetProperty(QStringLiteral("tzggid")),
              QStringLiteral("n1,n2,n3"));
    QVariantList values;
    Notices()->Eq(QStringLiteral("tzggid"), QStringLiteral("n1"))->GetProperty(QStringLiteral("blqx1"), values);
    ASSERT_EQ(values.size(), 1);
    EXPECT_FALSE(values[0].isValid()); // null column: unassigned value
    QStringList dates;
    // Dates come back as yyyy-MM-dd HH:mm:ss text, and the property name's case does not matter.
    Notices()->Desc(QStringLiteral("fbrq"))->Limit(1)->GetProperty(QStringLiteral("Fbrq"), dates);
    EXPECT_EQ(dates, QStringList{QStringLiteral("2024-05-04 09:30:00")});
}

// An empty table yields an empty string, and the statement that ran keeps the order but not the
// limit.
TEST_F(FetcherTest, NewestSendOnOfEmptyTableIsEmptyText) {
    auto f = TEntityFetcher<TShortMessage>::Create(FProxy)->Desc(QStringLiteral("SendOn"))->Limit(1);
    EXPECT_EQ(f->GetProperty(QStringLiteral("SendOn")), QString());
    EXPECT_EQ(FStatements.last(), QStringLiteral("SELECT sendon FROM t_messages  ORDER BY sendon DESC"));
}

// With no match, only the count runs, wrapped around the select, and the caller's list keeps its
// one entry. With 23 rows newest first, page 3 of size 10 is positions 21–23, which are g03, g02
// and g01. The total 23 is returned, and Limit(2) is ignored.
TEST_F(FetcherTest, Pages) {
    TObjectListEx<TNotice> keep;
    keep.Add(TNotice::CreateInstance());
    // Nothing matches: 0, the rows untouched, and only the count ran.
    EXPECT_EQ(Notices()->Eq(QStringLiteral("djxh"), QStringLiteral("none"))->GetPage(1, 10, keep), 0);
    EXPECT_EQ(keep.Count(), 1);
    ASSERT_EQ(FStatements.size(), 1);
    EXPECT_TRUE(FStatements[0].startsWith(QStringLiteral("SELECT COUNT(1) FROM (SELECT "))) << FStatements[0].toStdString();

    auto exec = TEntityExecutor<TNotice>::Create(FProxy);
    TObjectListEx<TNotice> list;
    for (int i = 1; i <= 23; ++i) {
        auto n = TNotice::CreateInstance();
        n->tzggid = QStringLiteral("g%1").arg(i, 2, 10, QLatin1Char('0'));
        n->djxh = QStringLiteral("A");
        n->fbrq = TDateTime::FromDate(2024, 1, i);
        list.Add(std::move(n));
    }
    exec->SaveEntities(list);

    TObjectListEx<TNotice> page;
    EXPECT_EQ(Notices()->Eq(QStringLiteral("djxh"), QStringLiteral("A"))->Desc(QStringLiteral("fbrq"))->Limit(2)->GetPage(3, 10, page), 23);
    ASSERT_EQ(page.Count(), 3); // the limit plays no part
    EXPECT_EQ(page[0]->tzggid, QStringLiteral("g03"));
    EXPECT_EQ(page[0]->fbrq, TDateTime::FromDate(2024, 1, 3)); // still a date through the page query
}

// Each of the four calls names a property with no column and must throw the same message, and the
// fetcher's SelectText stays as before. IsAdmin exists on TUser but has no column, so it fails
// too. GetById needs an Id property, which TNotice lacks; TUser's admin row comes from the schema.
TEST_F(FetcherTest, Failures) {
    const QString unmapped =
        QStringLiteral("找不到属性[TNotice.nosuch]对应的数据库字段,请检查属性定义中是否具有名为Column或者Id的自定义属性");
    auto f = Notices()->Eq(QStringLiteral("djxh"), QStringLiteral("A"));
    const QString before = f->SelectText();
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { f->Eq(QStringLiteral("nosuch"), 1); }, [&] { f->IsIn(QStringLiteral("nosuch"), {1, 2}); },
             [&] { f->Asc(QStringLiteral("nosuch")); }, [&] { f->GetProperty(QStringLiteral("nosuch")); }}) {
        try {
            call();
            ADD_FAILURE() << "an unmapped property was accepted";
        } catch (const ETambException& e) {
            EXPECT_EQ(e.Message(), unmapped);
        }
    }
    EXPECT_EQ(f->SelectText(), before);
    // A property that exists but is not stored is unmapped too.
    EXPECT_THROW(TEntityFetcher<TUser>::Create(FProxy)->Eq(QStringLiteral("IsAdmin"), true), ETambException);

    try {
        Notices()->GetById(QStringLiteral("n1"));
        FAIL();
    } catch (const ETambException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("实体类[TNotice]未定义ID属性"));
    }
    auto admin = TEntityFetcher<TUser>::Create(FProxy)->GetById(QStringLiteral("admin"));
    ASSERT_TRUE(admin);
    EXPECT_EQ(admin->LoginId, QStringLiteral("admin"));
}

// Built from a TEntity reference, the fetcher uses the object's run-time class; the count of 1 is
// the taxpayer the schema holds.
TEST_F(FetcherTest, EntityTypeFromAnObject) {
    // The run-time class of the object names the table and columns.
    TTaxpayer probe;
    const TEntity& asEntity = probe;
    auto f = TEntityFetcher<TTaxpayer>::Create(asEntity, FProxy);
    EXPECT_TRUE(f->SelectText().contains(QStringLiteral(" FROM t_taxpayers ")));
    EXPECT_EQ(f->GetCount(), 1);
}

class ExecutorTest : public FetcherTest {};

// Removing B's rows removes n4 alone. The update reaches A's rows except n1, which are n2 and n3.
// With n1 already read, three rows end up with ydbz 1. Map keys are property names: Ydbz writes
// the column ydbz but keeps its own parameter name. An unknown key throws, and a remove with no
// condition clears the last 3 rows.
TEST_F(ExecutorTest, BatchRemoveAndUpdate) {
    Seed();
    EXPECT_EQ(TEntityExecutor<TNotice>::Create(FProxy)->Eq(QStringLiteral("djxh"), QStringLiteral("B"))->BatchRemove(), 1);
    EXPECT_EQ(Count(QStringLiteral("t_notices")), 3);

    THashMap values{{QStringLiteral("Ydbz"), QStringLiteral("1")}, {QStringLiteral("tzfl"), QStringLiteral("02")}};
    FStatements.clear();
    EXPECT_EQ(TEntityExecutor<TNotice>::Create(FProxy)
                  ->Eq(QStringLiteral("djxh"), QStringLiteral("A"))
                  ->Ne(QStringLiteral("tzggid"), QStringLiteral("n1"))
                  ->BatchUpdate(values),
              2);
    EXPECT_EQ(FStatements.last(),
              QStringLiteral("UPDATE t_notices SET ydbz=:Ydbz,tzfl=:tzfl  WHERE djxh=:_c1 AND tzggid<>:_c2"));
    EXPECT_TRUE(values.ContainsKey(QStringLiteral("_c1"))); // the caller's map carries the conditions' values
    EXPECT_EQ(Notices()->Eq(QStringLiteral("Ydbz"), QStringLiteral("1"))->GetCount(), 3);

    THashMap bad{{QStringLiteral("nosuch"), 1}};
    EXPECT_THROW(TEntityExecutor<TNotice>::Create(FProxy)->BatchUpdate(bad), ETambException);

    EXPECT_EQ(TEntityExecutor<TNotice>::Create(FProxy)->BatchRemove(), 3);
    EXPECT_EQ(Count(QStringLiteral("t_notices")), 0);
}

// Builds short messages for A, all sent at the same time; the ids alone decide which saves collide
// below.
TObjectListEx<TShortMessage> Messages(std::initializer_list<const char*> ids) {
    TObjectListEx<TShortMessage> list;
    for (const char* id : ids) {
        auto m = TShortMessage::CreateInstance();
        m->Id = QString::fromLatin1(id);
        m->djxh = QStringLiteral("A");
        m->xxbt = QStringLiteral("消息") + m->Id;
        m->SendOn = TDateTime::FromDate(2024, 6, 1, 8, 0, 0);
        list.Add(std::move(m));
    }
    return list;
}

// Inside a transaction the caller opened, SaveEntities leaves it open; on its own, it opens and
// commits one. A repeated id raises EDatabaseException. In its own transaction that rolls back the
// whole list, m3 included. In the caller's, m4 and m5 stay until the caller rolls back.
TEST_F(ExecutorTest, ListWritesAndTransactions) {
    auto exec = TEntityExecutor<TShortMessage>::Create(FProxy);

    // Inside the caller's transaction: neither committed nor rolled back.
    P().StartTransaction();
    EXPECT_TRUE(exec->SaveEntities(Messages({"m1", "m2"})));
    EXPECT_TRUE(P().InTransaction());
    P().Rollback();
    EXPECT_EQ(Count(QStringLiteral("t_messages")), 0);

    // On its own: one transaction of its own, committed.
    EXPECT_TRUE(exec->SaveEntities(Messages({"m1", "m2"})));
    EXPECT_FALSE(P().InTransaction());
    EXPECT_EQ(Count(QStringLiteral("t_messages")), 2);

    // A failure in its own transaction takes the whole list back.
    EXPECT_THROW(exec->SaveEntities(Messages({"m3", "m1"})), EDatabaseException);
    EXPECT_FALSE(P().InTransaction());
    EXPECT_EQ(Count(QStringLiteral("t_messages")), 2);

    // A failure inside the caller's transaction leaves it open to its owner.
    P().StartTransaction();
    exec->SaveEntities(Messages({"m4"}));
    EXPECT_THROW(exec->SaveEntities(Messages({"m5", "m2"})), EDatabaseException);
    EXPECT_TRUE(P().InTransaction());
    EXPECT_EQ(Count(QStringLiteral("t_messages")), 4); // m4 and m5 still there until the owner decides
    P().Rollback();
    EXPECT_EQ(Count(QStringLiteral("t_messages")), 2);

    // UpdateEntities writes both changes: m1's read flag and m2's title.
    auto list = Messages({"m1", "m2"});
    list[0]->ydbz = true;
    list[1]->xxbt = QStringLiteral("改过");
    EXPECT_TRUE(exec->UpdateEntities(list));
    auto m1 = TEntityFetcher<TShortMessage>::Create(FProxy)->GetById(QStringLiteral("m1"));
    ASSERT_TRUE(m1);
    EXPECT_TRUE(m1->ydbz);
    EXPECT_EQ(TEntityFetcher<TShortMessage>::Create(FProxy)->GetById(QStringLiteral("m2"))->xxbt, QStringLiteral("改过"));

    auto ghost = Messages({"nobody"});
    // With no row for it, the update returns false; once the message is saved, the same update
    // succeeds.
    EXPECT_FALSE(exec->UpdateEntity(*ghost[0]));
    EXPECT_TRUE(exec->SaveEntity(*ghost[0]));
    EXPECT_TRUE(exec->UpdateEntity(*ghost[0]));
}

// TMessageCategory maps to no table, so the list write throws before running any statement or
// opening a transaction.
TEST_F(ExecutorTest, ListWriteOfClassWithoutTableRunsNothing) {
    TObjectListEx<TMessageCategory> list;
    list.Add(TMessageCategory::CreateInstance());
    FStatements.clear();
    try {
        TEntityExecutor<TMessageCategory>::Create(FProxy)->SaveEntities(list);
        FAIL();
    } catch (const ETambException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("实体类:[TMessageCategory]未映射到任何数据表"));
    }
    EXPECT_TRUE(FStatements.isEmpty());
    EXPECT_FALSE(P().InTransaction());
}

} // namespace
