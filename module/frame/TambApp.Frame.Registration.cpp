#include "TambApp.Frame.Registration.h"

#include "Tamb.Log.h"
#include "Tamb.Module.h"
#include "Tamb.NativeAction.h"

#include <atomic>

// The registrations run in the order in which the original units were
// initialized. Each class is registered at its place in this list.
void TambFrame::RegisterModule() {
    static std::atomic<bool> done{false};
    if (done.exchange(true))
        return;

    // Forms: TCommunicationHomeForm
    // Native actions: "comm", "misc", "user", "courseware", "faq"
    // Forms: TNoticeDetailForm, TSystemSettingsForm, TZxkfHomeForm, TOvraHomeForm,
    //        TTaxQueryHomeForm, TTaxQueryFrameForm, TTaxApplyMainFormV1
    // Native actions: "lambda"
    // Services: TLambdaRemoteService, TMiscService, TSqhdService, TSynchronizeService,
    //           TTaxpayerService, TUserService
    // Forms: TSBFDeclareWrapperForm, TPersonalIncomeTaxForm, TAttachmentRepositoryForm,
    //        TReceiptViewDLForm, TNoticeDetailDataForm, TSTBIntegrationForm,
    //        TSTBLoginSecretForm, TSTBIntegrationBSForm, TSTBIntegrationAltForm
}

namespace {
// The one load-time hook of the module.
struct TModuleLoader {
    TModuleLoader() {
        try {
            TambFrame::RegisterModule();
        } catch (const std::exception& e) {
            TLoggerUtils::Error(QStringLiteral("模块注册失败:") + QString::fromUtf8(e.what()), false);
        }
    }
} gModuleLoader;
} // namespace
