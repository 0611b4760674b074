/*
 * Declares the forum service: creating, syncing, answering, adopting and removing questions, paged
 * searches over them, and setting the read flags of notices and short messages. Operations take
 * either typed arguments, a JSON bundle or a THashMap of parameters.
 */
#pragma once
// The question-and-answer forum, and the read flags of notices and messages.
#include "Tamb.Container.h"
#include "Tamb.Core.h"
#include "Tamb.Data.Entity.h"
#include "TambApp.Data.Entities.h"

#include <QJsonObject>
#include <QStringList>

class ISqhdService {
    TAMB_INTERFACE(ISqhdService)
public:
    virtual ~ISqhdService() = default;
    virtual bool CreateIAskQuestion(const QJsonObject& ABundle) = 0;
    virtual void SyncMyIAskQuestions(const QString& AUserCode) = 0;
    virtual void SyncOthersIAskQuestions(const QString& AUserCode) = 0;
    virtual void loadWytw(const THashMap& params) = 0;
    virtual void RemoveWytw(const THashMap& params) = 0;
    virtual void RemoveMyIAskQuestion(const QString& AQuestionUUID) = 0;
    // 1 when the answer was stored, 0 on an empty reply.
    virtual int sendWljd(const THashMap& params, QString& ret_adetail) = 0;
    virtual void AnswerIAskQuestion(const QJsonObject& AData) = 0;
    virtual void SyncIAskQuestionAnswers(const QString& AQuestionUUID) = 0;
    // 1 when adopted, 0 otherwise.
    virtual int sendAdopt(const THashMap& params) = 0;
    virtual void AcceptIAskQuestionAnswer(const QString& AQuestionUUID, const QString& AAnswerUUID) = 0;
    // The page to fetch comes from pageNow and pageSize, and the filters from the other arguments.
    // The total number of pages and rows comes back through AllpagesCount and AllRowsCount.
    virtual void GetQueryQuestion(TObjectListEx<TIAskQuestion>& Items, const QString& djxh, const QString& qtype,
                                  int qstatus, int searchlb, int answercount, int pageNow, int pageSize,
                                  int& AllpagesCount, int& AllRowsCount) = 0;
    // The filters come as a JSON object; the page and record totals come back through APageCount
    // and ARecordCount.
    virtual void FindIAskQuestions(TObjectListEx<TIAskQuestion>& AItems, int APageNow, int APageSize,
                                   const QJsonObject& AConditions, int& APageCount, int& ARecordCount) = 0;
    virtual void UpdateTzggYdZt(const QString& id) = 0;
    virtual void UpdateReadFlag(const TShortMessage& WdxxItem) = 0;
    // Fills WdxxList with the message categories for the taxpayer djxh.
    virtual void getWdxxDlxx(TObjectListEx<TMessageCategory>& WdxxList, const QString& djxh) = 0;
    // Sets the read flag of every message id in the list in one call.
    virtual bool BatchUpdateWdxxYdzt(const QStringList& IdList) = 0;
};
