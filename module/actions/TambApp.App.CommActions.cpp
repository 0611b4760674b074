/*
 * Serves the page's "comm" calls by reading the current taxpayer's notices, risk warnings, short
 * messages and forum questions from local tables and turning the rows into JSON text. Each query
 * builds a fresh entity fetcher. Every local read is scoped to the taxpayer code held in the
 * session, and each result starts as the empty list or object constant until rows replace it.
 * Writes and refreshes go through SubmitWork, which wraps a closure in a view task for the frame
 * to run; the closures capture their inputs by value so they outlive the call. Creating and
 * answering a question first pass through EnsureNickName.
 */
#include "TambApp.App.CommActions.h"

#include "Tamb.App.h"
#include "Tamb.Container.h"
#include "Tamb.Data.Dicts.h"
#include "Tamb.Data.Entity.h"
#include "Tamb.Module.h"
#include "Tamb.UI.SkinForm.h"
#include "Tamb.Utils.h"
#include "TambApp.Biz.Intf.MiscService.h"
#include "TambApp.Biz.Intf.SqhdService.h"
#include "TambApp.Biz.Intf.SynchronizeService.h"
#include "TambApp.Data.EntityPersister.h"
#include "TambApp.Frame.Contract.h"
#include "TambApp.UI.Jcxx.UserEditNickName.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using TambFrame::ToJson;

// Text OpenRiskMessage returns to the page whenever it shows no warning.
const QString kRiskNull = QStringLiteral("risk_null");
// Settings key read by both isRiskMessage and OpenRiskMessage; only the value "Y" lets
// OpenRiskMessage go on.
const QString kFxtsSwitch = QStringLiteral("FXTS_SWITCH");

// The djxh of the session's current taxpayer, used as the owner key by every local query here and
// by the forum payloads.
QString CurrentTaxpayerCode() {
    return TApp::GetContext().GetSession().GetCurrentTaxpayer().djxh;
}
QString CurrentNickName() {
    return TApp::GetContext().GetSession().GetCurrentUser().NickName;
}


// Each call creates a new fetcher on the persister proxy, so conditions and ordering set for one
// query never carry into the next.
template <class T> typename IEntityFetcher<T>::Ptr Fetcher() {
    return TEntityFetcher<T>::Create(Repository::GetPersisterProxy());
}

// Only a positive count sets a limit, so 0 or -5 leave the fetcher unbounded.
template <class T> void LimitTo(const typename IEntityFetcher<T>::Ptr& f, int ALimitRows) {
    if (ALimitRows > 0)
        f->Limit(ALimitRows);
}

// A count of 0 or less gives the unanswered text; a count of 3 gives the answered text followed by
// "(3)".
QString AnswerState(int count) {
    return count > 0 ? QStringLiteral("已回答(") + QString::number(count) + QLatin1Char(')')
                     : QStringLiteral("未回答");
}

// Uses the same dictionary that GetIAskQuestionCategories lists, so the names match the category
// picker.
QString CategoryName(const QString& code) {
    return TDicts::GetItemText(QStringLiteral("dm_ex_wtsslb"), code);
}

// The forum needs a nickname to show beside questions and answers. Without
// one the user is asked for it; a cancelled editor ends the action.
bool EnsureNickName() {
    // The session's nickname is checked on every call, so once it is set the editor no longer
    // opens.
    if (!CurrentNickName().isEmpty())
        return true;
    // The editor's modal result decides the outcome: true lets the caller go on, and anything else
    // makes it report a failed check.
    return TTambSkinForm::DoModal<TUserEditNickNameForm>();
}

// Hands the work and its wrapper to the frame as one task bound to AViewHandle; whatever Submit
// returns goes straight back to the page.
QVariant SubmitWork(int AViewHandle, TFunctionViewTask::Work AWork, TFunctionViewTask::Wrapper AWrap) {
    return TambFrame::Submit(
        std::make_shared<TFunctionViewTask>(AViewHandle, std::move(AWork), std::move(AWrap)));
}

} // namespace

// ---- mail -----------------------------------------------------------------

QVariant TCommWebActions::GetNotices(int ALimitRows) {
    QString result = TambFrame::kEmptyArray;
    // Notices whose handling time ended before today are no longer shown.
    const TDateTime cutOff = TDateTimeUtils::StringToDateTime(
        TDateTimeUtils::DateToString(TDateTime::Now().AddDays(-1)) + QStringLiteral(" 23:59:59"));
    auto f = Fetcher<TNotice>();
    // Ge on Blsj against yesterday 23:59:59 keeps every notice whose handling time is at or after
    // that moment. Ascending Ydbz puts "0" ahead of "1", so unread notices lead when the flag
    // holds those values, and each group is newest first by fbrq.
    f->Eq(QStringLiteral("djxh"), CurrentTaxpayerCode())
        ->Ge(QStringLiteral("Blsj"), QVariant::fromValue(cutOff))
        ->Asc(QStringLiteral("Ydbz"))
        ->Desc(QStringLiteral("fbrq"));
    // The limit cuts the ordered list, so a limit of 5 gives the first five rows of that order.
    LimitTo<TNotice>(f, ALimitRows);
    TObjectListEx<TNotice> rows;
    f->List(rows);
    QJsonArray items;
    for (int i = 0; i < rows.Count(); ++i) {
        const TNotice* n = rows[i];
        // "read" is true only for the exact text "1"; any other flag value shows as unread.
        items.append(QJsonObject{{QStringLiteral("id"), n->tzggid},
                                 {QStringLiteral("title"), n->tzzy},
                                 {QStringLiteral("read"), n->Ydbz == QLatin1String("1")},
                                 {QStringLiteral("createdOn"), TDateTimeUtils::ToDateString(n->fbrq)}});
    }
    result = ToJson(items);
    return result;
}

QVariant TCommWebActions::GetRiskMessages(int ALimitRows) {
    QString result = TambFrame::kEmptyArray;
    auto f = Fetcher<TRiskMessage>();
    // Orders risk warnings the same way as notices, with no date cut-off, so old warnings stay
    // listed.
    f->Eq(QStringLiteral("djxh"), CurrentTaxpayerCode())
        ->Asc(QStringLiteral("ydbz"))
        ->Desc(QStringLiteral("fbsj"));
    LimitTo<TRiskMessage>(f, ALimitRows);
    TObjectListEx<TRiskMessage> rows;
    f->List(rows);
    QJsonArray items;
    for (int i = 0; i < rows.Count(); ++i) {
        const TRiskMessage* m = rows[i];
        // fbsj goes out as the entity holds it and is not passed through ToDateString as the
        // notices' date is.
        items.append(QJsonObject{{QStringLiteral("id"), m->fxqbid},
                                 {QStringLiteral("title"), m->fxbt},
                                 {QStringLiteral("read"), m->ydbz == QLatin1String("1")},
                                 {QStringLiteral("createdOn"), m->fbsj}});
    }
    result = ToJson(items);
    return result;
}

QVariant TCommWebActions::GetShortMessages(int ALimitRows) {
    QString result = TambFrame::kEmptyArray;
    auto f = Fetcher<TShortMessage>();
    // Short messages are ordered only by SendOn, newest first, with read and unread messages
    // mixed.
    f->Eq(QStringLiteral("djxh"), CurrentTaxpayerCode())->Desc(QStringLiteral("SendOn"));
    LimitTo<TShortMessage>(f, ALimitRows);
    TObjectListEx<TShortMessage> rows;
    f->List(rows);
    QJsonArray items;
    for (int i = 0; i < rows.Count(); ++i) {
        const TShortMessage* m = rows[i];
        // ydbz is a boolean here, so it goes out unchanged, unlike the text flags of notices and
        // risk warnings.
        items.append(QJsonObject{{QStringLiteral("id"), m->Id},
                                 {QStringLiteral("title"), m->xxbt},
                                 {QStringLiteral("sendOn"), TDateTimeUtils::ToDateString(m->SendOn)},
                                 {QStringLiteral("read"), m->ydbz}});
    }
    result = ToJson(items);
    return result;
}

QVariant TCommWebActions::ReadShortMessage(const QString& AMessageId) {
    QString result = TambFrame::kEmptyObject;
    // A message number is stored once per taxpayer: only the current
    // taxpayer's own message is shown and marked read.
    std::unique_ptr<TShortMessage> m =
        Fetcher<TShortMessage>()->Eq(QStringLiteral("djxh"), CurrentTaxpayerCode())->GetById(AMessageId);
    // A message removed by a refresh meanwhile: nothing to show.
    if (!m)
        return result;
    // sendOn carries date and time here, while the list shows only the date. The text is built
    // from the row as fetched and has no read field.
    result = ToJson(QJsonObject{{QStringLiteral("title"), m->xxbt},
                                {QStringLiteral("body"), m->xxnr},
                                {QStringLiteral("sendOn"), TDateTimeUtils::ToDateTimeString(m->SendOn)},
                                {QStringLiteral("sender"), m->fsjgmc}});
    // Only an unread message is written back, so opening an already read message again causes no
    // save.
    if (!m->ydbz) {
        m->ydbz = true;
        Repository::SaveEntity(*m, true);
    }
    return result;
}

void TCommWebActions::OpenNotice(const QString& ANoticeId) {
    // The notice id is the only argument the detail module gets, and nothing comes back to the
    // page.
    ModuleLauncher().Launch(QStringLiteral("ModuleNoticeDetail"), ANoticeId);
}

QVariant TCommWebActions::isRiskMessage() {
    // Returns the setting value itself rather than a flag, while OpenRiskMessage accepts only "Y".
    return TApp::GetContext().GetSettings().GetValue(kFxtsSwitch);
}

QVariant TCommWebActions::OpenRiskMessage(const QString& AItemId, int /*AViewHandle*/) {
    if (TApp::GetContext().GetSettings().GetValue(kFxtsSwitch) != QLatin1String("Y"))
        return kRiskNull;
    // The map starts with the item id and is handed to NoticeType, which may change it. The same
    // map then feeds the detail module, and fxqbid is read back from it, so an empty fxqbid after
    // NoticeType ends with risk_null.
    THashMap map;
    map.Put(QStringLiteral("fxqbid"), AItemId);
    auto misc = ServiceLocator::GetService<IMiscService>();
    misc->NoticeType(map);
    const QString fxqbid = map.GetString(QStringLiteral("fxqbid"));
    if (fxqbid.isEmpty())
        return kRiskNull;
    // Returns after the form closed; it leaves the user's choice in the session.
    ModuleLauncher().LaunchWithArgs(QStringLiteral("ModuleNoticeDetailData"),
                                    QVariantList{QVariant::fromValue(map)});
    // The handling type is read from the session key tzggkzlx after the module has returned and is
    // sent with the warning id; the service's answer is what the page gets.
    const QString kzlx = TApp::GetContext().GetSession().GetValue(QStringLiteral("tzggkzlx")).toString();
    return misc->SendNoticeData(kzlx, fxqbid);
}

// ---- forum ----------------------------------------------------------------

QVariant TCommWebActions::GetIAskQuestionCategories() {
    QJsonArray items;
    // Each dictionary item becomes {value, text} in the order the dictionary returns them, and no
    // empty choice is added.
    for (const TDictItem& item : TDicts::GetItems(QStringLiteral("dm_ex_wtsslb")))
        items.append(QJsonObject{{QStringLiteral("value"), item.Code}, {QStringLiteral("text"), item.Name}});
    return ToJson(items);
}

QVariant TCommWebActions::GetIAskQuestions(int ACategoryId) {
    QString result = TambFrame::kEmptyArray;
    auto f = Fetcher<TIAskQuestion>();
    // Only the current taxpayer's own questions with a qstatus other than 4 are listed; each tab
    // then adds its own filter and ordering.
    f->Eq(QStringLiteral("usercode"), CurrentTaxpayerCode())->Ne(QStringLiteral("qstatus"), 4);
    switch (ACategoryId) {
    case 0:
        f->Desc(QStringLiteral("CreatedOn"));
        break;
    case 1:
        // Tab 1 sorts by UpdatedOn, while the other tabs sort by CreatedOn.
        f->Gt(QStringLiteral("answercount"), 0)->Desc(QStringLiteral("UpdatedOn"));
        break;
    case 2:
        f->Eq(QStringLiteral("answercount"), 0)->Desc(QStringLiteral("CreatedOn"));
        break;
    case 3:
        // Tab 3 keeps questions whose adoptauuid is not the empty string.
        f->Ne(QStringLiteral("adoptauuid"), QString(""))->Desc(QStringLiteral("CreatedOn"));
        break;
    // Any other number adds no filter and no ordering, so it lists the same questions as tab 0 in
    // the fetcher's own order.
    default:
        break;
    }
    TObjectListEx<TIAskQuestion> rows;
    f->List(rows);
    QJsonArray items;
    for (int i = 0; i < rows.Count(); ++i) {
        const TIAskQuestion* q = rows[i];
        // The status text comes from the dm_ex_wtzt dictionary keyed by the number as text, so
        // qstatus 2 looks up "2".
        items.append(QJsonObject{{QStringLiteral("answerCount"), q->answercount},
                                 {QStringLiteral("answerState"), AnswerState(q->answercount)},
                                 {QStringLiteral("status"), TDicts::GetItemText(QStringLiteral("dm_ex_wtzt"),
                                                                                QString::number(q->qstatus))},
                                 {QStringLiteral("categoryName"), CategoryName(q->qtype)},
                                 {QStringLiteral("id"), q->uuid},
                                 {QStringLiteral("title"), q->title},
                                 {QStringLiteral("createdOn"), TDateTimeUtils::ToDateString(q->CreatedOn)}});
    }
    result = ToJson(items);
    return result;
}

QVariant TCommWebActions::GetOtherAskQuestions(const QString& ACategoryId) {
    QString result = TambFrame::kEmptyArray;
    // These conditions go to the service, not to the local table: findType "others" with status 2
    // in the given category, sent with the current taxpayer's code.
    const QJsonObject conditions{{QStringLiteral("userCode"), CurrentTaxpayerCode()},
                                 {QStringLiteral("findType"), QStringLiteral("others")},
                                 {QStringLiteral("categoryId"), ACategoryId},
                                 {QStringLiteral("status"), 2}};
    TObjectListEx<TIAskQuestion> rows;
    int pageCount = 0, recordCount = 0;
    // One request for page 1 with up to 1000 rows; the rows the service fills become the result.
    ServiceLocator::GetService<ISqhdService>()->FindIAskQuestions(rows, 1, 1000, conditions, pageCount,
                                                                  recordCount);
    QJsonArray items;
    for (int i = 0; i < rows.Count(); ++i) {
        const TIAskQuestion* q = rows[i];
        items.append(QJsonObject{{QStringLiteral("id"), q->uuid},
                                 {QStringLiteral("title"), q->title},
                                 {QStringLiteral("answerCount"), q->answercount},
                                 {QStringLiteral("answerState"), AnswerState(q->answercount)},
                                 {QStringLiteral("categoryName"), CategoryName(q->qtype)},
                                 {QStringLiteral("createdOn"), TDateTimeUtils::ToDateString(q->CreatedOn)}});
    }
    result = ToJson(items);
    return result;
}

QVariant TCommWebActions::GetIAskQuestionDetail(const QString& AQuestionId) {
    QString result = TambFrame::kEmptyArray;
    // Looked up by uuid alone, so the detail opens for a question of any user; isMine below tells
    // the page whose question it is.
    std::unique_ptr<TIAskQuestion> q =
        Fetcher<TIAskQuestion>()->Eq(QStringLiteral("uuid"), AQuestionId)->GetOne();
    // A question gone from the local copy: the page gets the empty answer.
    if (!q)
        return result;
    // The answers array is replaced below by the fetched list, which may itself be empty.
    QJsonObject detail = QJsonDocument::fromJson("{\"answers\":[]}").object();
    detail.insert(QStringLiteral("id"), q->uuid);
    detail.insert(QStringLiteral("createdOn"), TDateTimeUtils::ToDateTimeString(q->CreatedOn));
    detail.insert(QStringLiteral("title"), q->title);
    detail.insert(QStringLiteral("username"), q->username);
    detail.insert(QStringLiteral("detail"), q->detail);
    detail.insert(QStringLiteral("isMine"), q->usercode == CurrentTaxpayerCode());

    TObjectListEx<TIaskAnswer> answers;
    // Descending isAdopt puts an answer marked "Y" ahead of those marked "N" or left empty, and
    // the rest follow oldest first.
    Fetcher<TIaskAnswer>()
        ->Eq(QStringLiteral("qUuid"), AQuestionId)
        ->Desc(QStringLiteral("isAdopt"))
        ->Asc(QStringLiteral("CreatedOn"))
        ->List(answers);
    QJsonArray list;
    for (int i = 0; i < answers.Count(); ++i) {
        const TIaskAnswer* a = answers[i];
        list.append(
            QJsonObject{{QStringLiteral("id"), a->uuid},
                        {QStringLiteral("accepted"), a->isAdopt == QLatin1String("Y")},
                        {QStringLiteral("answeredOn"), TDateTimeUtils::ToDateTimeString(a->CreatedOn)},
                        {QStringLiteral("username"), a->username},
                        {QStringLiteral("detail"), a->detail}});
    }
    detail.insert(QStringLiteral("answers"), list);
    result = ToJson(detail);
    return result;
}

void TCommWebActions::RemoveIAskQuestion(const QString& AQuestionId) {
    // Runs at once through the service with no task, and nothing is returned to the page.
    ServiceLocator::GetService<ISqhdService>()->RemoveMyIAskQuestion(AQuestionId);
}

QVariant TCommWebActions::CreateIAskQuestion(int AViewHandle, const QString& AData) {
    if (!EnsureNickName())
        return TambFrame::CheckFailed(AViewHandle, QStringLiteral("未设置昵称,提交问题失败"));
    // Text that is not a JSON object yields an empty object, so the bundle then holds only uname
    // and ucode.
    QJsonObject bundle = QJsonDocument::fromJson(AData.toUtf8()).object();
    // Set after parsing, so they overwrite any uname or ucode the page sent; the nickname is read
    // only after EnsureNickName has run.
    bundle.insert(QStringLiteral("uname"), CurrentNickName());
    bundle.insert(QStringLiteral("ucode"), CurrentTaxpayerCode());
    // The bundle is copied into the closure, so the task keeps its own copy after this call
    // returns.
    return SubmitWork(
        AViewHandle, [bundle] { ServiceLocator::GetService<ISqhdService>()->CreateIAskQuestion(bundle); },
        PrefixWrap(TambFrame::kCreateQuestionFailed));
}

QVariant TCommWebActions::AnswerIAskQuestion(int AViewHandle, const QString& AQuestionId,
                                             const QString& AAnswerDetail) {
    if (!EnsureNickName())
        return TambFrame::CheckFailed(AViewHandle, QStringLiteral("未设置昵称,回答问题失败"));
    // The answer text, question id, nickname and taxpayer code make up the whole payload.
    const QJsonObject data{{QStringLiteral("answers"), AAnswerDetail},
                           {QStringLiteral("questionUUID"), AQuestionId},
                           {QStringLiteral("nickName"), CurrentNickName()},
                           {QStringLiteral("userCode"), CurrentTaxpayerCode()}};
    return SubmitWork(
        AViewHandle, [data] { ServiceLocator::GetService<ISqhdService>()->AnswerIAskQuestion(data); },
        TambFrame::AnswerQuestionFailed);
}

QVariant TCommWebActions::AcceptIAskQuestionAnswer(int AViewHandle, const QString& AQuestionId,
                                                   const QString& AAnswerId) {
    // No nickname check here, unlike creating or answering; both ids are captured by value.
    return SubmitWork(
        AViewHandle,
        [AQuestionId, AAnswerId] {
            ServiceLocator::GetService<ISqhdService>()->AcceptIAskQuestionAnswer(AQuestionId, AAnswerId);
        },
        TambFrame::AcceptAnswerFailed);
}

QVariant TCommWebActions::SyncIAskQuestionAnswers(int AViewHandle, const QString& AQuestionId) {
    return SubmitWork(
        AViewHandle,
        [AQuestionId] { ServiceLocator::GetService<ISqhdService>()->SyncIAskQuestionAnswers(AQuestionId); },
        PrefixWrap(TambFrame::kSyncAnswersFailed));
}

QVariant TCommWebActions::SyncMyIAskQuestions(int AViewHandle) {
    // The taxpayer code is read inside the closure, when the task runs, not when the page makes
    // the call.
    return SubmitWork(
        AViewHandle,
        [] { ServiceLocator::GetService<ISqhdService>()->SyncMyIAskQuestions(CurrentTaxpayerCode()); },
        PrefixWrap(TambFrame::kSyncQuestionsFailed));
}

QVariant TCommWebActions::SyncOthersIAskQuestions(int AViewHandle) {
    // Same as SyncMyIAskQuestions, but calls the service's others refresh.
    return SubmitWork(
        AViewHandle,
        [] { ServiceLocator::GetService<ISqhdService>()->SyncOthersIAskQuestions(CurrentTaxpayerCode()); },
        PrefixWrap(TambFrame::kSyncQuestionsFailed));
}

QVariant TCommWebActions::SyncNotices(int ALoadingBoxHandle) {
    // The three mail refreshes pass no taxpayer code, and each one reports through its own failure
    // prefix.
    return SubmitWork(
        ALoadingBoxHandle, [] { ServiceLocator::GetService<ISynchronizeService>()->SyncNotice(); },
        PrefixWrap(TambFrame::kSyncNoticesFailed));
}

QVariant TCommWebActions::SyncRiskMessage(int ALoadingBoxHandle) {
    return SubmitWork(
        ALoadingBoxHandle, [] { ServiceLocator::GetService<ISynchronizeService>()->SyncRiskMessage(); },
        PrefixWrap(TambFrame::kSyncRiskMessageFailed));
}

QVariant TCommWebActions::SyncShortMessages(int ALoadingBoxHandle) {
    return SubmitWork(
        ALoadingBoxHandle, [] { ServiceLocator::GetService<ISynchronizeService>()->SyncShortMessage(); },
        PrefixWrap(TambFrame::kSyncShortMessagesFailed));
}
