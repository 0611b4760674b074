#include "TambApp.Frame.Registration.h"

#include "Tamb.Log.h"
#include "Tamb.Module.h"
#include "Tamb.NativeAction.h"

#include "TambApp.App.CommActions.h"
#include "TambApp.App.MiscActions.h"
#include "TambApp.Biz.Impl.MiscService.h"
#include "TambApp.Biz.Impl.SqhdService.h"
#include "TambApp.Biz.Impl.SynchronizeService.h"
#include "TambApp.Biz.Impl.TaxpayerService.h"
#include "TambApp.Biz.Impl.UserService.h"
#include "TambApp.TaxApply.MainForm.h"
#include "TambApp.UI.Comm.NoticeDetailDataForm.h"
#include "TambApp.UI.Comm.NoticeDetailForm.h"
#include "TambApp.UI.Comm.HomeForm.h"
#include "TambApp.UI.OnlineServiceForm.h"
#include "TambApp.UI.Ovra.HomeForm.h"
#include "TambApp.UI.PersonalIncomeTaxABC.h"

#include <atomic>

// The registrations run in the order in which the original units were
// initialized. Each class is registered at its place in this list.
void TambFrame::RegisterModule() {
    static std::atomic<bool> done{false};
    if (done.exchange(true))
        return;

    ModuleManager().Register(TCommunicationHomeForm::staticMetaObject, QString());
    RegisterNativeAction(QStringLiteral("comm"), TCommWebActions::staticMetaObject);
    RegisterNativeAction(QStringLiteral("misc"), TMiscWebActions::staticMetaObject);
    // Native actions: "user", "courseware", "faq"
    ModuleManager().Register(TNoticeDetailForm::staticMetaObject, QString());
    // Forms: TSystemSettingsForm
    ModuleManager().Register(TZxkfHomeForm::staticMetaObject, QString());
    ModuleManager().Register(TOvraHomeForm::staticMetaObject, QString());
    // Forms: TTaxQueryHomeForm, TTaxQueryFrameForm
    ModuleManager().Register(TTaxApplyMainFormV1::staticMetaObject, QString());
    // Native actions: "lambda"
    // Services: TLambdaRemoteService
    RegisterService<TMiscService, IMiscService>(QStringLiteral("TMiscService"));
    RegisterService<TSqhdService, ISqhdService>(QStringLiteral("TSqhdService"));
    RegisterService<TSynchronizeService, ISynchronizeService>(QStringLiteral("TSynchronizeService"));
    RegisterService<TTaxpayerService, ITaxpayerService>(QStringLiteral("TTaxpayerService"));
    RegisterService<TUserService, IUserService>(QStringLiteral("TUserService"));
    // Forms: TSBFDeclareWrapperForm
    ModuleManager().Register(TPersonalIncomeTaxForm::staticMetaObject, QString());
    // Forms: TAttachmentRepositoryForm, TReceiptViewDLForm
    ModuleManager().Register(TNoticeDetailDataForm::staticMetaObject, QString());
    // Forms: TSTBIntegrationForm, TSTBLoginSecretForm, TSTBIntegrationBSForm, TSTBIntegrationAltForm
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
