/*
 * Each operation clears the parameters left by the previous call, sets its own, and invokes its
 * operation code. Call returns the reply data as text, or empty text when the invocation did not
 * succeed.
 */
#include "TambApp.Remote.Impl.LambdaService.h"

QString TLambdaRemoteService::Call(const QString& AOperationCode) {
    Invoke(AOperationCode);
    return IsSuccess() ? GetDataAsString() : QString();
}

QString TLambdaRemoteService::GetSocialWebSSOToken(const QString& ATaxpayerId, const QString& AIsCAUser) {
    // Cleared first so that parameters from an earlier call never travel with this one.
    FParams = QJsonObject();
    SetParam(QStringLiteral("taxpayerId"), ATaxpayerId);
    SetParam(QStringLiteral("caUser"), AIsCAUser);
    return Call(QStringLiteral("D0011"));
}

QString TLambdaRemoteService::GetSocialWebSSOTokenX(const QString& ATaxpayerNo, const QString& ALoginId,
                                                    const QString& APassword) {
    FParams = QJsonObject();
    SetParam(QStringLiteral("no"), ATaxpayerNo);
    SetParam(QStringLiteral("loginId"), ALoginId);
    SetParam(QStringLiteral("passwd"), APassword);
    return Call(QStringLiteral("D0012"));
}

QString TLambdaRemoteService::GetIsOnTrialMode() {
    FParams = QJsonObject();
    return Call(QStringLiteral("D0013"));
}
