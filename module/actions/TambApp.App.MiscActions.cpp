#include "TambApp.App.MiscActions.h"

#include "Tamb.Container.h"
#include "TambApp.Frame.Contract.h"

void TViewProgressReceiver::UpdateMessage(const QString& AMessage) {
    TSciterUtils::InvokeViewMethod(FViewHandle, kProgress, {QStringLiteral("message"), AMessage});
}

void TViewProgressReceiver::StartProgress(double AMaxValue) {
    TSciterUtils::InvokeViewMethod(FViewHandle, kProgress, {QStringLiteral("start"), AMaxValue});
}

void TViewProgressReceiver::CompleteProgress() {
    TSciterUtils::InvokeViewMethod(FViewHandle, kProgress, {QStringLiteral("complete"), QString()});
}

void TViewProgressReceiver::UpdateProgress(double AWorkCount) {
    TSciterUtils::InvokeViewMethod(FViewHandle, kProgress, {QStringLiteral("update"), AWorkCount});
}

QVariant TMiscWebActions::SyncTaxItems(int ALoadingBoxViewHandle) {
    auto task = std::make_shared<TFunctionViewTask>(
        ALoadingBoxViewHandle,
        [ALoadingBoxViewHandle] {
            ServiceLocator::GetService<ISynchronizeService>()->SyncSfzRdxx(
                std::make_shared<TViewProgressReceiver>(ALoadingBoxViewHandle));
        },
        nullptr);
    return TambFrame::Submit(task);
}

QVariant TMiscWebActions::SyncTaxpayerBasicData(int ALoadingBoxViewHandle, const QString& ATaxpayerId) {
    auto task = std::make_shared<TFunctionViewTask>(
        ALoadingBoxViewHandle,
        [ATaxpayerId] {
            ServiceLocator::GetService<ISynchronizeService>()->SyncTaxpayerBasicData(ATaxpayerId);
        },
        nullptr);
    return TambFrame::Submit(task);
}
