/*
 * Declares the synchronization service, with one operation per kind of remote data, and the
 * progress receiver a long run reports to. TEmptyProgressReceiver lets a caller that shows nothing
 * pass a receiver anyway.
 */
#pragma once
// Copies the tax authority's data for the current taxpayer into the local tables.
#include "Tamb.Container.h"
#include "Tamb.Core.h"

#include <memory>

// Receives the progress of a long synchronization.
class IProgressReceiver {
    TAMB_INTERFACE(IProgressReceiver)
public:
    virtual ~IProgressReceiver() = default;
    virtual void UpdateMessage(const QString& AMessage) = 0;
    virtual void StartProgress(double AMaxValue) = 0;
    virtual void CompleteProgress() = 0;
    virtual void UpdateProgress(double AWorkCount) = 0;
};

// Does nothing on every call; it serves callers that want no progress shown.
class TEmptyProgressReceiver final : public IProgressReceiver {
public:
    void UpdateMessage(const QString&) override {}
    void StartProgress(double) override {}
    void CompleteProgress() override {}
    void UpdateProgress(double) override {}
};

class ISynchronizeService {
    TAMB_INTERFACE(ISynchronizeService)
public:
    virtual ~ISynchronizeService() = default;
    // Tax items (replace); AProgressReceiver may be null.
    virtual void SyncSfzRdxx(std::shared_ptr<IProgressReceiver> AProgressReceiver) = 0;
    virtual void SyncNotice() = 0;
    virtual void SyncRiskMessage() = 0;
    virtual void SyncFaq() = 0;
    virtual void SyncShortMessage() = 0;
    virtual void SyncShouldDeclareTaxes() = 0;
    virtual void SyncUnpaidTaxes() = 0;
    // Fetches one page of the employees of the taxpayer ADjxh, given by page number and page size.
    virtual void SyncEmployees(const QString& ADjxh, int APageNow, int APageSize) = 0;
    // Fetches the basic data of the taxpayer ATaxpayerId.
    virtual void SyncTaxpayerBasicData(const QString& ATaxpayerId) = 0;
    virtual void SyncCoursewares() = 0;
    virtual void SyncTaxpayerBasicDataGS() = 0;
};
