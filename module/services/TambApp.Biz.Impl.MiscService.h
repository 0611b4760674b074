#pragma once
// Everything without a service of its own: the user's certificate key (which
// taxpayer it belongs to; the local, challenge-response and revocation
// checks), read flags and handling reports of notices and risk messages,
// clearing practice data, and the personal income tax declarations of a
// natural person.
//
// No state between calls; one instance serves the UI thread and tasks.
#include "Tamb.Data.Persister.h"
#include "TambApp.Biz.Intf.MiscService.h"

#include <QJsonObject>
#include <functional>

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

    // The tables emptied when practice data are cleared, in the order they
    // are emptied.
    static QStringList TrialBusinessTables();

    // The revocation service's answer: true only when it says "revoked" and
    // its random text, sealed with the service's key (the certificate file
    // AServiceCert), opens to the text it sent. Anything else is false, with
    // AErrorMessage saying why when the answer is no answer at all.
    static bool ReadRevocationAnswer(const QJsonObject& AReply, const QString& AServiceCert,
                                     QString& AErrorMessage);

private:
    QString RiskColumn(const QString& AColumn, const QString& ADjxh, const QString& AId);
    // The local key check: the key's certificate is initialized and
    // verified, and the taxpayer number it carries (if any) must equal the
    // one AExpectedNo gives. Empty when the key passes, else the message.
    QString CheckLocalKey(const std::function<QString()>& AExpectedNo);
    bool IsTrialMode();
};
