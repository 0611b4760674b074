/*
 * Registers the module with the host: forms with the module manager, native action classes under
 * short text keys, and service implementations with the container, all in one fixed sequence.
 * RegisterModule is guarded so it runs only once per process. A file-scope loader object triggers
 * it when the library's static objects are constructed, passing it to TModuleRegistration::Run
 * under the key "ovra.app".
 */
#include "TambApp.Frame.Registration.h"

#include "Tamb.Module.h"
#include "Tamb.NativeAction.h"

#include "TambApp.App.CommActions.h"
#include "TambApp.App.CoursewareActions.h"
#include "TambApp.App.FaqActions.h"
#include "TambApp.App.LambdaActions.h"
#include "TambApp.App.MiscActions.h"
#include "TambApp.App.UserActions.h"
#include "TambApp.Biz.Impl.MiscService.h"
#include "TambApp.Biz.Impl.SqhdService.h"
#include "TambApp.Biz.Impl.SynchronizeService.h"
#include "TambApp.Biz.Impl.TaxpayerService.h"
#include "TambApp.Biz.Impl.UserService.h"
#include "TambApp.Remote.Impl.LambdaService.h"
#include "TambApp.TaxApply.AttachmentRepositoryForm.h"
#include "TambApp.TaxApply.MainForm.h"
#include "TambApp.TaxApply.ReceiptViewDLForm.h"
#include "TambApp.UI.Comm.NoticeDetailDataForm.h"
#include "TambApp.UI.Comm.NoticeDetailForm.h"
#include "TambApp.UI.Comm.HomeForm.h"
#include "TambApp.UI.OnlineServiceForm.h"
#include "TambApp.UI.Ovra.HomeForm.h"
#include "TambApp.UI.PersonalIncomeTaxABC.h"
#include "TambApp.UI.SBFDeclareWrapperForm.h"
#include "TambApp.UI.STBIntegrationAltForm.h"
#include "TambApp.UI.STBIntegrationBSForm.h"
#include "TambApp.UI.STBIntegrationForm.h"
#include "TambApp.UI.STBLoginSecretForm.h"
#include "TambApp.UI.Sscx.TaxQueryFrameForm.h"
#include "TambApp.UI.Sscx.TaxQueryHomeForm.h"
#include "TambApp.UI.SystemSettings.h"

#include <atomic>

// The registrations run in the order in which the original units were
// initialized. Each class is registered at its place in this list.
void TambFrame::RegisterModule() {
    // exchange returns the previous value, so only the first caller sees false and goes on; every
    // later or concurrent call returns at once. The flag is set before the first registration, so
    // it stays set even if a registration throws.
    static std::atomic<bool> done{false};
    if (done.exchange(true))
        return;

    // Each form is registered through its meta-object with an empty name text; the position in
    // this list is the registration order.
    ModuleManager().Register(TCommunicationHomeForm::staticMetaObject, QString());
    // Native action classes are registered by meta-object under a text key.
    RegisterNativeAction(QStringLiteral("comm"), TCommWebActions::staticMetaObject);
    RegisterNativeAction(QStringLiteral("misc"), TMiscWebActions::staticMetaObject);
    RegisterNativeAction(QStringLiteral("user"), TUserWebActions::staticMetaObject);
    RegisterNativeAction(QStringLiteral("courseware"), TCoursewareWebActions::staticMetaObject);
    RegisterNativeAction(QStringLiteral("faq"), TFaqWebActions::staticMetaObject);
    ModuleManager().Register(TNoticeDetailForm::staticMetaObject, QString());
    ModuleManager().Register(TSystemSettingsForm::staticMetaObject, QString());
    ModuleManager().Register(TZxkfHomeForm::staticMetaObject, QString());
    ModuleManager().Register(TOvraHomeForm::staticMetaObject, QString());
    ModuleManager().Register(TTaxQueryHomeForm::staticMetaObject, QString());
    ModuleManager().Register(TTaxQueryFrameForm::staticMetaObject, QString());
    ModuleManager().Register(TTaxApplyMainFormV1::staticMetaObject, QString());
    RegisterNativeAction(QStringLiteral("lambda"), TLambdaWebActions::staticMetaObject);
    // With no name given, each service is registered under its implementation's own class name.
    // The container refuses a second registration of the same interface under the same name with
    // ETambException. Each call adds one to __componentCount, so these six raise it by six.
    RegisterService<TLambdaRemoteService, ILambdaRemoteService>();
    RegisterService<TMiscService, IMiscService>();
    RegisterService<TSqhdService, ISqhdService>();
    RegisterService<TSynchronizeService, ISynchronizeService>();
    RegisterService<TTaxpayerService, ITaxpayerService>();
    RegisterService<TUserService, IUserService>();
    ModuleManager().Register(TSBFDeclareWrapperForm::staticMetaObject, QString());
    ModuleManager().Register(TPersonalIncomeTaxForm::staticMetaObject, QString());
    ModuleManager().Register(TAttachmentRepositoryForm::staticMetaObject, QString());
    ModuleManager().Register(TReceiptViewDLForm::staticMetaObject, QString());
    ModuleManager().Register(TNoticeDetailDataForm::staticMetaObject, QString());
    ModuleManager().Register(TSTBIntegrationForm::staticMetaObject, QString());
    ModuleManager().Register(TSTBLoginSecretForm::staticMetaObject, QString());
    ModuleManager().Register(TSTBIntegrationBSForm::staticMetaObject, QString());
    ModuleManager().Register(TSTBIntegrationAltForm::staticMetaObject, QString());
}

namespace {
// The one load-time hook of the module. A registration that fails takes
// back what the module registered and fails the loading: the host's loader
// reports the reason.
struct TModuleLoader {
    TModuleLoader() {
        // The lambda defers the work to RegisterModule, so a direct call and this hook share the
        // once-only guard.
        TModuleRegistration::Run(QStringLiteral("ovra.app"), [] { TambFrame::RegisterModule(); });
    }
} gModuleLoader;
} // namespace
