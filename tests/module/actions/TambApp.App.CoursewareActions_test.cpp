// The training-video and FAQ actions over the local catalogue: pictures
// written from their base64 text (a broken one leaves no file), the fallback
// picture, paging by category, the player's title, and the FAQ search whose
// wildcards stay while the key is bound as a parameter.
#include "RecordingView.h"
#include "ServiceTestSupport.h"
#include "TaxRemoteDouble.h"

#include "Tamb.UI.SkinForm.h"
#include "TambApp.App.CoursewareActions.h"
#include "TambApp.App.FaqActions.h"

#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Parses an action's string answer as JSON and returns its object; text that is not a JSON object
// gives an empty object, so a wrong answer fails the member checks rather than stopping the test.
QJsonObject Obj(const QVariant& v) {
    return QJsonDocument::fromJson(v.toString().toUtf8()).object();
}
// Same as Obj but for answers that are JSON arrays; anything else yields an empty array.
QJsonArray Arr(const QVariant& v) {
    return QJsonDocument::fromJson(v.toString().toUtf8()).array();
}
} // namespace

// Each test starts from ServiceTest's store, and the courseware and FAQ rows each test needs are
// inserted directly.
class CoursewareActions : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // The platform has nothing new: only what is stored here counts.
        ServiceLocator::Override<ITaxRemoteService>(std::make_shared<TTaxRemoteDouble>());
    }
    // Inserts one courseware row whose title is "课件" followed by the uuid and whose play address
    // is built from the uuid; available defaults to "Y", and only the paging test passes "N".
    void Courseware(const QString& uuid, const QString& category, const QString& slt, const QString& date,
                    const QString& available = "Y") {
        P().ExecuteNoneQuery(
            "INSERT INTO t_coursewares (uuid, kjmc, category, bfurl, slt, updatedate, available) "
            "VALUES (:1, :2, :3, :4, :5, :6, :7)",
            {uuid, "课件" + uuid, category, "http://127.0.0.1/" + uuid, slt, date, available});
    }
    // Inserts one FAQ row that is always available with a fixed answer, so only the type, question
    // text and date vary between rows.
    void Faq(const QString& uuid, const QString& type, const QString& ask, const QString& date) {
        P().ExecuteNoneQuery(
            "INSERT INTO t_faq_items (uuid, mbtype, askdesc, answerdesc, updatedate, available) "
            "VALUES (:1, :2, :3, '答', :4, 'Y')",
            {uuid, type, ask, date});
    }
    // The action objects under test; gtest builds a new fixture per test, so no state carries
    // between tests.
    TCoursewareWebActions C;
    TFaqWebActions F;
};

// Four rows cover the picture cases: valid base64, the text "null", text that is not base64, and a
// uuid holding "../" whose picture must not land outside PictureDir.
TEST_F(CoursewareActions, PicturesAreWrittenOnceAndABrokenOneFallsBack) {
    // The bytes are only the PNG signature plus "fake"; they are compared byte for byte after the
    // base64 round trip, so no real image is needed.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\nfake", 12);
    Courseware("K1", "01", QString::fromLatin1(png.toBase64()), "2026-03-01 00:00:00");
    Courseware("K2", "01", "null", "2026-02-01 00:00:00");
    Courseware("K3", "02", "@@not base64@@", "2026-01-01 00:00:00");
    Courseware("../K4", "02", QString::fromLatin1(png.toBase64()), "2025-01-01 00:00:00");
    TRecordingView view;
    C.Initialize(view.Handle());
    // Initialize reports to the page through exactly one complete() call once the pictures are
    // written.
    EXPECT_EQ(view.Settle(), QStringList{"complete()"});

    QFile k1(TCoursewareWebActions::PictureDir() + "K1.png");
    ASSERT_TRUE(k1.open(QIODevice::ReadOnly));
    EXPECT_EQ(k1.readAll(), png);
    for (const char* none : {"K2.png", "K3.png", "../K4.png"})
        EXPECT_FALSE(QFile::exists(TCoursewareWebActions::PictureDir() + none)) << none;

    // An empty category lists every available row; page 1 with size 10 holds all four.
    const QJsonObject page = Obj(C.GetCoursewares(QString(), 1, 10));
    EXPECT_EQ(page.value("recordCount").toInt(), 4);
    const QJsonArray rows = page.value("rows").toArray();
    // Rows come newest first, so K1 (March 2026) is row 0 and keeps its own file, while rows 1 to
    // 3 (K2, K3, ../K4) all show the fallback.
    EXPECT_EQ(rows[0].toObject().value("imageUrl").toString(),
              TCoursewareWebActions::PictureDir() + "K1.png");
    const QString fallback = TCoursewareWebActions::FallbackPicture();
    for (int i : {1, 2, 3}) {
        EXPECT_EQ(rows[i].toObject().value("imageUrl").toString(), fallback);
        // The fallback address is checked to use forward slashes only.
        EXPECT_FALSE(rows[i].toObject().value("imageUrl").toString().contains('\\'));
    }
}

// Odd i goes to "01": K1 (January), K3 (March), K5 (May); K9 is also "01" but unavailable, so
// recordCount is 3 and, at two per page, page 1 holds K5 and K3 and page 2 holds only K1.
TEST_F(CoursewareActions, PagesByCategoryNewestFirst) {
    for (int i = 1; i <= 5; ++i)
        Courseware(QString("K%1").arg(i), i % 2 ? "01" : "02", "null",
                   QString("2026-0%1-01 00:00:00").arg(i));
    Courseware("K9", "01", "null", "2026-09-01 00:00:00", "N");
    QJsonObject page = Obj(C.GetCoursewares(QStringLiteral("01"), 2, 2));
    EXPECT_EQ(page.value("recordCount").toInt(), 3);
    EXPECT_EQ(page.value("pageNow").toInt(), 2);
    ASSERT_EQ(page.value("rows").toArray().size(), 1);
    EXPECT_EQ(page.value("rows").toArray()[0].toObject().value("title").toString(), QStringLiteral("课件K1"));
    // A category with no rows answers with zero and an empty rows array.
    page = Obj(C.GetCoursewares(QStringLiteral("07"), 1, 10));
    EXPECT_EQ(page.value("recordCount").toInt(), 0);
    EXPECT_TRUE(page.value("rows").toArray().isEmpty());
}

TEST_F(CoursewareActions, ThePlayerIsTitledAfterTheVideo) {
    QStringList titles;
    // The modal seam takes each dialog in place of showing it, records its title and answers
    // Rejected so no window waits for a user.
    TModalSeam::Set([&](QDialog& d) {
        titles << d.windowTitle();
        return int(QDialog::Rejected);
    });
    C.PlayCourseware("http://127.0.0.1/k1/play.html", QStringLiteral("增值税申报"));
    // An empty title still keeps the prefix and its " - " separator, as the expected list shows.
    C.PlayCourseware("http://127.0.0.1/k1/play.html", QString());
    TModalSeam::Clear();
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("在线培训视频 - 增值税申报"), QStringLiteral("在线培训视频 - ")}));
}

TEST_F(CoursewareActions, FaqSearchKeepsWildcardsAndBindsTheKey) {
    Faq("F1", "01", QStringLiteral("税率为13%的货物"), "2026-01-01 00:00:00");
    Faq("F2", "01", QStringLiteral("税率为9的服务"), "2026-02-01 00:00:00");
    Faq("F3", "02", QStringLiteral("忘记密码怎么办"), "2026-03-01 08:09:10");
    // Collects the "id" members of the FAQ answer in the order returned.
    const auto ids = [&](const QString& cat, const QString& key) {
        QStringList out;
        for (const QJsonValue& v : Arr(F.GetFaqItems(cat, key)))
            out << v.toObject().value("id").toString();
        return out;
    };
    // With no type and no key all three come back, newest updatedate first.
    EXPECT_EQ(ids("", ""), (QStringList{"F3", "F2", "F1"}));
    EXPECT_EQ(ids("01", ""), (QStringList{"F2", "F1"}));
    // The "%" in the key is kept, so the key still matches F1, the only question that contains
    // "13".
    EXPECT_EQ(ids("", "13%"), QStringList{"F1"});
    // F1 has the three characters "13%" between the two fixed parts and F2 has only "9", so only
    // F2 fits a single "_".
    EXPECT_EQ(ids("", QStringLiteral("税率为_的")), QStringList{"F2"}); // "_" stands for one character
    EXPECT_EQ(ids("", "' OR '1'='1"), QStringList{});                   // a quote is only text
    // The first item shows how columns map to members: askdesc becomes "title" and updatedate
    // "createdOn", with its time of day kept.
    const QJsonObject first = Arr(F.GetFaqItems("02", "")).first().toObject();
    EXPECT_EQ(first.value("title").toString(), QStringLiteral("忘记密码怎么办"));
    EXPECT_EQ(first.value("createdOn").toString(), "2026-03-01 08:09:10");
}
