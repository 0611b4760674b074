#pragma once
// Copies the tax authority's data for the current taxpayer into the local
// tables. Every operation calls one remote service, collects the rows of
// the answer and writes them in one local transaction that is rolled back
// when anything fails, so a failed run leaves the previous rows as they were.
//
// The remote services are taken from the service locator on first use (the
// container has no field injection); tests swap them with
// ServiceLocator::Override before the first call.
#include "Tamb.Data.Persister.h"
#include "Tamb.Remote.h"
#include "TambApp.Biz.Intf.SynchronizeService.h"

#include <memory>

class TSynchronizeService final : public TBaseService, public ISynchronizeService {
public:
    TSynchronizeService() = default;

    void SyncSfzRdxx(std::shared_ptr<IProgressReceiver> ProgressReceiver) override;
    void SyncNotice() override;
    void SyncRiskMessage() override;
    void SyncFaq() override;
    void SyncShortMessage() override;
    void SyncShouldDeclareTaxes() override;
    void SyncUnpaidTaxes() override;
    void SyncEmployees(const QString& ADjxh, int APageNow, int APageSize) override;
    void SyncTaxpayerBasicData(const QString& ATaxpayerId) override;
    void SyncCoursewares() override;
    void SyncTaxpayerBasicDataGS() override;

    void SyncPzhdxx(std::shared_ptr<IProgressReceiver> ProgressReceiver);

    // Stored per djxh: the earliest time the next run may call the platform.
    static inline const QString kLastSyncShortMsgTime = QStringLiteral("LAST_SYNC_SHORT_MSG_TIME");
    static inline const QString kLastSyncNoticeTime = QStringLiteral("LAST_SYNC_NOTICE_TIME");

private:
    ITaxRemoteService& TaxRemoteService();
    ITaxpayerRemoteService& TaxpayerRemoteService();
    // True when the stored next-allowed time has not come yet.
    static bool Throttled(const QString& AKey, const QString& ADjxh);
    static void SaveNextAllowedTime(const QString& AKey, const QString& ADjxh);

    std::shared_ptr<ITaxRemoteService> FTaxRemoteService;
    std::shared_ptr<ITaxpayerRemoteService> FTaxpayerRemoteService;
    std::shared_ptr<IProgressReceiver> FProgressReceiver;
};
