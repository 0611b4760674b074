// The JSON replies of the taxpayer service and the operator's back end, and
// the gateway's answers to a taxML call, read the whole way: the real remote
// services over the real transport to a loopback server that answers with
// the input, and the services that use what they return, writing into a real
// database (rolled back after each run). The first byte picks the caller; the
// second, how the input is sent: as the body of a 200 reply, or as the raw
// HTTP reply itself.
#include "FuzzApp.h"

#include "Tamb.App.h"
#include "Tamb.Container.h"
#include "Tamb.Data.Persister.h"
#include "Tamb.Remote.h"
#include "Tamb.Xml.h"
#include "TambApp.Biz.Impl.SynchronizeService.h"
#include "TambApp.Biz.Impl.TaxpayerService.h"
#include "TambApp.Data.Entities.h"
#include "TambApp.Remote.Impl.LambdaService.h"

#include <memory>

namespace {

TLoopbackServer* gServer = nullptr;

TTaxpayer CurrentTaxpayer() {
    TTaxpayer t;
    t.Id = t.djxh = QString::fromLatin1(FuzzApp::CurrentDjxh);
    t.nsrsbh = QStringLiteral("91210100MA0XK7QW3R");
    t.SecurityLoginId = t.nsrsbh;
    return t;
}

void Run(int AWhich) {
    const QString djxh = QString::fromLatin1(FuzzApp::CurrentDjxh);
    TTaxpayerService taxpayers;
    QString error;
    switch (AWhich) {
    case 0:
        taxpayers.ImportTaxpayer(QStringLiteral("91210100MA0XK7QW3R"), QStringLiteral("bc"),
                                 QStringLiteral("Bc2026"));
        break;
    case 1:
        taxpayers.ImportTaxpayer(djxh, error);
        break;
    case 2:
        taxpayers.ModifyTaxpayerNoAndWebUserName(djxh, QStringLiteral("91210100MA0XK7QW3R"),
                                                 QStringLiteral("bc"), QStringLiteral("Bc2026"), error);
        break;
    case 3:
        taxpayers.ModifyWebUserNameAndPassword(djxh, QStringLiteral("bc"), QStringLiteral("Bc2026"));
        break;
    case 4:
        taxpayers.RemoteLogin(QStringLiteral("admin"), CurrentTaxpayer());
        break;
    case 5:
        TSynchronizeService().SyncTaxpayerBasicData(djxh);
        break;
    case 6: {
        TLambdaRemoteService lambda;
        const QString token = lambda.GetSocialWebSSOToken(djxh, QStringLiteral("N"));
        (void)lambda.GetErrorMessage();
        (void)lambda.GetIsOnTrialMode();
        (void)lambda.GetData();
        break;
    }
    case 7: {
        auto general = ServiceLocator::GetService<IGeneralRemoteService>();
        general->TestConnection();
        (void)general->GetData();
        break;
    }
    default: {
        // The gateway's fault envelope and the reply the readers then see.
        auto tax = ServiceLocator::GetService<ITaxRemoteService>();
        const QByteArray reply =
            tax->CallServiceBytes(QStringLiteral("SWZJ.HXZG.SB.CXNSRYSB"), QString(), false);
        TXmlUtils::TaxMlFromBytes(reply);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzApp::StartApplication(argc, argv);
    gServer = new TLoopbackServer();
    qputenv("OVRA_TAX_GATEWAY", gServer->Url().toUtf8());
    // A stuck exchange fails fast instead of holding the run.
    TApp::GetContext().GetSettings().SetValue(QString::fromLatin1(TRemoteSettings::Timeout),
                                              QStringLiteral("5"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const int which = FuzzSupport::Choose(AData, ASize, 9);
    const bool raw = FuzzSupport::Choose(AData, ASize, 2) == 1;
    const QByteArray input(reinterpret_cast<const char*>(AData), qsizetype(ASize));
    gServer->SetReplies(raw ? FuzzSupport::SplitReplies(input)
                            : QList<QByteArray>{TLoopbackServer::Ok(input)});
    TPersister& p = TDatabase::Default()->Persister();
    p.StartTransaction();
    try {
        Run(which);
    } catch (const ETambException&) {
        // Refused with a message for the user: the sound outcome.
    }
    p.Rollback();
    return 0;
}
