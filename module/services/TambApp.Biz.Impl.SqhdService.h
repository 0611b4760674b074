#pragma once
// The question-and-answer forum: posting, answering and adopting through the
// tax platform, local copies of the questions and answers, and the read
// flags of notices and short messages.
#include "Tamb.Data.Entity.h"
#include "Tamb.Data.Persister.h"
#include "Tamb.Remote.h"
#include "TambApp.Biz.Intf.SqhdService.h"

#include <memory>
#include <mutex>

class TSqhdService : public TBaseService, public ISqhdService {
public:
    TSqhdService() = default;

    bool CreateIAskQuestion(const QJsonObject& ABundle) override;
    void SyncMyIAskQuestions(const QString& AUserCode) override;
    void SyncOthersIAskQuestions(const QString& AUserCode) override;
    void loadWytw(const THashMap& params) override;
    void RemoveWytw(const THashMap& params) override;
    void RemoveMyIAskQuestion(const QString& AQuestionUUID) override;
    int sendWljd(const THashMap& params, QString& ret_adetail) override;
    void AnswerIAskQuestion(const QJsonObject& AData) override;
    void SyncIAskQuestionAnswers(const QString& AQuestionUUID) override;
    int sendAdopt(const THashMap& params) override;
    void AcceptIAskQuestionAnswer(const QString& AQuestionUUID, const QString& AAnswerUUID) override;
    void GetQueryQuestion(TObjectListEx<TIAskQuestion>& Items, const QString& djxh, const QString& qtype,
                          int qstatus, int searchlb, int answercount, int pageNow, int pageSize,
                          int& AllpagesCount, int& AllRowsCount) override;
    void FindIAskQuestions(TObjectListEx<TIAskQuestion>& AItems, int APageNow, int APageSize,
                           const QJsonObject& AConditions, int& APageCount, int& ARecordCount) override;
    void UpdateTzggYdZt(const QString& id) override;
    void UpdateReadFlag(const TShortMessage& WdxxItem) override;
    void getWdxxDlxx(TObjectListEx<TMessageCategory>& WdxxList, const QString& djxh) override;
    bool BatchUpdateWdxxYdzt(const QStringList& IdList) override;

private:
    // The platform service used for posting, answering and the list
    // synchronization; taken from the locator on first use, so a service
    // object made before the transport is registered (or overridden in a
    // test) still reaches the current one.
    std::shared_ptr<ITaxRemoteService> TaxRemoteService();
    void SyncQuestions(const QString& AUserCode, bool AMine);
    // Calls a question-list service and stores its rows in one transaction.
    // AMapDriven: the dates go to the text date fields, and a new question
    // already removed by its owner is not inserted.
    void StoreQuestionList(ITaxRemoteService& ARemote, const QString& AServiceId, const QString& ABody,
                           bool AMapDriven);

    std::mutex FLock;
    std::shared_ptr<ITaxRemoteService> FTaxRemoteService;
};
