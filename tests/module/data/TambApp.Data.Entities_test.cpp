/*
 * Checks the entity classes against the shipped schema and the code built on them. RoundTrip uses
 * Qt's meta-object system to put a value into every property, saves the entity, lists the table,
 * and compares every stored property. Other tests run hand-written SQL on the schema, address
 * taxpayer properties in other letter cases, go through TBaseService and Repository on the default
 * database, and convert a user to and from JSON with TAssembler.
 */
#include "DataTestSupport.h"
#include "TambApp.Data.Entities.h"
#include "TambApp.Data.EntityPersister.h"

#include <QJsonDocument>

namespace {

class EntitiesTest : public DataTest {
protected:
    // Gives every stored property a value of its kind, saves the entity and
    // reads it back through a fetcher: the schema must hold each column
    // under the name and type the class says.
    template <class T>
    void RoundTrip() {
        SCOPED_TRACE(T::staticMetaObject.className());
        T e;
        const QMetaObject* mo = &T::staticMetaObject;
        // n advances for every property, so neighbouring properties of one type get different
        // values and a swapped column would show.
        int n = 1;
        for (int i = 0; i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            const int t = p.metaType().id();
            QVariant v;
            // Shifting n by 33 puts the 64-bit value past 32 bits, so a column holding only an int
            // would fail the comparison; dates use day 1 + n % 28 and hour n % 24 so they stay
            // valid.
            if (t == QMetaType::QString)
                v = QStringLiteral("值%1").arg(n);
            else if (t == QMetaType::Int)
                v = n;
            else if (t == QMetaType::LongLong)
                v = qint64(n) << 33;
            else if (t == QMetaType::Bool)
                v = true;
            else if (t == qMetaTypeId<TDateTime>())
                v = QVariant::fromValue(TDateTime::FromDate(2024, 1, 1 + n % 28, n % 24, 0, 0));
            ++n;
            // Properties of any other type keep their defaults.
            if (v.isValid())
                p.writeOnGadget(&e, v);
        }
        const QString table = TPersisterUtils::GetTableName(mo);
        ASSERT_FALSE(table.isEmpty());
        // Exactly one row must come back, so the table has to be empty before the save.
        TEntityExecutor<T>::Create(FProxy)->SaveEntity(e);
        TObjectListEx<T> rows;
        TEntityFetcher<T>::Create(FProxy)->List(rows);
        ASSERT_EQ(rows.Count(), 1);
        std::unique_ptr<T> back = rows.Extract(0);
        for (int i = 0; i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            // Properties without a column are not stored, so they are not compared.
            if (TPersisterUtils::GetFieldName(mo, QString::fromUtf8(p.name())).isEmpty())
                continue;
            EXPECT_EQ(p.readOnGadget(back.get()), p.readOnGadget(&e)) << p.name();
        }
    }
};

// Some of these tables start with rows from the schema; emptying them lets each round trip find
// only its own row.
TEST_F(EntitiesTest, EveryTableHoldsItsEntity) {
    P().ExecuteNoneQuery(QStringLiteral("DELETE FROM t_taxpayers"));
    P().ExecuteNoneQuery(QStringLiteral("DELETE FROM xt_user"));
    P().ExecuteNoneQuery(QStringLiteral("DELETE FROM xt_role"));
    P().ExecuteNoneQuery(QStringLiteral("DELETE FROM xt_module_item"));
    P().ExecuteNoneQuery(QStringLiteral("DELETE FROM t_tax_query_modules"));
    RoundTrip<TTaxpayer>();
    RoundTrip<TUser>();
    RoundTrip<TRole>();
    RoundTrip<TModuleItem>();
    RoundTrip<TTaxpayerTaxItem>();
    RoundTrip<TYsbqc>();
    RoundTrip<TNsrwqjxx>();
    RoundTrip<TNotice>();
    RoundTrip<TRiskMessage>();
    RoundTrip<TShortMessage>();
    RoundTrip<TIAskQuestion>();
    RoundTrip<TIaskAnswer>();
    RoundTrip<TTaxCourseware>();
    RoundTrip<TTaxCoursewareCategory>();
    RoundTrip<TFaqItem>();
    RoundTrip<TFaqCategory>();
    RoundTrip<TTaxCollectionDay>();
    RoundTrip<TTaxQueryModuleConfig>();
    RoundTrip<TTaxApplyAttachmentFile>();
    RoundTrip<TTaxApplyAttachment>();
}

// SQL written by hand must still match the schema's tables and columns; each list gives one value
// per placeholder, in order.
TEST_F(EntitiesTest, HandWrittenStatementsRunOnTheSchema) {
    const QVariantList a{QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("y")};
    P().ExecuteNoneQuery(QStringLiteral("INSERT INTO t_taxpayer_ca (ca_serial_no,taxpayer_id) VALUES(:1,:2)"),
                         QVariantList{QStringLiteral("SN1"), QStringLiteral("10112101000012345678")});
    P().ExecuteNoneQuery(QStringLiteral("UPDATE t_notices SET ydbz=:1 WHERE tzggid=:2 AND djxh=:3"), a);
    P().ExecuteNoneQuery(QStringLiteral("UPDATE t_riskMessage SET ydbz=:1 WHERE fxqbid=:2 AND djxh=:3"), a);
    P().ExecuteNoneQuery(QStringLiteral("UPDATE xt_helper_data SET val=:1 WHERE id=:2"),
                         QVariantList{QStringLiteral("N"), QStringLiteral("IS_TRIAL_MODE")});
    P().ExecuteNoneQuery(QStringLiteral("INSERT INTO t_messages (id,djxh,xxlb) VALUES(:1,:2,:3)"),
                         QVariantList{QStringLiteral("m1"), QStringLiteral("D"), QStringLiteral("02")});
    auto ds = P().Query(QStringLiteral(" SELECT distinct b.xxdl_mc AS xxdlMc,b.xxdl_dm AS xxdlDm FROM t_messages a INNER JOIN "
                                       "t_message_categories b on a.xxlb=b.xxdl_dm WHERE a.djxh =:1 order by b.xxdl_mc"),
                        QVariantList{QStringLiteral("D")});
    // MapRow fills TMessageCategory from the aliases xxdlMc and xxdlDm. Only the code "02" was
    // inserted, so the non-empty name comes from category rows that the schema provides.
    auto category = TRowMapperFactory::Create<TMessageCategory>()->MapRow(*ds);
    EXPECT_EQ(category->xxdlDm, QStringLiteral("02"));
    EXPECT_FALSE(category->xxdlMc.isEmpty());
    QStringList modules;
    // The schema grants the admin role some modules and gives the admin user that role.
    P().GetColumn(modules, QStringLiteral("SELECT DISTINCT module_id FROM xt_role_permission WHERE role_id IN('admin')"), THashMap());
    EXPECT_FALSE(modules.isEmpty());
    QStringList roles;
    P().GetColumn(roles, QStringLiteral("SELECT role_id FROM xt_user_role WHERe user_id=:1"), QVariant(QStringLiteral("admin")));
    EXPECT_EQ(roles, QStringList{QStringLiteral("admin")});
}

// Enabled false is stored as 0, and DJXH and enabled find their properties whatever the letter
// case. After the update two taxpayers are enabled: this one and the one the schema holds.
TEST_F(EntitiesTest, RemovedTaxpayerAndPropertyCase) {
    TTaxpayer t;
    t.Id = t.djxh = QStringLiteral("10112101000099990000");
    t.nsrsbh = QStringLiteral("91210100MA0XK7QW9Z");
    t.nsrmc = QStringLiteral("沈阳测试贸易有限公司");
    t.Enabled = false;
    TEntityExecutor<TTaxpayer>::Create(FProxy)->SaveEntity(t);
    EXPECT_EQ(P().Query(QStringLiteral("SELECT enabled FROM t_taxpayers WHERE id=:1"), QVariantList{t.Id})->Fields(0).AsInteger(), 0);

    auto back = TEntityFetcher<TTaxpayer>::Create(FProxy)
                    ->Eq(QStringLiteral("DJXH"), t.djxh)
                    ->Eq(QStringLiteral("enabled"), false)
                    ->GetOne();
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->Enabled);
    EXPECT_EQ(back->nsrmc, t.nsrmc);
    back->Enabled = true;
    EXPECT_TRUE(TEntityExecutor<TTaxpayer>::Create(FProxy)->UpdateEntity(*back));
    EXPECT_EQ(TEntityFetcher<TTaxpayer>::Create(FProxy)->Eq(QStringLiteral("Enabled"), true)->GetCount(), 2);

    // A property named in another case finds the same column.
    auto exec = TEntityExecutor<TTaxpayerTaxItem>::Create(FProxy);
    TTaxpayerTaxItem item;
    item.rdpzuuid = QStringLiteral("r1");
    item.djxh = t.djxh;
    item.zsxmDm = QStringLiteral("10101");
    exec->SaveEntity(item);
    EXPECT_EQ(TEntityFetcher<TTaxpayerTaxItem>::Create(FProxy)->Eq(QStringLiteral("Zsxmdm"), QStringLiteral("10101"))->GetCount(), 1);
    EXPECT_EQ(TEntityFetcher<TTaxpayerTaxItem>::Create(FProxy)->Asc(QStringLiteral("ZSXMDM"))->GetProperty(QStringLiteral("zsxmdm")),
              QStringLiteral("10101"));
}

// Services reach the default database of the data folder.
TEST(ServiceBaseTest, SaveAndUpdateThroughTheDefaultDatabase) {
    TBaseService service;
    TUser u;
    u.Id = QStringLiteral("svc1");
    u.LoginId = QStringLiteral("svc");
    u.Status = QStringLiteral("0");
    EXPECT_TRUE(service.SaveEntity(u, false));
    u.NickName = QStringLiteral("小李");
    EXPECT_TRUE(service.UpdateEntity(u));
    auto back = TEntityFetcher<TUser>::Create(service.GetPersisterProxy())->GetById(QStringLiteral("svc1"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->NickName, QStringLiteral("小李"));
    u.Id = QStringLiteral("missing");
    // An id with no row makes the update return false rather than insert.
    EXPECT_FALSE(service.UpdateEntity(u));
    // Repository::SaveEntity inserts the "missing" user, so two rows now share the login id svc.
    EXPECT_TRUE(Repository::SaveEntity(u, false));
    EXPECT_EQ(service.GetPersister().Query(QStringLiteral("SELECT COUNT(1) FROM xt_user WHERE login_id='svc'"))->Fields(0).AsInteger(), 2);
    try {
        service.ThrowBizException(QStringLiteral("登录名【svc】已经存在，请重新输入"));
    } catch (const EBizException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("登录名【svc】已经存在，请重新输入"));
    }
}

// JSON keys match properties whatever their case, the text "true" becomes a bool, the number 0
// becomes the text "0", a date with milliseconds is read, and unknown keys are ignored.
TEST(AssemblerTest, JsonAndCopies) {
    TUser u;
    TAssembler::FillEntityByJSONObject(u, QJsonDocument::fromJson(R"({"id":"u1","LOGINID":"zhang","name":"张三",
        "isAdmin":"true","createdOn":"2024-03-01 08:00:00.000","unknown":1,"status":0})").object());
    EXPECT_EQ(u.Id, QStringLiteral("u1"));
    EXPECT_EQ(u.LoginId, QStringLiteral("zhang"));
    EXPECT_TRUE(u.IsAdmin);
    EXPECT_EQ(u.CreatedOn, TDateTime::FromDate(2024, 3, 1, 8, 0, 0));
    EXPECT_EQ(u.Status, QStringLiteral("0"));

    QJsonObject json;
    // Output keys are in lower camel case, dates lose their milliseconds, and the named Password
    // property is left out.
    TAssembler::FillJSONObjectByEntity(json, u, QStringLiteral("Password"));
    EXPECT_EQ(json.value(QStringLiteral("loginId")).toString(), QStringLiteral("zhang"));
    EXPECT_EQ(json.value(QStringLiteral("createdOn")).toString(), QStringLiteral("2024-03-01 08:00:00"));
    EXPECT_TRUE(json.value(QStringLiteral("isAdmin")).toBool());
    EXPECT_FALSE(json.contains(QStringLiteral("password")));

    TTaxpayer from, to;
    from.djxh = QStringLiteral("1");
    from.Enabled = true;
    to.nsrmc = QStringLiteral("kept? no");
    // Every property of the same name is copied, empty ones too, so to.nsrmc becomes empty.
    TAssembler::CopyProperties(from, to);
    EXPECT_EQ(to.djxh, QStringLiteral("1"));
    EXPECT_TRUE(to.Enabled);
    EXPECT_EQ(to.nsrmc, QString()); // copied too: every property of the same name
}

} // namespace
