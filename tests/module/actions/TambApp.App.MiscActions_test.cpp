// The "misc" synchronization actions through the bridge, with the real
// service against taxsim; the page is a recording view.
#include "RecordingView.h"
#include "TaxSimProcess.h"

#include "Tamb.App.h"
#include "Tamb.Container.h"
#include "Tamb.Data.Persister.h"
#include "Tamb.NativeAction.h"
#include "Tamb.Task.h"
#include "Tamb.UI.Sciter.h"
#include "TambApp.App.MiscActions.h"
#include "TambApp.Biz.Impl.SynchronizeService.h"

#include <QCoreApplication>
#include <QMutex>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
const QString kDjxh = QStringLiteral("10114403000100012345");
} // namespace

class MiscActionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterNativeAction(QStringLiteral("misc"), TMiscWebActions::staticMetaObject);
        gSim = new TTaxSimProcess;
        gStarted = gSim->Start(gError);
    }
    static void TearDownTestSuite() { delete gSim; }
    void SetUp() override {
        ASSERT_TRUE(gStarted) << gError.toStdString();
        ASSERT_TRUE(gSim->Reset());
        gSim->UseAsGateway();
        TApp::Configure(QString(), FDir.path(), QString());
        TDatabase::ResetDefault();
        TApp::GetContext().GetSession().SetCurrentTaxpayer({kDjxh, kDjxh, QString(), QString()});
        ServiceLocator::Override<ISynchronizeService>(std::make_shared<TSynchronizeService>());
    }
    void TearDown() override {
        ServiceLocator::RemoveOverrides();
        TDatabase::ResetDefault();
    }
    static QVariant Call(const QString& action, const QVariantList& args) {
        return TNativeActionRegistry::Invoke(QStringLiteral("misc"), action, args);
    }
    int Count(const QString& sql) {
        return TDatabase::Default()->Persister().Query(sql)->Fields(0).AsInteger();
    }

    static inline TTaxSimProcess* gSim = nullptr;
    static inline bool gStarted = false;
    static inline QString gError;
    QTemporaryDir FDir;
};

TEST_F(MiscActionsTest, SyncTaxItemsShowsItsProgressOnThePageThenCompletes) {
    TRecordingView view;
    const QVariant answer = Call(QStringLiteral("SyncTaxItems"), {double(view.Handle())});
    EXPECT_TRUE(answer.toString().startsWith(QStringLiteral("task:")));

    // The seeded taxpayer has four tax items, one of them no longer valid.
    EXPECT_EQ(view.Settle(),
              QStringList({"progress(message,同步税费种认定信息)", "progress(start,5)", "progress(update,1)",
                           "progress(update,2)", "progress(update,3)", "progress(update,4)",
                           "progress(update,5)", "progress(complete,)", "complete()"}));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(1) FROM t_taxpayer_tax_items WHERE djxh='") + kDjxh + "'"),
              3);
}

TEST_F(MiscActionsTest, FailuresReachThePageAsTheBareMessage) {
    TDatabase::Default()->Persister().ExecuteNoneQuery(
        QStringLiteral("INSERT INTO t_taxpayers (id, djxh, nsrmc, enabled) VALUES (:1, :1, '旧名称', 1)"),
        QVariant(kDjxh));
    ASSERT_TRUE(gSim->Fault({{"serviceId", "TAXPAYER/FetchTaxpayerById"},
                             {"kind", "business"},
                             {"message", "账户已注销"},
                             {"times", 1}}));
    TRecordingView view;
    Call(QStringLiteral("SyncTaxpayerBasicData"), {double(view.Handle()), kDjxh});
    EXPECT_EQ(view.Settle(), QStringList{"complete(账户已注销)"});

    TRecordingView again;
    Call(QStringLiteral("SyncTaxpayerBasicData"), {double(again.Handle()), kDjxh});
    EXPECT_EQ(again.Settle(), QStringList{"complete()"});
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(1) FROM t_taxpayers WHERE nsrmc='云帆数码科技有限公司'")),
              1);

    // A tax-item failure: the page still hears "complete", with the message.
    ASSERT_TRUE(gSim->Fault({{"serviceId", "SWZJ.HXZG.RD.CXSFZRDXX"}, {"kind", "malformed"}, {"times", 1}}));
    TRecordingView items;
    Call(QStringLiteral("SyncTaxItems"), {double(items.Handle())});
    const QStringList calls = items.Settle();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_TRUE(calls.last().startsWith(QStringLiteral("complete(")));
    EXPECT_NE(calls.last(), QStringLiteral("complete()"));
}
