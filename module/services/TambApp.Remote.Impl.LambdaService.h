#pragma once
// Client of the operator's back-end service; fills the request parameters,
// names the operation and hands back the reply data. One call at a time per
// instance: each caller resolves its own.
#include "TambApp.Remote.Intf.LambdaService.h"

class TLambdaRemoteService final : public TRemoteService, public ILambdaRemoteService {
    RemoteServiceIdAttribute("00000") public
        : QString GetSocialWebSSOToken(const QString& ATaxpayerId, const QString& AIsCAUser) override;
    QString GetSocialWebSSOTokenX(const QString& ATaxpayerNo, const QString& ALoginId,
                                  const QString& APassword) override;
    QString GetIsOnTrialMode() override;

private:
    QString Call(const QString& AOperationCode);
};
