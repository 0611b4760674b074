#pragma once
// Certificates, notice and risk-message handling, practice data and
// personal income tax records.
#include "Tamb.Container.h"
#include "Tamb.Core.h"

class IMiscService {
    TAMB_INTERFACE(IMiscService)
public:
    virtual ~IMiscService() = default;
    virtual QString GetTaxpayerIdByCertSerialNo(const QString& ASerialNo, QString& AErrorMessage) = 0;
    virtual QString VerifyCA(const QString& ASerialNo, const QString& ATaxpayerId) = 0;
    virtual QString VerifyCA(const QString& ATaxpayerId) = 0;
    virtual QString VerifyCAByTaxpayerNo(const QString& ATaxpayerNo) = 0;
    virtual bool IsCaRevoked(QString& AErrorMessage) = 0;
    virtual QString GetTaxpayerIdByNo(const QString& ATaxpayerNo, QString& AErrorMessage) = 0;
    virtual void readNotice(const QString& ANoticeId, const QString& ATaxpayerId) = 0;
    virtual void readRiskMessage(const QString& ANoticeId, const QString& ATaxpayerId) = 0;
    // Fills the map with the members fxqbid, fxbt, fbsj, fxnr and fsr; always returns an empty text.
    virtual QString NoticeType(THashMap& NoticeMap) = 0;
    // "risk_success" or the failure's message.
    virtual QString SendNoticeData(const QString& kzlx, const QString& ANoticeId) = 0;
    // 300 done or nothing to do, 999 failed.
    virtual int CleanTrialBusinessData(QString& AErrorMessage) = 0;
    virtual QString GetPersonalIncomeTax(const QString& Adjxh, const QString& AConditions) = 0;
};
