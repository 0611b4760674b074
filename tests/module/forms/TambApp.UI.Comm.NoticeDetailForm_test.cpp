#include "ServiceTestSupport.h"
#include "Tamb.Module.h"
#include "Tamb.UI.SkinForm.h"
#include "TambApp.UI.Comm.NoticeDetailDataForm.h"
#include "TambApp.UI.Comm.NoticeDetailForm.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QTextEdit>
#include <QWebEngineView>

namespace {
const QString kDjxh = QStringLiteral("10112101000012345678");
}

class NoticeFormsTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        P().ExecuteNoneQuery(QStringLiteral("INSERT INTO t_notices (tzggid, djxh, tzzy, ydbz) VALUES ('N&1', :1, '放假通知', '0')"),
                             QVariant(kDjxh));
        P().ExecuteNoneQuery(QStringLiteral("INSERT INTO t_riskMessage (fxqbid, djxh, fxbt, fxnr, ydbz) VALUES ('F1', :1, "
                                            "'发票风险', '请核实进项发票', '0')"),
                             QVariant(kDjxh));
    }
    QString Flag(const QString& sql) { return P().Query(sql)->Fields(0).AsString(); }
};

TEST_F(NoticeFormsTest, NoticeDetailMarksReadAndShowsTheLoadingPanelUntilThePageIsComplete) {
    TApp::GetContext().GetSettings().SetValue(QStringLiteral("TZGGXQ_URL"), QStringLiteral("http://127.0.0.1:9/tzgg"));
    TNoticeDetailForm form;
    form.SetParameters(QVariantList{QVariant(), QStringLiteral("N&1")});
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("通知公告"));
    EXPECT_TRUE(form.pnlWaiting->isVisible());
    EXPECT_EQ(form.MessageTextLabel->text(), QStringLiteral("数据加载中，请稍候 ... ..."));
    EXPECT_EQ(Flag(QStringLiteral("SELECT ydbz FROM t_notices WHERE tzggid='N&1'")), QStringLiteral("1"));
    EXPECT_EQ(form.NoticeUrl(), QStringLiteral("http://127.0.0.1:9/tzgg?id=N%261"));
    // Nothing listens there: the load ends (as an error page) and the panel goes.
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return !form.pnlWaiting->isVisible(); }, 30000));
    form.close();
}

TEST_F(NoticeFormsTest, NoticeDetailWithoutAnAddressSettingNavigatesToTheQueryAlone) {
    TApp::GetContext().GetSettings().SetValue(QStringLiteral("TZGGXQ_URL"), QString());
    TNoticeDetailForm form;
    form.SetParameters(QVariantList{QVariant(), QStringLiteral("N1")});
    form.show();
    EXPECT_EQ(form.NoticeUrl(), QStringLiteral("?id=N1"));
    form.close();
}

TEST_F(NoticeFormsTest, RiskWarningShowsTheRecordMarksItReadAndLeavesTheAnswerInTheSession) {
    struct Case {
        bool read, notHelpful;
        const char* kind;
    } cases[] = {{true, true, "01"}, {false, true, "01"}, {true, false, "03"}, {false, false, "02"}};
    for (const auto& c : cases) {
        THashMap map{{QStringLiteral("fxqbid"), QStringLiteral("F1")},
                     {QStringLiteral("fxbt"), QStringLiteral("发票风险")},
                     {QStringLiteral("fxnr"), QStringLiteral("请核实进项发票")}};
        TModalSeam::Set([&](QDialog& d) {
            auto& form = static_cast<TNoticeDetailDataForm&>(d);
            form.show();
            EXPECT_EQ(form.windowTitle(), QStringLiteral("风险提醒"));
            EXPECT_EQ(form.textTitle->text(), QStringLiteral("发票风险"));
            EXPECT_EQ(form.TextBody->toPlainText(), QStringLiteral("\u3000\u3000请核实进项发票"));
            form.checkBox->setChecked(c.read);
            form.Bzchckbx->setChecked(c.notHelpful);
            form.close();
            return int(QDialog::Rejected);
        });
        ModuleLauncher().LaunchWithArgs(QStringLiteral("ModuleNoticeDetailData"), QVariantList{QVariant::fromValue(map)});
        TModalSeam::Clear();
        EXPECT_EQ(TApp::GetContext().GetSession().GetValue(QStringLiteral("tzggkzlx")).toString(),
                  QString::fromLatin1(c.kind));
    }
    EXPECT_EQ(Flag(QStringLiteral("SELECT ydbz FROM t_riskMessage WHERE fxqbid='F1'")), QStringLiteral("1"));
}
