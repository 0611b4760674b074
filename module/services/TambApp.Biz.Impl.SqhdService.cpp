/*
 * Keeps a local copy of the questions and answers exchanged through the tax platform's question
 * service, and posts new questions, answers and adoptions to it. Each platform call goes through
 * Ask; synchronizations then upsert rows by the platform's uuid inside one transaction, so a
 * stored row's uuid is what ties it to later replies. Lists fetched by loadWytw store their dates
 * in the text fields createdate and updatedate, while those fetched by SyncQuestions use the
 * CreatedOn and UpdatedOn date-times. FindIAskQuestions and GetQueryQuestion sort on these two
 * fields respectively. Removal, queries and read flags touch only local tables.
 */
#include "TambApp.Biz.Impl.SqhdService.h"

#include "Tamb.App.h"
#include "Tamb.Utils.h"
#include "Tamb.Xml.h"
#include "TambApp.Biz.XmlText.h"
#include "TambApp.Data.EntityPersister.h"

#include <QJsonValue>

namespace {

// Service ids for posting a question, posting an answer, adopting an answer, and reading my
// questions, others' questions and one question's answers.
const QString SidCreateQuestion = QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.TWBCFW");
const QString SidAnswerQuestion = QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.HDWTBCFW");
const QString SidAdoptAnswer = QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.CNDAFW");
const QString SidMyQuestions = QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.HFWTLSFW");
const QString SidOthersQuestions = QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.CXTRFW");
const QString SidQuestionAnswers = QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.CXWTHDFW");

// A new question's createDate and updateDate both take the same Stamp, and uuid and qStatus are
// sent empty.
const QString CreateQuestionTemplate = QStringLiteral(
    "<uuid></uuid><username>%s</username><usercode>%s</usercode><qTitle>%s</qTitle><detail>%s</detail>"
    "<createDate>%s</createDate><updateDate>%s</updateDate><type>%s</type><qStatus></qStatus>");
const QString AnswerQuestionTemplate =
    QStringLiteral("<uuid>%s</uuid><answers>%s</answers><username>%s</username><usercode>%s</"
                   "usercode><createDate>%s</createDate>");
const QString AdoptAnswerTemplate = QStringLiteral("<uuid>%s</uuid><qUuid>%s</qUuid>");
const QString QuestionListTemplate = QStringLiteral("<usercode>%s</usercode><updateDate>%s</updateDate>");

// The root path, and the row paths of the two question lists and of the answer list.
const QString RootPath = QStringLiteral("//x:taxML");
const QString MyQuestionRows = QStringLiteral("//x:taxML/x:Wytw_LS_GridVO/x:Wytw_LS_Gridlb");
const QString OthersQuestionRows = QStringLiteral("//x:taxML/x:Wyhd_LS_GridVO/x:Wyhd_LS_Gridlb");
const QString AnswerRows = QStringLiteral("//x:taxML/x:Wytw_CKHD_GridVO/x:Wytw_CKHD_Gridlb");

// These are the qStatus values this file acts on: 3 is the platform's rejection of a new question,
// and 4 is set by RemoveMyIAskQuestion and kept through later list synchronizations.
constexpr int StatusRejected = 3;
constexpr int StatusRemoved = 4;

QString Stamp() {
    return TDateTime::Now().ToString();
}

// Uses the same pattern as SyncQuestions' since value.
QString HostStamp() {
    return TUtils::FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), TDateTime::Now());
}

// Remote dates may carry a fraction of seconds; the first 19 characters decide.
TDateTime RemoteDate(const QString& AText) {
    // A text with a fraction is cut right after the seconds before it is read.
    return TStringUtils::StringToDateTime(AText.trimmed().left(19));
}

// A remote date as stored in the text date fields; empty when it is not a date.
QString RemoteDateStamp(const QString& AText) {
    const TDateTime d = RemoteDate(AText);
    // Text that StringToDateTime cannot read gives a zero date-time, which is stored as empty text
    // rather than as a zero date.
    return d.IsZero() ? QString() : d.ToString();
}

// The platform's id of a stored answer: without it the answer cannot be told
// from others nor found again by the next synchronization.
QString AnswerId(const QString& AUuid) {
    // A blank id raises, which stops the caller before anything is stored.
    if (AUuid.trimmed().isEmpty())
        throw ETambException(QStringLiteral("税务机关未返回回答编号,请稍后刷新回答列表查看"));
    return AUuid;
}

int IntOrZero(const QString& AText) {
    bool ok = false;
    // Blank or non-numeric text, such as "" or "N/A", gives 0, while " 3 " gives 3.
    const int v = AText.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// A member of a page's JSON object as text; a number the page sent
// unquoted (a category code, say) reads as its digits.
QString JsonText(const QJsonObject& AObject, const QString& AName) {
    const QJsonValue v = AObject.value(AName);
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // A whole number prints without a fraction (4.0 reads as "4"), and a boolean reads as
        // "true" or "false".
        return d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d);
    }
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

// The reply of a taxML service, read from its bytes as received; an empty
// document when the platform has no data. A reply that is not taxML raises
// before anything is written.
TXmlDocument Ask(ITaxRemoteService& ARemote, const QString& AServiceId, const QString& ABody) {
    return TXmlUtils::TaxMlFromBytes(ARemote.CallServiceBytes(AServiceId, ABody, false));
}

// Maps each of the two list services to its row path. Any other id yields empty text, which
// loadWytw treats as unsupported before the platform is called.
QString RowPathOf(const QString& AServiceId) {
    if (AServiceId == SidMyQuestions)
        return MyQuestionRows;
    if (AServiceId == SidOthersQuestions)
        return OthersQuestionRows;
    return QString();
}

// The fields a list row carries, except the two dates, which the callers
// store in their own way.
void FillQuestion(TIAskQuestion& q, const TXmlChildTexts& row) {
    // uuid is not set here either; StoreQuestionList sets it only on new rows.
    q.username = row.Value(QStringLiteral("x:username"));
    q.usercode = row.Value(QStringLiteral("x:usercode"));
    q.title = row.Value(QStringLiteral("x:qTitle"));
    q.detail = row.Value(QStringLiteral("x:detail"));
    q.answercount = IntOrZero(row.Value(QStringLiteral("x:answerCount")));
    q.qstatus = IntOrZero(row.Value(QStringLiteral("x:qStatus")));
    q.qtype = row.Value(QStringLiteral("x:type"));
    q.adoptauuid = row.Value(QStringLiteral("x:adoptAuuid"));
    q.retMsg = row.Value(QStringLiteral("x:retMsg"));
}

} // namespace

// Resolves the remote service once under FLock and keeps the shared pointer for later calls.
// Several other methods of this file ask ServiceLocator directly on each call instead.
std::shared_ptr<ITaxRemoteService> TSqhdService::TaxRemoteService() {
    std::lock_guard<std::mutex> l(FLock);
    if (!FTaxRemoteService)
        FTaxRemoteService = ServiceLocator::GetService<ITaxRemoteService>();
    return FTaxRemoteService;
}

// ---------------------------------------------------------------- posting

bool TSqhdService::CreateIAskQuestion(const QJsonObject& ABundle) {
    // Posts the question with the page's fields and stores it locally only after the platform
    // gives it an id. A rejected question (status 3) raises with the platform's message and is not
    // stored.
    const QString uname = JsonText(ABundle, QStringLiteral("uname"));
    const QString ucode = JsonText(ABundle, QStringLiteral("ucode"));
    const QString title = JsonText(ABundle, QStringLiteral("title"));
    const QString detail = JsonText(ABundle, QStringLiteral("detail"));
    const QString type = JsonText(ABundle, QStringLiteral("type"));
    const QString stamp = Stamp();
    const TXmlDocument doc =
        Ask(*TaxRemoteService(), SidCreateQuestion,
            XmlFormat(CreateQuestionTemplate, {uname, ucode, title, detail, stamp, stamp, type}));
    const TXmlNode root = doc.SelectSingleNode(RootPath);
    const int status = IntOrZero(TXmlUtils::CNT(root, QStringLiteral("x:qStatus")));
    const QString message = TXmlUtils::CNT(root, QStringLiteral("x:retMsg"));
    if (status == StatusRejected)
        ThrowBizException(QStringLiteral("问题审核不通过,") + message);
    // Without the platform's id the question cannot be stored, nor found
    // again by the next synchronization.
    const QString uuid = TXmlUtils::CNT(root, QStringLiteral("x:uuid"));
    if (uuid.isEmpty())
        throw ETambException(QStringLiteral("税务机关未返回问题编号,请稍后刷新问题列表查看"));

    TIAskQuestion q;
    q.username = uname;
    q.usercode = ucode;
    q.title = title;
    // CreatedOn takes the local clock rather than a platform date.
    q.CreatedOn = TDateTime::Now();
    q.answercount = 0;
    q.detail = detail;
    q.qtype = type;
    q.qstatus = status;
    q.retMsg = message;
    q.uuid = uuid;
    SaveEntity(q, false);
    return true;
}

void TSqhdService::AnswerIAskQuestion(const QJsonObject& AData) {
    // Posts the answer and stores it together with a raised answer count on its question. An empty
    // reply stores nothing and returns quietly.
    const QString questionUUID = JsonText(AData, QStringLiteral("questionUUID"));
    const QString answers = JsonText(AData, QStringLiteral("answers"));
    const QString nickName = JsonText(AData, QStringLiteral("nickName"));
    const QString userCode = JsonText(AData, QStringLiteral("userCode"));
    const TXmlDocument doc =
        Ask(*TaxRemoteService(), SidAnswerQuestion,
            XmlFormat(AnswerQuestionTemplate, {questionUUID, answers, nickName, userCode, HostStamp()}));
    if (doc.IsEmpty())
        return;

    const TXmlNode root = doc.SelectSingleNode(RootPath);
    TIaskAnswer a;
    a.uuid = AnswerId(TXmlUtils::CNT(root, QStringLiteral("x:uuid")));
    // The answer belongs to the question it was sent for, also when the
    // reply leaves the question's id out.
    a.qUuid = TXmlUtils::CNT(root, QStringLiteral("x:quuid"));
    if (a.qUuid.trimmed().isEmpty())
        a.qUuid = questionUUID;
    a.detail = TXmlUtils::CNT(root, QStringLiteral("x:detail"));
    a.CreatedOn = RemoteDate(TXmlUtils::CNT(root, QStringLiteral("x:createDate")));
    a.username = TXmlUtils::CNT(root, QStringLiteral("x:username"));
    a.usercode = userCode;
    a.isAdopt = QStringLiteral("N");

    // The question is looked up by the id sent, not by the reply's quuid. A question that is not
    // stored locally still gets its answer saved; only the count is skipped.
    auto q = TEntityFetcher<TIAskQuestion>::Create(GetPersisterProxy())
                 ->Eq(QStringLiteral("uuid"), questionUUID)
                 ->GetOne();
    // The answer and its question's count are stored together or not at all.
    TTransaction tx(GetPersister());
    SaveEntity(a, false);
    if (q) {
        q->answercount += 1;
        UpdateEntity(*q);
    }
    tx.Commit();
}

// Follows the same flow as AnswerIAskQuestion for THashMap callers. It returns 0 for an empty
// reply and 1 once the answer is stored, with ret_adetail set to the answer text the platform
// returned. The createDate sent comes from the caller, not from the local clock.
int TSqhdService::sendWljd(const THashMap& params, QString& ret_adetail) {
    ret_adetail.clear();
    const QString usercode = params.GetString(QStringLiteral("usercode"));
    const QString body =
        XmlFormat(AnswerQuestionTemplate,
                  {params.GetString(QStringLiteral("uuid")), params.GetString(QStringLiteral("answers")),
                   params.GetString(QStringLiteral("username")), usercode,
                   params.GetString(QStringLiteral("createDate"))});
    const TXmlDocument doc = Ask(*ServiceLocator::GetService<ITaxRemoteService>(), SidAnswerQuestion, body);
    if (doc.IsEmpty())
        return 0;

    const TXmlNode root = doc.SelectSingleNode(RootPath);
    TIaskAnswer a;
    a.uuid = AnswerId(TXmlUtils::GetChildNodeText(root, QStringLiteral("x:uuid")));
    a.qUuid = TXmlUtils::GetChildNodeText(root, QStringLiteral("x:quuid"));
    if (a.qUuid.trimmed().isEmpty())
        a.qUuid = params.GetString(QStringLiteral("uuid"));
    a.detail = TXmlUtils::GetChildNodeText(root, QStringLiteral("x:detail"));
    // The answer has no text date field of its own; its date-time holds the
    // platform's date.
    a.CreatedOn = RemoteDate(TXmlUtils::GetChildNodeText(root, QStringLiteral("x:createDate")));
    a.username = TXmlUtils::GetChildNodeText(root, QStringLiteral("x:username"));
    a.usercode = usercode;
    a.isAdopt = QStringLiteral("N");
    ret_adetail = a.detail;

    // A question this client has not stored yet still gets its answer; the
    // count arrives with the next list synchronization.
    auto q = TEntityFetcher<TIAskQuestion>::Create(GetPersisterProxy())
                 ->Eq(QStringLiteral("uuid"), a.qUuid)
                 ->GetOne();
    TTransaction tx(GetPersister());
    SaveEntity(a, false);
    if (q) {
        q->answercount += 1;
        UpdateEntity(*q);
    }
    tx.Commit();
    return 1;
}

// Only an explicit rtncode of "N" raises; an empty reply or any other code counts as accepted.
// Nothing is stored locally.
void TSqhdService::AcceptIAskQuestionAnswer(const QString& AQuestionUUID, const QString& AAnswerUUID) {
    const TXmlDocument doc = Ask(*ServiceLocator::GetService<ITaxRemoteService>(), SidAdoptAnswer,
                                 XmlFormat(AdoptAnswerTemplate, {AAnswerUUID, AQuestionUUID}));
    if (doc.IsEmpty())
        return;
    if (TXmlUtils::CNT(doc.SelectSingleNode(RootPath), QStringLiteral("x:rtncode")) == QLatin1String("N"))
        ThrowBizException(QStringLiteral("系统繁忙"));
}

// Only rtncode "Y" returns 1; an empty reply, "N" or a missing code returns 0. Nothing is stored
// locally.
int TSqhdService::sendAdopt(const THashMap& params) {
    const TXmlDocument doc = Ask(*ServiceLocator::GetService<ITaxRemoteService>(), SidAdoptAnswer,
                                 XmlFormat(AdoptAnswerTemplate, {params.GetString(QStringLiteral("uuid")),
                                                                 params.GetString(QStringLiteral("quuid"))}));
    if (doc.IsEmpty())
        return 0;
    return TXmlUtils::GetChildNodeText(doc.SelectSingleNode(RootPath), QStringLiteral("x:rtncode")) ==
                   QLatin1String("Y")
               ? 1
               : 0;
}

// ---------------------------------------------------------------- synchronization

void TSqhdService::SyncMyIAskQuestions(const QString& AUserCode) {
    SyncQuestions(AUserCode, true);
}

void TSqhdService::SyncOthersIAskQuestions(const QString& AUserCode) {
    SyncQuestions(AUserCode, false);
}

// Synchronizes incrementally. It asks for changes since the newest UpdatedOn among my stored
// questions (usercode equal) or others' (usercode different). With no such row, or a zero date,
// since stays empty.
void TSqhdService::SyncQuestions(const QString& AUserCode, bool AMine) {
    auto newest = TEntityFetcher<TIAskQuestion>::Create(GetPersisterProxy());
    if (AMine)
        newest->Eq(QStringLiteral("usercode"), AUserCode);
    else
        newest->Ne(QStringLiteral("usercode"), AUserCode);
    const auto last = newest->Desc(QStringLiteral("UpdatedOn"))->GetOne();
    QString since;
    // UpdatedOn holds platform dates here, because StoreQuestionList writes them when AMapDriven
    // is false, so each request starts from the platform's own clock.
    if (last && last->UpdatedOn.Value() > 0)
        since = TUtils::FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), last->UpdatedOn);

    const QString sid = AMine ? SidMyQuestions : SidOthersQuestions;
    StoreQuestionList(*TaxRemoteService(), sid, XmlFormat(QuestionListTemplate, {AUserCode, since}), false);
}

// Upserts every listed question by uuid in one transaction; an empty reply or an empty row list
// writes nothing.
void TSqhdService::StoreQuestionList(ITaxRemoteService& ARemote, const QString& AServiceId, const QString& ABody,
                                     bool AMapDriven) {
    const TXmlDocument doc = Ask(ARemote, AServiceId, ABody);
    if (doc.IsEmpty())
        return;
    const TXmlNodeList rows = doc.SelectNodes(RowPathOf(AServiceId));
    if (rows.IsEmpty())
        return;

    TTransaction tx(GetPersister());
    for (const TXmlNode& node : rows) {
        const TXmlChildTexts row(node);
        const QString uuid = row.Value(QStringLiteral("x:uuid"));
        if (uuid.isEmpty())
            continue; // a row without an id cannot be matched again
        auto q = TEntityFetcher<TIAskQuestion>::Create(GetPersisterProxy())
                     ->Eq(QStringLiteral("uuid"), uuid)
                     ->GetOne();
        const bool exists = q != nullptr;
        // The owner removes a question only here; the platform keeps sending
        // it, and it must not come back.
        const bool removedHere = exists && q->qstatus == StatusRemoved;
        if (!exists)
            q = std::make_unique<TIAskQuestion>();
        FillQuestion(*q, row);
        if (removedHere)
            q->qstatus = StatusRemoved;
        // AMapDriven picks the date fields: the text createdate and updatedate for loadWytw, or
        // the CreatedOn and UpdatedOn date-times for SyncQuestions.
        if (AMapDriven) {
            q->createdate = RemoteDateStamp(row.Value(QStringLiteral("x:createDate")));
            q->updatedate = RemoteDateStamp(row.Value(QStringLiteral("x:updateDate")));
        } else {
            q->CreatedOn = RemoteDate(row.Value(QStringLiteral("x:createDate")));
            q->UpdatedOn = RemoteDate(row.Value(QStringLiteral("x:updateDate")));
        }
        if (exists) {
            UpdateEntity(*q);
        } else if (!AMapDriven || q->qstatus != StatusRemoved) {
            q->uuid = uuid;
            SaveEntity(*q, false);
        }
    }
    // Commit is reached only after every row has been written.
    tx.Commit();
}

void TSqhdService::loadWytw(const THashMap& params) {
    // FRefreshLX names the service id itself. Only the two list ids are accepted; any other raises
    // before the platform is called. The map's updateDate is sent unchanged as the since value.
    const QString sid = params.GetString(QStringLiteral("FRefreshLX"));
    if (RowPathOf(sid).isEmpty())
        throw ETambException(QStringLiteral("不支持的问题列表服务[") + sid + QLatin1Char(']'));
    const QString body = XmlFormat(QuestionListTemplate, {params.GetString(QStringLiteral("usercode")),
                                                          params.GetString(QStringLiteral("updateDate"))});
    StoreQuestionList(*ServiceLocator::GetService<ITaxRemoteService>(), sid, body, true);
}

// Upserts one question's answers by aUuid in one transaction, skipping rows without aUuid. These
// rows use aDetail, aDate and userName, unlike the posting replies. isAdopt is overwritten with
// the platform's value each time, and the question's answer count is not touched here.
void TSqhdService::SyncIAskQuestionAnswers(const QString& AQuestionUUID) {
    const QString body = QStringLiteral("<qUuid>") + XmlEscape(AQuestionUUID) + QStringLiteral("</qUuid>");
    const TXmlDocument doc = Ask(*ServiceLocator::GetService<ITaxRemoteService>(), SidQuestionAnswers, body);
    if (doc.IsEmpty())
        return;
    const TXmlNodeList rows = doc.SelectNodes(AnswerRows);
    if (rows.IsEmpty())
        return;

    TTransaction tx(GetPersister());
    for (const TXmlNode& node : rows) {
        const TXmlChildTexts row(node);
        const QString uuid = row.Value(QStringLiteral("x:aUuid"));
        if (uuid.isEmpty())
            continue;
        auto a = TEntityFetcher<TIaskAnswer>::Create(GetPersisterProxy())
                     ->Eq(QStringLiteral("uuid"), uuid)
                     ->GetOne();
        const bool exists = a != nullptr;
        if (!exists)
            a = std::make_unique<TIaskAnswer>();
        a->qUuid = row.Value(QStringLiteral("x:qUuid"));
        a->detail = row.Value(QStringLiteral("x:aDetail"));
        a->CreatedOn = RemoteDate(row.Value(QStringLiteral("x:aDate")));
        a->username = row.Value(QStringLiteral("x:userName"));
        a->usercode = row.Value(QStringLiteral("x:usercode"));
        a->isAdopt = row.Value(QStringLiteral("x:isAdopt"));
        if (exists) {
            UpdateEntity(*a);
        } else {
            a->uuid = uuid;
            SaveEntity(*a, false);
        }
    }
    tx.Commit();
}

// ---------------------------------------------------------------- local changes

void TSqhdService::RemoveMyIAskQuestion(const QString& AQuestionUUID) {
    // Only the current taxpayer's own question can be removed.
    auto q = TEntityFetcher<TIAskQuestion>::Create(GetPersisterProxy())
                 ->Eq(QStringLiteral("uuid"), AQuestionUUID)
                 ->Eq(QStringLiteral("usercode"), TApp::GetContext().GetSession().GetCurrentTaxpayer().djxh)
                 ->GetOne();
    // A question of another user, or one that is not stored, is left alone without error.
    if (!q)
        return;
    // UpdatedOn keeps the platform's last change: it is where the next
    // synchronization of my questions starts, and a local time there would
    // skip the platform's changes made before it.
    q->qstatus = StatusRemoved;
    UpdateEntity(*q);
}

// Sets whatever qStatus the map gives and stamps updatedate with the local time. A status of 4
// keeps StoreQuestionList from changing the status on later updates.
void TSqhdService::RemoveWytw(const THashMap& params) {
    auto q = TEntityFetcher<TIAskQuestion>::Create(GetPersisterProxy())
                 ->Eq(QStringLiteral("uuid"), params.GetString(QStringLiteral("uuid")))
                 ->GetOne();
    if (!q)
        return;
    q->qstatus = params.GetInteger(QStringLiteral("qStatus"));
    q->updatedate = Stamp();
    UpdateEntity(*q);
}

// ---------------------------------------------------------------- queries

void TSqhdService::FindIAskQuestions(TObjectListEx<TIAskQuestion>& AItems, int APageNow, int APageSize,
                                     const QJsonObject& AConditions, int& APageCount, int& ARecordCount) {
    // Applies optional filters from the page. A missing status means any status, and a non-numeric
    // one becomes 0 through toInt. findType "my" or "others" compares against userCode, and any
    // other value applies no user filter. categoryId filters on qtype. Results come newest
    // CreatedOn first.
    APageCount = 0;
    ARecordCount = 0;
    const QString userCode = JsonText(AConditions, QStringLiteral("userCode"));
    const QString findType = JsonText(AConditions, QStringLiteral("findType"));
    const QString categoryId = JsonText(AConditions, QStringLiteral("categoryId"));
    const int status = AConditions.contains(QStringLiteral("status"))
                           ? AConditions.value(QStringLiteral("status")).toVariant().toInt()
                           : -1;

    auto fetcher = TEntityFetcher<TIAskQuestion>::Create(GetPersisterProxy());
    fetcher->Desc(QStringLiteral("CreatedOn"));
    if (status >= 0)
        fetcher->Eq(QStringLiteral("qstatus"), status);
    if (findType == QLatin1String("my"))
        fetcher->Eq(QStringLiteral("usercode"), userCode);
    else if (findType == QLatin1String("others"))
        fetcher->Ne(QStringLiteral("usercode"), userCode);
    if (!categoryId.isEmpty())
        fetcher->Eq(QStringLiteral("qtype"), categoryId);

    // The count GetPage returns is used as the total: 23 rows with page size 10 give 23/10 = 2
    // full pages plus 1 for the remainder, which is 3.
    ARecordCount = fetcher->GetPage(APageNow, APageSize, AItems);
    // A page size below 1 reads every row: one page.
    if (APageSize < 1)
        APageCount = ARecordCount > 0 ? 1 : 0;
    else
        APageCount = ARecordCount / APageSize + (ARecordCount % APageSize > 0 ? 1 : 0);
}

void TSqhdService::GetQueryQuestion(TObjectListEx<TIAskQuestion>& Items, const QString& djxh,
                                    const QString& qtype, int qstatus, int searchlb, int /*answercount*/,
                                    int pageNow, int pageSize, int& AllpagesCount, int& AllRowsCount) {
    // searchlb 0 selects the taxpayer's own questions and 1 the others' questions; any other value
    // raises. qstatus is always filtered and qtype only when given, and sorting uses the text
    // createdate field.
    AllpagesCount = 0;
    AllRowsCount = 0;
    if (searchlb != 0 && searchlb != 1)
        throw ETambException(QStringLiteral("无效的问题查询类别[") + QString::number(searchlb) +
                             QLatin1Char(']'));
    auto fetcher = TEntityFetcher<TIAskQuestion>::Create(GetPersisterProxy());
    if (searchlb == 0)
        fetcher->Eq(QStringLiteral("usercode"), djxh);
    else
        fetcher->Ne(QStringLiteral("usercode"), djxh);
    fetcher->Eq(QStringLiteral("qstatus"), qstatus);
    if (!qtype.isEmpty())
        fetcher->Eq(QStringLiteral("qtype"), qtype);
    fetcher->Desc(QStringLiteral("createdate"));

    // An empty match returns before GetPage, leaving both counts at 0 and Items untouched.
    const int count = fetcher->GetCount();
    if (count <= 0)
        return;
    const int total = fetcher->GetPage(pageNow, pageSize, Items);
    // Uses ceiling division: a total of 23 with page size 10 gives (23+9)/10 = 3, and a size below
    // 1 counts as one page. The row count reported is the GetCount figure.
    AllpagesCount = pageSize < 1 ? 1 : (total + pageSize - 1) / pageSize;
    AllRowsCount = count;
}

// ---------------------------------------------------------------- read flags

void TSqhdService::UpdateTzggYdZt(const QString& id) {
    // A notice id names one row per taxpayer: only the current taxpayer's
    // is marked (no taxpayer, no row).
    const QString djxh = TApp::GetContext().GetSession().GetCurrentTaxpayer().djxh;
    const auto notice = TEntityFetcher<TNotice>::Create(GetPersisterProxy())
                            ->Eq(QStringLiteral("tzggid"), id)
                            ->Eq(QStringLiteral("djxh"), djxh)
                            ->GetOne();
    if (!notice)
        return;
    // Ydbz is written as the text "1" here, while BatchUpdateWdxxYdzt writes ydbz as a boolean.
    THashMap values{{QStringLiteral("Ydbz"), QStringLiteral("1")}};
    TEntityExecutor<TNotice>::Create(GetPersisterProxy())
        ->Eq(QStringLiteral("tzggid"), notice->tzggid)
        ->Eq(QStringLiteral("djxh"), notice->djxh)
        ->BatchUpdate(values);
}

// A message number is stored once per taxpayer (the same broadcast reaches
// several), so a message row is found by its number and its taxpayer.
void TSqhdService::UpdateReadFlag(const TShortMessage& WdxxItem) {
    // Writes every listed field of the item, not only the read flag, to the rows with the item's
    // Id and djxh.
    THashMap values{{QStringLiteral("xxlb"), WdxxItem.xxlb},
                    {QStringLiteral("xxxlDm"), WdxxItem.xxxlDm},
                    {QStringLiteral("xxbt"), WdxxItem.xxbt},
                    {QStringLiteral("xxnr"), WdxxItem.xxnr},
                    {QStringLiteral("fsry"), WdxxItem.fsry},
                    {QStringLiteral("fsjgmc"), WdxxItem.fsjgmc},
                    {QStringLiteral("SendOn"), QVariant::fromValue(WdxxItem.SendOn)},
                    {QStringLiteral("ydbz"), WdxxItem.ydbz}};
    TEntityExecutor<TShortMessage>::Create(GetPersisterProxy())
        ->Eq(QStringLiteral("Id"), WdxxItem.Id)
        ->Eq(QStringLiteral("djxh"), WdxxItem.djxh)
        ->BatchUpdate(values);
}

// Marks the listed ids read for the current taxpayer only, and returns true whatever the update
// matched.
bool TSqhdService::BatchUpdateWdxxYdzt(const QStringList& IdList) {
    THashMap values{{QStringLiteral("ydbz"), true}};
    auto executor = TEntityExecutor<TShortMessage>::Create(GetPersisterProxy());
    executor->IsIn(QStringLiteral("Id"), IdList);
    executor->Eq(QStringLiteral("djxh"), TApp::GetContext().GetSession().GetCurrentTaxpayer().djxh);
    executor->BatchUpdate(values);
    return true;
}

void TSqhdService::getWdxxDlxx(TObjectListEx<TMessageCategory>& WdxxList, const QString& djxh) {
    // Selects the distinct categories the taxpayer has messages in, ordered by name; the aliases
    // give the column names the row mapper sees.
    const auto ds = GetPersister().Query(
        QStringLiteral(
            " SELECT distinct b.xxdl_mc AS xxdlMc,b.xxdl_dm AS xxdlDm FROM t_messages a INNER JOIN "
            "t_message_categories b on a.xxlb=b.xxdl_dm WHERE a.djxh =:1 order by b.xxdl_mc"),
        QVariantList{djxh});
    const auto mapper = TRowMapperFactory::Create<TMessageCategory>();
    for (ds->First(); !ds->Eof(); ds->Next())
        WdxxList.Add(mapper->MapRow(*ds));
}
