#pragma once
// Notice and risk-message handling for the communication area. The
// certificate, practice-data and personal-income-tax operations of the
// interface come with the USB-key and tax-query work; until then they
// raise ETambException saying the function is not available.
#include "Tamb.Data.Persister.h"
#include "TambApp.Biz.Intf.MiscService.h"

class TMiscService final : public TBaseService, public IMiscService {
public:
    TMiscService() = default;

    QString GetTaxpayerIdByCertSerialNo(const QString& ASerialNo, QString& AErrorMessage) override;
    QString VerifyCA(const QString& ASerialNo, const QString& ATaxpayerId) override;
    QString VerifyCA(const QString& ATaxpayerId) override;
    QString VerifyCAByTaxpayerNo(const QString& ATaxpayerNo) override;
    bool IsCaRevoked(QString& AErrorMessage) override;
    QString GetTaxpayerIdByNo(const QString& ATaxpayerNo, QString& AErrorMessage) override;
    void readNotice(const QString& ANoticeId, const QString& ATaxpayerId) override;
    void readRiskMessage(const QString& ANoticeId, const QString& ATaxpayerId) override;
    QString NoticeType(THashMap& NoticeMap) override;
    QString SendNoticeData(const QString& kzlx, const QString& ANoticeId) override;
    int CleanTrialBusinessData(QString& AErrorMessage) override;
    QString GetPersonalIncomeTax(const QString& Adjxh, const QString& AConditions) override;

private:
    QString RiskColumn(const QString& AColumn, const QString& ADjxh, const QString& AId);
};
