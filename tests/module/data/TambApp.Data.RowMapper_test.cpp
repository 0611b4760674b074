/*
 * Checks how the row mapper turns the columns of a query row into typed properties of an entity,
 * and how it fails. The fixture's Map helper runs SQL through P() and maps the resulting dataset
 * into a new TMapProbe through TRowMapperFactory. A table of cases pairs each select with a
 * predicate on the mapped object. The other tests check that mapping errors and unsupported types
 * raise ETambException, that a THashMap keeps every column, and that ScalarValue reads booleans
 * more loosely than the mapper does.
 */
#include "DataTestSupport.h"
#include "TambApp.Data.EntityPersister.h"

#include <functional>

// An entity with one property of each kind the row mapper converts.
class TMapProbe : public TEntity {
    Q_GADGET
    TAMB_ENTITY(TMapProbe)
    Q_PROPERTY(QString s MEMBER s)
    Q_PROPERTY(double d MEMBER d)
    Q_PROPERTY(TDateTime dt MEMBER dt)
    Q_PROPERTY(int i MEMBER i)
    Q_PROPERTY(qint64 big MEMBER big)
    Q_PROPERTY(uint card MEMBER card)
    Q_PROPERTY(bool flag MEMBER flag)
    Q_PROPERTY(TExtended ext MEMBER ext)
    Q_PROPERTY(TDate day MEMBER day)
    Q_PROPERTY(Level level MEMBER level)
    Q_PROPERTY(QString ro READ ro)
public:
    enum Level { Low, Middle, High };
    Q_ENUM(Level)
    QString s = QStringLiteral("init");
    double d = -1;
    TDateTime dt;
    int i = -1;
    qint64 big = -1;
    uint card = 99;
    bool flag = false;
    TExtended ext;
    TDate day;
    Level level = Low;
    // Has READ but no WRITE. The failure test maps a column named ro and expects the mapper to
    // throw.
    QString ro() const { return QString(); }
};

// Not a persistent class at all.
struct TPlain {
    // Derives from none of the accepted bases, so the factory refuses it.
    int x = 0;
};

namespace {

class RowMapperTest : public DataTest {
protected:
    // A new mapper is built for each call, and it maps the row the dataset is positioned on right
    // after Query.
    std::unique_ptr<TMapProbe> Map(const QString& sql) {
        auto ds = P().Query(sql);
        return TRowMapperFactory::Create<TMapProbe>()->MapRow(*ds);
    }
};

TEST_F(RowMapperTest, ConversionRules) {
    // The table supplies typed DATETIME, BIGINT and REAL columns. 5000000000 is beyond the 32-bit
    // range, and 7.9 is a real that the integer case truncates to 7.
    P().ExecuteNoneQuery(QStringLiteral("CREATE TABLE probe (dt DATETIME, big BIGINT, f REAL)"));
    P().ExecuteNoneQuery(QStringLiteral("INSERT INTO probe VALUES('2024-02-29 23:59:58', 5000000000, 7.9)"));
    struct Case {
        const char* select;
        std::function<bool(const TMapProbe&)> holds;
    };
    // The column alias picks the property, and the match ignores case: "FLAG" sets flag.
    const Case cases[] = {
        // Boolean only from the text "1".
        {"SELECT '1' AS flag", [](auto& o) { return o.flag; }},
        {"SELECT 1 AS FLAG", [](auto& o) { return o.flag; }},
        {"SELECT 'true' AS flag", [](auto& o) { return !o.flag; }},
        // Enumerations by ordinal, 0 when the text is not a number.
        {"SELECT '2' AS level", [](auto& o) { return o.level == TMapProbe::High; }},
        {"SELECT 'abc' AS level", [](auto& o) { return o.level == TMapProbe::Low; }},
        {"SELECT 12 AS s", [](auto& o) { return o.s == QStringLiteral("12"); }},
        {"SELECT 2.5 AS d", [](auto& o) { return o.d == 2.5; }},
        {"SELECT '3.25' AS d", [](auto& o) { return o.d == 3.25; }},
        {"SELECT 'abc' AS d", [](auto& o) { return o.d == 0; }},
        // Dates from a date field, or a serial number.
        {"SELECT dt FROM probe", [](auto& o) { return o.dt == TDateTime::FromDate(2024, 2, 29, 23, 59, 58); }},
        {"SELECT '45000' AS dt", [](auto& o) { return o.dt == TDateTime(45000); }},
        {"SELECT 45000.5 AS day", [](auto& o) { return o.day.Value() == 45000.5; }},
        {"SELECT 'x' AS dt", [](auto& o) { return o.dt.IsZero(); }},
        {"SELECT 7 AS i", [](auto& o) { return o.i == 7; }},
        {"SELECT f AS i FROM probe", [](auto& o) { return o.i == 7; }},
        {"SELECT '12' AS i", [](auto& o) { return o.i == 12; }},
        {"SELECT 'x' AS i", [](auto& o) { return o.i == 0; }},
        {"SELECT big FROM probe", [](auto& o) { return o.big == 5000000000LL; }},
        {"SELECT '123' AS big", [](auto& o) { return o.big == 123; }},
        // Cardinal: the absolute value, low 32 bits.
        {"SELECT -5 AS card", [](auto& o) { return o.card == 5u; }},
        {"SELECT -4294967301 AS card", [](auto& o) { return o.card == 5u; }},
        {"SELECT '1.5' AS ext", [](auto& o) { return o.ext.Value == 1.5L; }},
        // Null values and unknown columns leave the property as it was.
        {"SELECT NULL AS s, NULL AS i, 'x' AS nosuch", [](auto& o) { return o.s == QStringLiteral("init") && o.i == -1; }},
    };
    // Every case runs even after a failure, and the select text is streamed into the message so a
    // failing case names itself.
    for (const Case& c : cases) {
        auto o = Map(QString::fromLatin1(c.select));
        EXPECT_TRUE(c.holds(*o)) << c.select;
    }
}

TEST_F(RowMapperTest, FailureIsWrappedAndChoiceIsChecked) {
    // FAIL is reached only if Map returned without throwing.
    try {
        Map(QStringLiteral("SELECT 'x' AS ro"));
        FAIL();
    } catch (const ETambException& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("TObjectRowMapper.MapRow Error:"))) << e.what();
    }
    try {
        TRowMapperFactory::Create<TPlain>();
        FAIL();
    } catch (const ETambException& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Create Row Mapper Error: The class must InheritsFrom one of (THashMap,TEntity,TPersistent)"));
    }
    // The keys keep the column order and case, and the NULL column still gets a key.
    auto ds = P().Query(QStringLiteral("SELECT 'a' AS Code, 2 AS n, NULL AS nada"));
    auto map = TRowMapperFactory::Create<THashMap>()->MapRow(*ds);
    EXPECT_EQ(map->Keys(), (QStringList{QStringLiteral("Code"), QStringLiteral("n"), QStringLiteral("nada")}));
    EXPECT_EQ(map->GetInteger(QStringLiteral("n")), 2);
}

TEST_F(RowMapperTest, ScalarBooleanIsLooserThanTheMapper) {
    struct Case {
        const char* value;
        bool expected;
    };
    // '2' counts as true but '-1' counts as false, so the rule is not simply "nonzero".
    for (const Case& c : {Case{"'true'", true}, Case{"'YES'", true}, Case{"'y'", true}, Case{"'2'", true},
                          Case{"1", true}, Case{"'0'", false}, Case{"'no'", false}, Case{"'-1'", false},
                          Case{"NULL", false}}) {
        auto ds = P().Query(QStringLiteral("SELECT ") + QString::fromLatin1(c.value));
        EXPECT_EQ(ScalarValue<bool>(ds.get()), c.expected) << c.value;
    }
    // The same "true" through the mapper is false.
    EXPECT_FALSE(Map(QStringLiteral("SELECT 'true' AS flag"))->flag);

    // With no row, the int read falls back to 0 and the QVariant read is invalid.
    auto empty = P().Query(QStringLiteral("SELECT 1 WHERE 1=0"));
    EXPECT_EQ(ScalarValue<int>(empty.get()), 0);
    EXPECT_FALSE(ScalarValue<QVariant>(empty.get()).isValid());
    EXPECT_EQ(ScalarValue<int>(P().Query(QStringLiteral("SELECT '42'")).get()), 42);
    EXPECT_EQ(ScalarValue<qint64>(P().Query(QStringLiteral("SELECT 5000000000")).get()), 5000000000LL);
    EXPECT_EQ(ScalarValue<QString>(P().Query(QStringLiteral("SELECT 'x'")).get()), QStringLiteral("x"));
}

} // namespace

#include "TambApp.Data.RowMapper_test.moc"
