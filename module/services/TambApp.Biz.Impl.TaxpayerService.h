#pragma once
// The local taxpayer records and their online-bureau account.
//
// The bureau password is never stored in clear: every time it is set, a new
// random key (a GUID) encrypts it with AES, and the key itself is encrypted
// with the certificate shipped as "sollent.dll" in the installation folder.
// Only the platform, holding that certificate's private key, can read it
// back; a login sends both encrypted texts.
//
// The remote services are taken from the service locator on first use (the
// container has no field injection); tests swap them with
// ServiceLocator::Override before the first call.
#include "Tamb.Data.Persister.h"
#include "Tamb.Remote.h"
#include "TambApp.Biz.Intf.TaxpayerService.h"

#include <memory>

class TTaxpayerService final : public TBaseService, public ITaxpayerService {
public:
    TTaxpayerService() = default;

    QJsonObject ImportTaxpayer(const QString& ATaxpayerNo, const QString& ALoginId,
                               const QString& APassword) override;
    QJsonObject ImportTaxpayer(const QString& ATaxpayerId, QString& AErrorMessage) override;
    void SaveTaxpayer(const TTaxpayer& ATaxpayer) override;
    bool SaveTaxpayerEx(const QString& djxh, const QString& nsrmcEx) override;
    QJsonObject RemoteLogin(const QString& AUserName, const TTaxpayer& ATaxpayer) override;
    QJsonObject RemoteLogin(const TTaxpayer& ATaxpayer, const QString& APassword,
                            const QString& AUserName) override;
    void ModifyWebUserNameAndPassword(const QString& ATaxpayerId, const QString& AWebUserName,
                                      const QString& APassword) override;
    bool ModifyRemoteWebUserPassword(const QString& ATaxpayerId, const QString& AOldPassword,
                                     const QString& ANewPassword, QString& AErrorMessage) override;
    void SetupLocalSecurityInfo(TTaxpayer& ATaxpayerItem, const QString& APassword) override;
    int ModifyTaxpayerNoAndWebUserName(const QString& ATaxpayerId, const QString& ATaxpayerNo,
                                       const QString& ALoginId, const QString& APassword,
                                       QString& AErrorMessage) override;

    // The local password of a taxpayer imported by registration number,
    // whose bureau password nobody has told us.
    static inline const QString kDefaultLocalPassword = QStringLiteral("d9573mzqrbh");
    static inline const QString kUpdatePasswordService =
        QStringLiteral("SWZJ.DZSWJ.JSPT.XTKJ.CLIENTUPDATEPASSWORD");

private:
    // A password as it goes into the password-change request: "&" first, so
    // no entity made here is escaped again.
    static QString EscapePassword(const QString& APassword);
    ITaxpayerRemoteService& TaxpayerRemoteService();
    ITaxRemoteService& TaxRemoteService();
    // The password and its key, both encrypted; nothing is stored.
    static void EncryptPassword(const QString& APassword, QString& AEncryptedPassword,
                                QString& AEncryptedKey);
    QJsonObject LoginWith(const QString& AUserName, const TTaxpayer& ATaxpayer, const QString& ALoginId,
                          const QString& AEncryptedPassword, const QString& AEncryptedKey);

    std::shared_ptr<ITaxpayerRemoteService> FTaxpayerRemoteService;
    std::shared_ptr<ITaxRemoteService> FTaxRemoteService;
};
