#pragma once
// The local taxpayer records: importing them from the tax authority, their
// online-bureau login (the password stored only encrypted), remote login and
// renaming.
#include "Tamb.Container.h"
#include "Tamb.Core.h"
#include "TambApp.Data.Entities.h"

#include <QJsonObject>

class ITaxpayerService {
    TAMB_INTERFACE(ITaxpayerService)
public:
    virtual ~ITaxpayerService() = default;
    // By taxpayer number with the online-bureau login and password.
    virtual QJsonObject ImportTaxpayer(const QString& ATaxpayerNo, const QString& ALoginId,
                                       const QString& APassword) = 0;
    // By registration number; an empty object (and AErrorMessage) when it failed.
    virtual QJsonObject ImportTaxpayer(const QString& ATaxpayerId, QString& AErrorMessage) = 0;
    virtual void SaveTaxpayer(const TTaxpayer& ATaxpayer) = 0;
    virtual bool SaveTaxpayerEx(const QString& djxh, const QString& nsrmcEx) = 0;
    virtual QJsonObject RemoteLogin(const QString& AUserName, const TTaxpayer& ATaxpayer) = 0;
    virtual QJsonObject RemoteLogin(const TTaxpayer& ATaxpayer, const QString& APassword,
                                    const QString& AUserName) = 0;
    virtual void ModifyWebUserNameAndPassword(const QString& ATaxpayerId, const QString& AWebUserName,
                                              const QString& APassword) = 0;
    virtual bool ModifyRemoteWebUserPassword(const QString& ATaxpayerId, const QString& AOldPassword,
                                             const QString& ANewPassword, QString& AErrorMessage) = 0;
    // Encrypts the password with a new key and the key with the shipped
    // certificate, into the record (not saved).
    virtual void SetupLocalSecurityInfo(TTaxpayer& ATaxpayerItem, const QString& APassword) = 0;
    virtual int ModifyTaxpayerNoAndWebUserName(const QString& ATaxpayerId, const QString& ATaxpayerNo,
                                               const QString& ALoginId, const QString& APassword,
                                               QString& AErrorMessage) = 0;
};
