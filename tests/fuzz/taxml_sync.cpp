// Every synchronization that reads a taxML reply, fed the input as the
// platform's reply and writing into a real database. The first byte picks the
// synchronization; each run's writes are rolled back so runs do not depend on
// one another.
#include "FuzzApp.h"

#include "Tamb.App.h"
#include "Tamb.Container.h"
#include "Tamb.Data.Persister.h"
#include "Tamb.DataSync.h"
#include "Tamb.Remote.h"
#include "Tamb.Xml.h"
#include "TambApp.Biz.Impl.SynchronizeService.h"

#include <memory>

namespace {

// The platform: whatever service is called, the reply is the input.
class TReplyRemote final : public TRemoteService, public ITaxRemoteService {
    RemoteServiceIdAttribute("TAXML") public : QByteArray Reply;
    QByteArray CallServiceBytes(const QString&, const QString&, bool) override { return Reply; }
    QString CallService(const QString& AServiceId, const QString& ABody, bool AFlag) override {
        return QString::fromUtf8(CallServiceBytes(AServiceId, ABody, AFlag));
    }
    QString CallServiceNoBody(const QString& AServiceId, bool AFlag) override {
        return CallService(AServiceId, QString(), AFlag);
    }
};

std::shared_ptr<TReplyRemote> gRemote;

// A reply read the way the readers without a service of their own read it:
// rows by a path the fast walk takes and by one only XPath answers.
void ReadRows(const QByteArray& AReply) {
    const TXmlDocument doc = TXmlUtils::TaxMlFromBytes(AReply);
    for (const QString& path : {QStringLiteral("//x:taxML/x:cxjgGrid/x:cxjgGridlb"),
                                QStringLiteral("//x:taxML//x:XxGridlb[x:xxph]")}) {
        for (const TXmlNode& row : doc.SelectNodes(path)) {
            const TXmlChildTexts texts(row);
            (void)texts.Value(QStringLiteral("x:xxph"));
            for (const TXmlNode& child : row.ChildElements())
                (void)TXmlUtils::CNT(row, QStringLiteral("x:") + child.LocalName());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzApp::StartApplication(argc, argv);
    TApp::GetContext().GetSettings().SetValue(QStringLiteral("FXTS_SWITCH"), QStringLiteral("Y"));
    gRemote = std::make_shared<TReplyRemote>();
    ServiceLocator::Override<ITaxRemoteService>(gRemote);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const int which = FuzzSupport::Choose(AData, ASize, 12);
    gRemote->Reply = QByteArray(reinterpret_cast<const char*>(AData), qsizetype(ASize));
    TPersister& p = TDatabase::Default()->Persister();
    p.StartTransaction();
    try {
        TSynchronizeService sync;
        switch (which) {
        case 0:
            sync.SyncSfzRdxx(nullptr);
            break;
        case 1:
            sync.SyncNotice();
            break;
        case 2:
            sync.SyncRiskMessage();
            break;
        case 3:
            sync.SyncFaq();
            break;
        case 4:
            sync.SyncShortMessage();
            break;
        case 5:
            sync.SyncShouldDeclareTaxes();
            break;
        case 6:
            sync.SyncUnpaidTaxes();
            break;
        case 7:
            sync.SyncCoursewares();
            break;
        case 8:
            sync.SyncTaxpayerBasicDataGS();
            break;
        case 9:
            TDataSyncHelper::SyncCoursewares(0);
            break;
        case 10:
            TDataSyncHelper::SyncFaqData(0);
            break;
        default:
            ReadRows(gRemote->Reply);
            break;
        }
    } catch (const ETambException&) {
        // A reply refused with a message for the user: the sound outcome.
    }
    p.Rollback();
    return 0;
}
