#pragma once
// The operator's back-end service ("00000"): single sign-on tokens for the
// social-insurance declaration site and the practice-mode flag.
#include "Tamb.Container.h"
#include "Tamb.Remote.h"

class ILambdaRemoteService : public virtual IRemoteService {
    TAMB_INTERFACE(ILambdaRemoteService)
public:
    // "D0011": the token for the taxpayer with this djxh; AIsCAUser is the
    // session's "isCAUser". The reply data as text: a JSON object with
    // "error", or with "token", "ssoType" and "url". Empty when the call
    // failed (the status operations tell why).
    virtual QString GetSocialWebSSOToken(const QString& ATaxpayerId, const QString& AIsCAUser) = 0;
    // "D0012": the token by the taxpayer number and bureau login.
    virtual QString GetSocialWebSSOTokenX(const QString& ATaxpayerNo, const QString& ALoginId,
                                          const QString& APassword) = 0;
    // "D0013": whether the client runs in practice mode.
    virtual QString GetIsOnTrialMode() = 0;
};
