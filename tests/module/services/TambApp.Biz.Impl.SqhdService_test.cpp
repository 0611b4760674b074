/*
 * Exercises TSqhdService in three settings. The SqhdTaxSim tests run against one taxsim process
 * shared by the suite, which acts as the remote platform. The SqhdScripted tests run against a
 * TTaxRemoteDouble installed through a ServiceLocator override, which is fed queued reply
 * documents per service id. The SqhdTest tests use the local database alone. Every test starts
 * from SqhdTest::SetUp: the app is configured on a fresh temporary directory, the default database
 * is reset and Yunfan becomes the current taxpayer. Assertions read the tables directly through
 * the Persister helpers rather than through the service, so they check what was actually stored.
 */
#include "TambApp.Biz.Impl.SqhdService.h"

#include "TaxRemoteDouble.h"

#include "../../simulator/TaxSimProcess.h"
#include "Tamb.App.h"
#include "Tamb.Container.h"
#include "Tamb.Data.Persister.h"
#include "Tamb.Remote.h"
#include "Tamb.Utils.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

const QString Yunfan = QStringLiteral("10114403000100012345");
const QString YunfanNo = QStringLiteral("91440300MA5F8Q1K2X");
const QString Q1 = QStringLiteral("Q0000000000000000000000000000001"); // Yunfan's, answer A1
const QString Q3 = QStringLiteral("Q0000000000000000000000000000003"); // another taxpayer's, no answers
const QString A1 = QStringLiteral("A0000000000000000000000000000001");
// Service ids. The double's reply queues are keyed by these, and so are taxsim faults and the
// first element of each recorded call; the tests that dispatch on them compare against these
// constants.
const QString SidMine = QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.HFWTLSFW");
const QString SidOthers = QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.CXTRFW");
const QString SidCreate = QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.TWBCFW");
const QString SidAnswers = QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.CXWTHDFW");

// Scripted replies are wrapped in this envelope because every reader refuses documents that are
// not taxML, as RepliesMustBeTaxMlAndAreReadInTheirEncoding shows.
QString TaxMl(const QString& inner) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><taxML xmlns=\"urn:ovra:taxml\">") +
           inner + QStringLiteral("</taxML>");
}


// A fresh database and Yunfan as the current taxpayer for every test.
class SqhdTest : public ::testing::Test {
protected:
    // The temporary directory is created before Configure receives its path. The directory lives
    // as long as FDir, and QTemporaryDir deletes it when the pointer is replaced or the fixture is
    // destroyed.
    void SetUp() override {
        FDir = std::make_unique<QTemporaryDir>();
        TApp::Configure(QString(), FDir->path(), QString());
        TDatabase::ResetDefault();
        TApp::GetContext().GetSession().SetCurrentTaxpayer({Yunfan, Yunfan, YunfanNo, QString()});
    }
    // Overrides are dropped so a double installed by SqhdScripted never answers ServiceLocator
    // lookups in a later test.
    void TearDown() override {
        ServiceLocator::RemoveOverrides();
        TDatabase::ResetDefault();
    }
    static TPersister& P() { return TDatabase::Default()->Persister(); }
    static QString Text(const QString& sql, const QVariantList& args = {}) {
        auto ds = P().Query(sql, args);
        return ds->IsEmpty() ? QStringLiteral("<none>") : ds->Fields(0).AsString();
    }
    // There is no empty check here. Callers only pass COUNT queries, which always return one row.
    static int Int(const QString& sql, const QVariantList& args = {}) {
        return P().Query(sql, args)->Fields(0).AsInteger();
    }
    static int Questions() { return Int(QStringLiteral("SELECT COUNT(1) FROM t_iask_questions")); }
    static QString Question(const QString& column, const QString& uuid) {
        return Text(QStringLiteral("SELECT ") + column +
                        QStringLiteral(" FROM t_iask_questions WHERE uuid=:1"),
                    {uuid});
    }

    // gtest builds a new fixture object for each test, so each test also gets a new service
    // object.
    TSqhdService FService;
    std::unique_ptr<QTemporaryDir> FDir;
};

// ---------------------------------------------------------------- against taxsim

TTaxSimProcess* gSim = nullptr;

// One process serves the whole suite through gSim. Each test resets its world in SetUp, so the
// data seen by one test never carries over into the next.
class SqhdTaxSim : public SqhdTest {
protected:
    static void SetUpTestSuite() {
        gSim = new TTaxSimProcess();
        QString error;
        if (!gSim->Start(error))
            FAIL() << error.toStdString();
    }
    static void TearDownTestSuite() {
        delete gSim;
        gSim = nullptr;
    }
    void SetUp() override {
        SqhdTest::SetUp();
        // A single assertion stops the test when the process is missing or its reset fails, before
        // any call reaches the platform.
        ASSERT_TRUE(gSim && gSim->Reset());
        gSim->UseAsGateway();
        // The remote timeout is written into settings as a string on every test, after the base
        // SetUp has reset the context.
        TApp::GetContext().GetSettings().SetValue(QString::fromLatin1(TRemoteSettings::Timeout),
                                                  QStringLiteral("20"));
    }
    // Scans taxsim's world snapshot under forum.questions for the uuid. When nothing matches it
    // returns an empty object, so value() lookups give empty strings or 0 and the expectations
    // fail cleanly.
    static QJsonObject WorldQuestion(const QString& uuid) {
        for (const QJsonValue& v : gSim->World()
                                       .value(QStringLiteral("forum"))
                                       .toObject()
                                       .value(QStringLiteral("questions"))
                                       .toArray())
            if (v.toObject().value(QStringLiteral("uuid")).toString() == uuid)
                return v.toObject();
        return {};
    }
    // Builds the JSON CreateIAskQuestion takes. Only title and detail vary between tests; the user
    // fields are always Yunfan's.
    static QJsonObject Ask(const QString& title, const QString& detail = QStringLiteral("详情")) {
        return QJsonObject{{"uname", QStringLiteral("云帆财务")},
                           {"ucode", Yunfan},
                           {"title", title},
                           {"detail", detail},
                           {"type", QStringLiteral("01")}};
    }
};

TEST_F(SqhdTaxSim, PostedQuestionArrivesAndComesBackIntact) {
    // The platform reads bodies as XML: the same title put in raw is refused.
    EXPECT_THROW(ServiceLocator::GetService<ITaxRemoteService>()->CallService(
                     SidCreate, QStringLiteral("<qTitle>a<b & \"c\"</qTitle>"), false),
                 ETambException);

    // The first sync leaves only Q1 locally. The new question can then be found at 125 as the one
    // row whose uuid differs from Q1.
    FService.SyncMyIAskQuestions(Yunfan);
    ASSERT_EQ(Questions(), 1);

    // The title holds characters XML treats specially. The detail holds CRLF and an
    // already-escaped entity. The raw call above was refused, while the service call succeeds and
    // both copies match the input, so the service must encode the body itself.
    const QString title = QStringLiteral("a<b & \"c\"");
    const QString detail = QStringLiteral("第一行\r\n第二行 &amp; 'q'");
    ASSERT_TRUE(FService.CreateIAskQuestion(Ask(title, detail)));
    const QString uuid = Text(QStringLiteral("SELECT uuid FROM t_iask_questions WHERE uuid<>:1"), {Q1});
    EXPECT_EQ(Question("title", uuid), title);
    EXPECT_EQ(Question("qstatus", uuid), "1");
    EXPECT_EQ(Question("updatedon", uuid), "1899-12-30 00:00:00"); // not yet synchronized
    const QJsonObject posted = WorldQuestion(uuid);
    EXPECT_EQ(posted.value("qTitle").toString(), title);
    EXPECT_EQ(posted.value("detail").toString(), detail);
    EXPECT_EQ(posted.value("usercode").toString(), Yunfan);

    // Two syncs in a row: the count stays 2, so a re-sent uuid updates its row instead of
    // inserting a second one.
    FService.SyncMyIAskQuestions(Yunfan);
    FService.SyncMyIAskQuestions(Yunfan);
    EXPECT_EQ(Questions(), 2); // the same uuid updates its row
    EXPECT_EQ(Question("title", uuid), title);
    EXPECT_EQ(Question("detail", uuid), detail);
    EXPECT_NE(Question("updatedon", uuid), "1899-12-30 00:00:00");
    EXPECT_EQ(Question("length(updatedon)", uuid), "19"); // no fraction of seconds
}

TEST_F(SqhdTaxSim, AnsweringCountsAndAdoptionIsMarkedAfterTheNextSync) {
    // Others' questions are fetched before Yunfan's own, so the local table holds both sets before
    // Q3 is answered.
    FService.SyncOthersIAskQuestions(Yunfan);
    FService.SyncMyIAskQuestions(Yunfan);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(1) FROM t_iask_questions WHERE usercode<>:1"), {Yunfan}), 3)
        << "others' rejected and pending questions are not listed";
    ASSERT_EQ(Question("answercount", Q3), "0");

    // The answer text contains markup characters. It must come back unchanged from t_iask_answers,
    // and the platform's world must count it.
    FService.AnswerIAskQuestion(QJsonObject{{"questionUUID", Q3},
                                            {"answers", QStringLiteral("可以<先>申报 & 再缴款")},
                                            {"nickName", QStringLiteral("云帆财务")},
                                            {"userCode", Yunfan}});
    EXPECT_EQ(Question("answercount", Q3), "1");
    auto answer = P().Query(
        QStringLiteral("SELECT detail, usercode, isadopt, username FROM t_iask_answers WHERE quuid=:1"),
        {Q3});
    ASSERT_EQ(answer->RecordCount(), 1);
    EXPECT_EQ(answer->Fields(0).AsString(), QStringLiteral("可以<先>申报 & 再缴款"));
    EXPECT_EQ(answer->Fields(1).AsString(), Yunfan);
    EXPECT_EQ(answer->Fields(2).AsString(), "N");
    EXPECT_EQ(answer->Fields(3).AsString(), QStringLiteral("云帆财务"));
    EXPECT_EQ(WorldQuestion(Q3).value("answerCount").toInt(), 1);

    // Adoption is only sent to the platform at this point. The local rows change after
    // SyncIAskQuestionAnswers and SyncMyIAskQuestions bring the platform's state back.
    FService.AcceptIAskQuestionAnswer(Q1, A1);
    EXPECT_EQ(Question("adoptauuid", Q1), "") << "nothing stored before the next synchronization";
    FService.SyncIAskQuestionAnswers(Q1);
    FService.SyncMyIAskQuestions(Yunfan);
    EXPECT_EQ(Text(QStringLiteral("SELECT isadopt FROM t_iask_answers WHERE uuid=:1"), {A1}), "Y");
    EXPECT_EQ(Question("adoptauuid", Q1), A1);

    // The platform refuses a second adoption of the same question. The service raises
    // EBizException carrying the platform's message.
    try {
        FService.AcceptIAskQuestionAnswer(Q1, A1);
        FAIL() << "a second adoption was accepted";
    } catch (const EBizException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("系统繁忙"));
    }
}

TEST_F(SqhdTaxSim, QuestionRejectedByReviewIsNotStored) {
    try {
        // A question refused by the platform's review raises EBizException with the platform's
        // reason, and no local row is written.
        FService.CreateIAskQuestion(Ask(QStringLiteral("哪里可以刷单")));
        FAIL() << "the rejected question was accepted";
    } catch (const EBizException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("问题审核不通过,内容含有不当用语[刷单]"));
    }
    EXPECT_EQ(Questions(), 0);
}

TEST_F(SqhdTaxSim, PlatformFailuresRaiseAndLeaveTheLocalCopy) {
    // Syncing both lists first gives Q1 and A1 local rows, which the UPDATEs below age.
    FService.SyncMyIAskQuestions(Yunfan);
    FService.SyncIAskQuestionAnswers(Q1);
    // Older local copies, so the next synchronization brings the rows again.
    P().ExecuteNoneQuery(
        QStringLiteral("UPDATE t_iask_questions SET title='old', updatedon='2020-01-01 00:00:00'"));
    P().ExecuteNoneQuery(QStringLiteral("UPDATE t_iask_answers SET detail='old'"));

    // Each entry injects one fault for one call ("times" 1), so the next call in the loop meets a
    // healthy platform again.
    const struct {
        const char* Sid;
        const char* Kind;
    } faults[] = {
        {"SWZJ.DZSWJ.XXFW.SWXT.HFWTLSFW", "http"},      {"SWZJ.DZSWJ.XXFW.SWXT.HFWTLSFW", "drop"},
        {"SWZJ.DZSWJ.XXFW.SWXT.HFWTLSFW", "malformed"}, {"SWZJ.DZSWJ.XXFW.SWXT.HFWTLSFW", "business"},
        {"SWZJ.DZSWJ.XXFW.SWXT.CXWTHDFW", "malformed"}, {"SWZJ.DZSWJ.XXFW.SWXT.TWBCFW", "http"}};
    for (const auto& f : faults) {
        SCOPED_TRACE(std::string(f.Sid) + " " + f.Kind);
        ASSERT_TRUE(gSim->Fault(QJsonObject{{"serviceId", f.Sid}, {"kind", f.Kind}, {"times", 1}}));
        const QString sid = QString::fromLatin1(f.Sid);
        // The fault's service id picks which service method should raise. Every other id falls to
        // CreateIAskQuestion.
        if (sid == SidMine)
            EXPECT_THROW(FService.SyncMyIAskQuestions(Yunfan), ETambException);
        else if (sid == SidAnswers)
            EXPECT_THROW(FService.SyncIAskQuestionAnswers(Q1), ETambException);
        else
            EXPECT_THROW(FService.CreateIAskQuestion(Ask(QStringLiteral("新问题"))), ETambException);
        // After every failure the aged rows are untouched and no row is added. This holds whether
        // the failing call was a list sync, an answer sync or a post.
        EXPECT_EQ(Questions(), 1);
        EXPECT_EQ(Question("title", Q1), "old");
        EXPECT_EQ(Text(QStringLiteral("SELECT detail FROM t_iask_answers WHERE uuid=:1"), {A1}), "old");
    }

    // An empty reply means nothing new.
    ASSERT_TRUE(gSim->Fault(QJsonObject{{"serviceId", SidMine}, {"kind", "empty"}, {"times", 1}}));
    // The empty reply raises nothing and changes nothing. The following sync, with the fault
    // spent, brings the platform's title back over 'old'.
    FService.SyncMyIAskQuestions(Yunfan);
    EXPECT_EQ(Question("title", Q1), "old");
    FService.SyncMyIAskQuestions(Yunfan);
    EXPECT_NE(Question("title", Q1), "old");
}

TEST_F(SqhdTaxSim, MapDrivenOperations) {
    // FRefreshLX picks the service id used for the list. Here SidOthers brings the other
    // taxpayers' approved questions. An unknown id at 233 raises ETambException.
    FService.loadWytw(THashMap{{"usercode", Yunfan}, {"FRefreshLX", SidOthers}, {"updateDate", QString()}});
    EXPECT_EQ(Questions(), 3); // the approved questions of the three other taxpayers
    // createdate carries the platform's creation time. createdon keeps the value the row was
    // inserted with, because this path does not fill it.
    EXPECT_EQ(Question("createdate", Q3), "2026-11-20 08:00:00");
    EXPECT_EQ(Question("createdon", Q3), "1899-12-30 00:00:00");
    EXPECT_THROW(FService.loadWytw(THashMap{{"usercode", Yunfan}, {"FRefreshLX", QStringLiteral("NO.SUCH")}}),
                 ETambException);

    QString detail;
    // sendWljd returns 1 on success and fills detail with the stored answer text. For an unknown
    // question at 249 it returns 0 and clears detail.
    EXPECT_EQ(FService.sendWljd(THashMap{{"uuid", Q3},
                                         {"answers", QStringLiteral("答 & 复")},
                                         {"username", QStringLiteral("云帆财务")},
                                         {"usercode", Yunfan},
                                         {"createDate", TDateTime::Now().ToString()}},
                                detail),
              1);
    EXPECT_EQ(detail, QStringLiteral("答 & 复"));
    EXPECT_EQ(Question("answercount", Q3), "1");
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(1) FROM t_iask_answers WHERE quuid=:1 AND usercode=:2"),
                  {Q3, Yunfan}),
              1);
    EXPECT_EQ(FService.sendWljd(THashMap{{"uuid", QStringLiteral("NO-SUCH")}, {"answers", "x"}}, detail), 0);
    EXPECT_EQ(detail, QString());

    // The first adoption returns 1. Repeating it returns 0 instead of raising, unlike
    // AcceptIAskQuestionAnswer.
    EXPECT_EQ(FService.sendAdopt(THashMap{{"uuid", A1}, {"quuid", Q1}}), 1);
    EXPECT_EQ(FService.sendAdopt(THashMap{{"uuid", A1}, {"quuid", Q1}}), 0);

    // RemoveWytw stores the status given in the map and stamps updatedate in whole seconds, which
    // is why the length is 19.
    FService.RemoveWytw(THashMap{{"uuid", Q3}, {"qStatus", 4}});
    EXPECT_EQ(Question("qstatus", Q3), "4");
    EXPECT_EQ(Question("length(updatedate)", Q3), "19");
}

// ---------------------------------------------------------------- scripted platform

class SqhdScripted : public SqhdTest {
protected:
    // The double is installed after the base SetUp, so this test's ServiceLocator lookups for
    // ITaxRemoteService reach FRemote. TearDown removes it.
    void SetUp() override {
        SqhdTest::SetUp();
        FRemote = std::make_shared<TTaxRemoteDouble>();
        ServiceLocator::Override<ITaxRemoteService>(FRemote);
    }
    // Builds one row of Yunfan's list. createDate carries a fraction so tests can check it is cut
    // to whole seconds. Status and answerCount are parameters, so callers can feed empty or
    // non-numeric values.
    static QString MyRow(const QString& uuid, const QString& updateDate, const QString& status,
                         const QString& answerCount = QStringLiteral("0")) {
        return QStringLiteral(
                   "<Wytw_LS_Gridlb><uuid>%1</uuid><username>云帆财务</username><usercode>%2</usercode>"
                   "<qTitle>T %1</qTitle><createDate>2026-11-01 08:00:00.5</createDate>"
                   "<updateDate>%3</updateDate><answerCount>%4</answerCount><qStatus>%5</qStatus>"
                   "<type>01</type></Wytw_LS_Gridlb>")
            .arg(uuid, Yunfan, updateDate, answerCount, status);
    }
    // Queues one whole list document for SidMine. Tests call it once before each sync they expect
    // to read a reply.
    void ReplyMine(const QStringList& rows) {
        FRemote->Replies[SidMine] << TaxMl(QStringLiteral("<Wytw_LS_GridVO>") + rows.join(QString()) +
                                           QStringLiteral("</Wytw_LS_GridVO>"));
    }
    // The body of the most recent call, or empty when nothing was called.
    QString LastBody() const { return FRemote->Calls.isEmpty() ? QString() : FRemote->Calls.last().second; }

    std::shared_ptr<TTaxRemoteDouble> FRemote;
};

TEST_F(SqhdScripted, ListSyncAsksFromTheNewestUpdateAndReadsRowsAsSent) {
    // U1 has status "x" and an empty answerCount; both end up stored as 0. U2 has status 4, which
    // is stored like any other status rather than being skipped.
    ReplyMine(
        {MyRow("U1", "2026-11-03 09:00:00.123", "x", ""), MyRow("U2", "2026-11-05 10:00:00.0", "4", "2")});
    FService.SyncMyIAskQuestions(Yunfan);
    EXPECT_EQ(LastBody(), "<usercode>" + Yunfan + "</usercode><updateDate></updateDate>");
    EXPECT_EQ(Question("updatedon", "U1"), "2026-11-03 09:00:00");
    EXPECT_EQ(Question("createdon", "U1"), "2026-11-01 08:00:00");
    EXPECT_EQ(Question("qstatus", "U1"), "0");
    EXPECT_EQ(Question("answercount", "U1"), "0");
    EXPECT_EQ(Question("qstatus", "U2"), "4"); // stored like the others
    EXPECT_EQ(Question("answercount", "U2"), "2");

    // The second request starts from the newest updateDate already stored, U2's, cut to seconds.
    // The first request sent an empty updateDate because nothing was stored yet.
    FService.SyncMyIAskQuestions(Yunfan);
    EXPECT_EQ(LastBody(), "<usercode>" + Yunfan + "</usercode><updateDate>2026-11-05 10:00:00</updateDate>");
    // Others are watermarked apart from mine.
    FService.SyncOthersIAskQuestions(Yunfan);
    EXPECT_EQ(FRemote->Calls.last().first, SidOthers);
    EXPECT_EQ(LastBody(), "<usercode>" + Yunfan + "</usercode><updateDate></updateDate>");
}

TEST_F(SqhdScripted, QuestionRemovedHereStaysRemovedAndKeepsItsPlaceInTheSync) {
    ReplyMine({MyRow("U1", "2026-11-03 09:00:00", "1")});
    FService.SyncMyIAskQuestions(Yunfan);
    // Removing a question only sets its local status to 4. An unknown uuid is ignored without
    // raising.
    FService.RemoveMyIAskQuestion("U1");
    FService.RemoveMyIAskQuestion("NO-SUCH");
    EXPECT_EQ(Questions(), 1);
    EXPECT_EQ(Question("qstatus", "U1"), "4");

    // The platform does not know of the removal and sends the question again.
    ReplyMine({MyRow("U1", "2026-11-04 09:00:00", "1", "3")});
    // The request still starts from U1's stored updateDate. The removed row keeps the status 4 set
    // here, while answercount takes the platform's value.
    FService.SyncMyIAskQuestions(Yunfan);
    EXPECT_EQ(LastBody(), "<usercode>" + Yunfan + "</usercode><updateDate>2026-11-03 09:00:00</updateDate>");
    EXPECT_EQ(Question("qstatus", "U1"), "4");
    EXPECT_EQ(Question("answercount", "U1"), "3");
}

TEST_F(SqhdScripted, AFailingRowRollsBackTheWholeSync) {
    // The trigger aborts the insert of BAD only. U1 is written first, so an empty table afterwards
    // proves the whole sync ran in one transaction that was rolled back.
    P().ExecuteNoneQuery(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON t_iask_questions WHEN NEW.uuid='BAD' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    ReplyMine({MyRow("U1", "2026-11-03 09:00:00", "1"), MyRow("BAD", "2026-11-03 09:00:00", "1")});
    EXPECT_THROW(FService.SyncMyIAskQuestions(Yunfan), EDatabaseException);
    EXPECT_EQ(Questions(), 0);
    // No transaction is left open after the exception, so the retry at 333 can commit U1.
    EXPECT_FALSE(P().InTransaction());

    ReplyMine({MyRow("U1", "2026-11-03 09:00:00", "1")});
    FService.SyncMyIAskQuestions(Yunfan);
    EXPECT_EQ(Questions(), 1);
}

TEST_F(SqhdScripted, PostingReadsStatusAndNeedsThePlatformsId) {
    const QJsonObject ask{{"uname", "n"}, {"ucode", Yunfan}, {"title", "t"}, {"detail", "d"}, {"type", 1}};
    // An empty reply to a post raises, and no row is stored.
    FRemote->Replies[SidCreate] << QString();
    EXPECT_THROW(FService.CreateIAskQuestion(ask), ETambException);
    EXPECT_EQ(Questions(), 0);

    // qStatus "?" is stored as 0, and retMsg is kept. The numeric type 1 is sent as "1" in the
    // body and stored as the qtype.
    FRemote->Replies[SidCreate] << TaxMl("<uuid>N1</uuid><qStatus>?</qStatus><retMsg>待审核</retMsg>");
    EXPECT_TRUE(FService.CreateIAskQuestion(ask));
    EXPECT_EQ(LastBody().section("<type>", 1).section("</type>", 0, 0), "1");
    EXPECT_EQ(Question("qstatus", "N1"), "0");
    EXPECT_EQ(Question("retmsg", "N1"), QStringLiteral("待审核"));
    EXPECT_EQ(Question("qtype", "N1"), "1");

    // An answer the platform did not confirm is not stored.
    FService.AnswerIAskQuestion(QJsonObject{{"questionUUID", "N1"}, {"answers", "a"}});
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(1) FROM t_iask_answers")), 0);
    EXPECT_EQ(Question("answercount", "N1"), "0");
}

// An answer the platform stored without telling its id cannot be stored
// here: it would have empty keys, and a second one would clash with it.
TEST_F(SqhdScripted, AnswerWithoutThePlatformsIdIsRefused) {
    FRemote->Replies[SidMine] << TaxMl(QStringLiteral("<Wytw_LS_GridVO>") +
                                       MyRow("Q9", "2026-11-03 09:00:00", "2") +
                                       QStringLiteral("</Wytw_LS_GridVO>"));
    FService.SyncMyIAskQuestions(Yunfan);
    const QString sid = QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.HDWTBCFW");
    // The answer id is only whitespace, which counts as missing.
    const QString noId = TaxMl("<uuid> </uuid><quuid>Q9</quuid><detail>答</detail><username>n</username>"
                               "<createDate>2026-11-03 10:00:00</createDate>");
    const std::function<void()> answers[] = {
        [&] {
            FService.AnswerIAskQuestion(QJsonObject{{"questionUUID", "Q9"}, {"answers", "答"}});
        },
        [&] {
            QString detail;
            FService.sendWljd(THashMap{{"uuid", "Q9"}, {"answers", "答"}, {"usercode", Yunfan}}, detail);
        },
    };
    // Each answering path is tried twice. The second refusal shows that a first reply without an
    // id left nothing behind that the second could clash with.
    for (const auto& answer : answers) {
        for (int round = 0; round < 2; ++round) {
            FRemote->Replies[sid] << noId;
            try {
                answer();
                ADD_FAILURE() << "an answer without an id was taken";
            } catch (const ETambException& e) {
                EXPECT_EQ(e.Message(), QStringLiteral("税务机关未返回回答编号,请稍后刷新回答列表查看"));
            }
        }
    }
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(1) FROM t_iask_answers")), 0);
    EXPECT_EQ(Question("answercount", "Q9"), "0");

    // Without the question's id the answer still belongs to the question it
    // was sent for.
    int n = 0;
    for (const auto& answer : answers) {
        // These replies carry answer ids but no quuid. Each answer is still filed under Q9, so the
        // count reaches 2.
        FRemote->Replies[sid] << TaxMl(QStringLiteral("<uuid>A%1</uuid><detail>答</detail><username>n</username>"
                                                      "<createDate>2026-11-03 10:00:00</createDate>")
                                           .arg(++n));
        answer();
    }
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(1) FROM t_iask_answers WHERE quuid='Q9'")), 2);
}

// Every reader of the platform's replies refuses a document that is not
// taxML, and stores nothing from it; replies are read in their encoding.
TEST_F(SqhdScripted, RepliesMustBeTaxMlAndAreReadInTheirEncoding) {
    // An HTML error page is well-formed XML whose root is not taxML.
    const QByteArray page = "<html><head><title>404</title></head><body>Not Found</body></html>";
    const struct {
        const char* sid;
        std::function<void()> call;
    } readers[] = {
        {"SWZJ.DZSWJ.XXFW.SWXT.TWBCFW",
         [&] {
             FService.CreateIAskQuestion(QJsonObject{{"title", "t"}});
         }},
        {"SWZJ.DZSWJ.XXFW.SWXT.HDWTBCFW",
         [&] {
             FService.AnswerIAskQuestion(QJsonObject{{"questionUUID", "Q9"}, {"answers", "a"}});
         }},
        {"SWZJ.DZSWJ.XXFW.SWXT.HDWTBCFW",
         [&] {
             QString detail;
             FService.sendWljd(THashMap{{"uuid", "Q9"}}, detail);
         }},
        {"SWZJ.DZSWJ.XXFW.SWXT.CNDAFW", [&] { FService.AcceptIAskQuestionAnswer("Q9", "A9"); }},
        {"SWZJ.DZSWJ.XXFW.SWXT.CNDAFW",
         [&] {
             FService.sendAdopt(THashMap{{"uuid", "A9"}, {"quuid", "Q9"}});
         }},
        {"SWZJ.DZSWJ.XXFW.SWXT.HFWTLSFW", [&] { FService.SyncMyIAskQuestions(Yunfan); }},
        {"SWZJ.DZSWJ.XXFW.SWXT.CXTRFW", [&] { FService.SyncOthersIAskQuestions(Yunfan); }},
        {"SWZJ.DZSWJ.XXFW.SWXT.CXTRFW",
         [&] {
             FService.loadWytw(THashMap{{"usercode", Yunfan}, {"FRefreshLX", SidOthers}});
         }},
        {"SWZJ.DZSWJ.XXFW.SWXT.CXWTHDFW", [&] { FService.SyncIAskQuestionAnswers("Q9"); }},
    };
    for (const auto& r : readers) {
        SCOPED_TRACE(r.sid);
        // Each reader gets its own queued page. The error message must contain "网页" and be raised
        // as ETambException.
        FRemote->Replies[QString::fromLatin1(r.sid)] << page;
        try {
            r.call();
            ADD_FAILURE() << "a web page was read as a reply";
        } catch (const ETambException& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("网页"))) << e.Message().toStdString();
        }
    }
    EXPECT_EQ(Questions(), 0);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(1) FROM t_iask_answers")), 0);

    // A list in GBK: "税务" is stored as it was meant.
    FRemote->Replies[SidMine] << QByteArray(
        "<?xml version=\"1.0\" encoding=\"GBK\"?><taxML xmlns=\"urn:ovra:taxml\">"
        "<Wytw_LS_GridVO><Wytw_LS_Gridlb><uuid>G1</uuid><qTitle>\xCB\xB0\xCE\xF1"
        "</qTitle></Wytw_LS_Gridlb></Wytw_LS_GridVO></taxML>");
    FService.SyncMyIAskQuestions(Yunfan);
    EXPECT_EQ(Question("title", "G1"), QStringLiteral("税务"));
}

// ---------------------------------------------------------------- local queries and flags

TEST_F(SqhdTest, FindIAskQuestionsPagesWithTheConditions) {
    {
        // The 1005 inserts share one transaction, committed at 474.
        TTransaction tx(P());
        const QString sql =
            QStringLiteral("INSERT INTO t_iask_questions (uuid, usercode, qtype, qstatus, createdon) "
                           "VALUES (:1, :2, :3, :4, :5)");
        const TDateTime base = TDateTime::FromDate(2026, 1, 1);
        // Each O row is one minute newer than the one before, so O1000 is the newest.
        for (int i = 0; i < 1001; ++i)
            P().ExecuteNoneQuery(sql,
                                 {QStringLiteral("O%1").arg(i), QStringLiteral("other"), QStringLiteral("01"),
                                  2, QVariant::fromValue(base.AddSeconds(i * 60))});
        P().ExecuteNoneQuery(sql, {"M1", Yunfan, "01", 2, QVariant::fromValue(base)});
        P().ExecuteNoneQuery(sql, {"M2", Yunfan, "02", 1, QVariant::fromValue(base)});
        P().ExecuteNoneQuery(sql, {"X1", "other", "02", 2, QVariant::fromValue(base)});
        P().ExecuteNoneQuery(sql, {"X2", "other", "01", 3, QVariant::fromValue(base)});
        tx.Commit();
    }
    // Worked case 1: others, category 01 and status 2 match O0..O1000, which is 1001 records. A
    // page of 1000 gives 2 pages, and page 2 holds 1 item. Without status, X2 joins: 1002 records
    // make 101 pages of 10. PageSize 0 returns all 1005 rows as one page.
    const struct {
        QJsonObject Conditions;
        int Page, PageSize, Items, Pages, Records;
    } cases[] = {
        {{{"userCode", Yunfan}, {"findType", "others"}, {"categoryId", "01"}, {"status", 2}},
         1,
         1000,
         1000,
         2,
         1001},
        {{{"userCode", Yunfan}, {"findType", "others"}, {"categoryId", "01"}, {"status", 2}},
         2,
         1000,
         1,
         2,
         1001},
        {{{"userCode", Yunfan}, {"findType", "others"}, {"categoryId", "01"}}, 1, 10, 10, 101, 1002},
        {{{"userCode", Yunfan}, {"findType", "my"}}, 1, 10, 2, 1, 2},
        {{{"userCode", Yunfan}, {"findType", "my"}, {"status", 1}}, 1, 10, 1, 1, 1},
        {{{"userCode", Yunfan}, {"findType", "my"}, {"categoryId", "09"}}, 1, 10, 0, 0, 0},
        {{{"findType", "all"}}, 1, 0, 1005, 1, 1005},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QJsonDocument(c.Conditions).toJson(QJsonDocument::Compact).toStdString());
        TObjectListEx<TIAskQuestion> items;
        int pages = -1, records = -1;
        FService.FindIAskQuestions(items, c.Page, c.PageSize, c.Conditions, pages, records);
        EXPECT_EQ(items.Count(), c.Items);
        EXPECT_EQ(pages, c.Pages);
        EXPECT_EQ(records, c.Records);
    }
    TObjectListEx<TIAskQuestion> first;
    int pages = 0, records = 0;
    FService.FindIAskQuestions(first, 1, 1000, {{"findType", "others"}, {"userCode", Yunfan}, {"status", 2}},
                               pages, records);
    ASSERT_FALSE(first.IsEmpty());
    // Results come newest first by createdon, so O1000 leads page 1.
    EXPECT_EQ(first[0]->uuid, "O1000"); // newest first
}

TEST_F(SqhdTest, GetQueryQuestionCountsOnlyWhatMatches) {
    const QString sql = QStringLiteral("INSERT INTO t_iask_questions (uuid, usercode, qtype, qstatus, "
                                       "createdate) VALUES (:1, :2, :3, :4, :5)");
    P().ExecuteNoneQuery(sql, {"A", Yunfan, "01", 1, "2026-01-01 00:00:00"});
    P().ExecuteNoneQuery(sql, {"B", Yunfan, "01", 1, "2026-03-01 00:00:00"});
    P().ExecuteNoneQuery(sql, {"C", Yunfan, "01", 1, "2026-02-01 00:00:00"});
    P().ExecuteNoneQuery(sql, {"D", "other", "01", 1, "2026-02-01 00:00:00"});
    TObjectListEx<TIAskQuestion> items;
    int pages = -1, rows = -1;
    // Yunfan's rows of type 01 and status 1 are A, B and C; D belongs to another user. Two rows
    // per page gives 2 pages. Page 1 holds B then C, newest createdate first.
    FService.GetQueryQuestion(items, Yunfan, "01", 1, 0, 0, 1, 2, pages, rows);
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(rows, 3);
    ASSERT_EQ(items.Count(), 2);
    EXPECT_EQ(items[0]->uuid, "B");
    EXPECT_EQ(items[1]->uuid, "C");

    TObjectListEx<TIAskQuestion> none;
    // This call differs in status and in its fifth argument, and it matches nothing: both counts
    // come back 0. The next call, with an empty type and fifth argument 2, raises.
    FService.GetQueryQuestion(none, Yunfan, "01", 2, 1, 0, 1, 2, pages, rows);
    EXPECT_EQ(pages, 0);
    EXPECT_EQ(rows, 0);
    EXPECT_THROW(FService.GetQueryQuestion(none, Yunfan, "", 1, 2, 0, 1, 2, pages, rows), ETambException);
}

TEST_F(SqhdTest, ReadFlagsTouchOnlyTheCurrentTaxpayersRows) {
    const QString other = QStringLiteral("10114403000100056789");
    // Both taxpayers get rows with the same ids, so any update that ignored djxh would also change
    // the other taxpayer's rows.
    for (const QString& djxh : {Yunfan, other}) {
        P().ExecuteNoneQuery(
            QStringLiteral("INSERT INTO t_notices (tzggid, djxh, tzzy, ydbz) VALUES ('N1', :1, 't', '0')"),
            djxh);
        for (const char* id : {"M1", "M2", "M3"})
            P().ExecuteNoneQuery(
                QStringLiteral(
                    "INSERT INTO t_messages (id, djxh, xxlb, xxbt, ydbz) VALUES (:1, :2, :3, 'b', 0)"),
                {QString::fromLatin1(id), djxh,
                 djxh == Yunfan ? QStringLiteral("02") : QStringLiteral("05")});
    }
    // Only Yunfan's M3 moves to category 04. The categories read at 576 then come from two
    // different xxlb values.
    P().ExecuteNoneQuery(QStringLiteral("UPDATE t_messages SET xxlb='04' WHERE id='M3' AND djxh=:1"), Yunfan);

    // Only the current taxpayer's notice is marked read. An unknown id changes nothing and does
    // not raise.
    FService.UpdateTzggYdZt("N1");
    FService.UpdateTzggYdZt("NO-SUCH");
    EXPECT_EQ(
        Text("SELECT group_concat(x) FROM (SELECT djxh || '=' || ydbz AS x FROM t_notices ORDER BY djxh)"),
        Yunfan + "=1," + other + "=0");

    // Both calls return true, including the one with an empty id list. Only Yunfan's M1 and M2 are
    // flagged.
    EXPECT_TRUE(FService.BatchUpdateWdxxYdzt({"M1", "M2"}));
    EXPECT_TRUE(FService.BatchUpdateWdxxYdzt({}));
    EXPECT_EQ(Int("SELECT COUNT(1) FROM t_messages WHERE ydbz=1 AND djxh=:1", {Yunfan}), 2);
    EXPECT_EQ(Int("SELECT COUNT(1) FROM t_messages WHERE ydbz=1 AND djxh=:1", {other}), 0);

    TShortMessage m;
    m.Id = "M3";
    m.djxh = Yunfan;
    m.xxlb = "04";
    m.xxbt = QStringLiteral("新标题");
    m.ydbz = true;
    // The title and the read flag are written to the row matching both Id and djxh. The other
    // taxpayer's M3 keeps its title 'b' and flag 0.
    FService.UpdateReadFlag(m);
    EXPECT_EQ(Text("SELECT xxbt || ydbz FROM t_messages WHERE id='M3' AND djxh=:1", {Yunfan}),
              QStringLiteral("新标题1"));
    EXPECT_EQ(Text("SELECT xxbt || ydbz FROM t_messages WHERE id='M3' AND djxh=:1", {other}), "b0");

    TObjectListEx<TMessageCategory> categories;
    // The categories listed are those of Yunfan's messages, 04 before 02. Each pairs xxdlDm with
    // the name the service supplies.
    FService.getWdxxDlxx(categories, Yunfan);
    QStringList names;
    for (TMessageCategory* c : categories)
        names << c->xxdlDm + c->xxdlMc;
    EXPECT_EQ(names, QStringList({QStringLiteral("04发票提醒"), QStringLiteral("02申报提醒")}));
}

} // namespace
