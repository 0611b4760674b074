// The e-tax home's declaring and paying tiles end to end, in an off-screen
// WebEngine view against taxsim: 社保费申报 with SBF_SSO_MODE "1" opens the
// wrapper, which posts the token and shows the taxpayer logged in to the
// social-insurance site; 缴款 offers the voucher, which opens in the host's
// voucher window.
#include "PageTestSupport.h"
#include "ServiceTestSupport.h"
#include "TaxSimProcess.h"
#include "TestSupport.h"

#include "Tamb.Module.h"
#include "Tamb.Task.h"
#include "Tamb.UI.PaymentVoucher.h"
#include "Tamb.UI.SkinForm.h"
#include "TambApp.Frame.Registration.h"
#include "TambApp.UI.Ovra.HomeForm.h"
#include "TambApp.UI.SBFDeclareWrapperForm.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTextBrowser>

class LambdaHomeEndToEnd : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        TambFrame::RegisterModule();
        QString error;
        // ASSERT_TRUE inside SetUp stops this test before any page is opened when taxsim cannot
        // start, and prints the error text it reported.
        ASSERT_TRUE(FSim.Start(error)) << error.toStdString();
        // Routes the client's gateway to the simulator that just started, so every service call
        // and site request below is answered by taxsim and recorded there.
        FSim.UseAsGateway();
        ISession& s = TApp::GetContext().GetSession();
        // These session values set up the taxpayer for the flow: single sign-on on, a taxpayer
        // record number, payment allowed, and payCheckCA "N" so paying skips the key check.
        s.SetValue(QStringLiteral("SWSSOEnabled"), QStringLiteral("Y"));
        s.SetValue(QStringLiteral("nsrdzdah"), QStringLiteral("210112123456001"));
        s.SetValue(QStringLiteral("allowPayment"), QStringLiteral("Y"));
        s.SetValue(QStringLiteral("payCheckCA"), QStringLiteral("N"));
        // Mode "1" is the setting under which the declaring tile opens the wrapper; TearDown puts
        // it back to a null string so later tests do not inherit it.
        TApp::GetContext().GetSettings().SetValue(QStringLiteral("SBF_SSO_MODE"), QStringLiteral("1"));
    }
    void TearDown() override {
        // Waits for background tasks to drain before the seam and setting are reset, so no task
        // still running sees the cleared state.
        EXPECT_TRUE(TTaskExecutor::WaitForIdle());
        TModalSeam::Clear();
        TApp::GetContext().GetSettings().SetValue(QStringLiteral("SBF_SSO_MODE"), QString());
        ServiceTest::TearDown();
    }
    // Runs script in FPage, so FPage must be set by PageTest::Open before any Eval, WaitFor or
    // Text.
    QVariant Eval(const QString& script) { return PageTest::Eval(FPage, script); }
    // Polls the script until it yields a truthy value, giving up after two minutes by default.
    bool WaitFor(const QString& script, int ms = 120000) {
        return TestSupport::WaitUntil([&] { return Eval(script).toBool(); }, ms);
    }
    // Reads an element's text by id; used only to add the error bar's content to failure messages.
    QString Text(const QString& id) {
        return Eval("document.getElementById('" + id + "').innerText").toString();
    }

    TTaxSimProcess FSim;
    QWebEnginePage* FPage = nullptr;
};

TEST_F(LambdaHomeEndToEnd, SocialInsuranceInTheWrapperAndAVoucher) {
    TOvraHomeForm home;
    FPage = PageTest::Open(home);
    ASSERT_TRUE(FPage) << "page never loaded";
    // Waits for the tile to exist, because the page may report loaded before the script has built
    // the tiles.
    ASSERT_TRUE(WaitFor("!!document.getElementById('tileSbf')"));
    PageTest::Shoot(home, "lambdaHome.png");

    // The wrapper runs modally; the seam shows it and waits for the site.
    QString site;
    // Replaces modal execution: any dialog other than the wrapper is rejected at once, and the
    // wrapper is shown and driven here instead of blocking.
    TModalSeam::Set([&](QDialog& d) {
        auto* wrapper = qobject_cast<TSBFDeclareWrapperForm*>(&d);
        if (!wrapper)
            return int(QDialog::Rejected);
        wrapper->show();
        // Keeps the wrapper site's latest body text in site until the login marker appears; the
        // result of the wait is not checked here, so a timeout shows up in the assertions after
        // the click.
        TestSupport::WaitUntil(
            [&] {
                site =
                    PageTest::Eval(wrapper->wrapper->page(), "document.body ? document.body.innerText : ''")
                        .toString();
                return site.contains(QStringLiteral("单点登录成功"));
            },
            120000);
        wrapper->resize(900, 560);
        PageTest::Shoot(*wrapper, "sbfWrapper.png");
        wrapper->hide();
        return int(QDialog::Accepted);
    });
    // The comma expression makes the script evaluate to 1 after the click.
    Eval("document.getElementById('tileSbf').click(), 1");
    // The info bar gets this text only after the seam has returned Accepted; on a timeout the
    // error bar's text is printed.
    ASSERT_TRUE(WaitFor("document.getElementById('infoBar').innerText === '已打开社保费申报系统。'"))
        << Text("errorBar").toStdString();
    EXPECT_TRUE(site.contains(QStringLiteral("沈阳北辰精密机械有限公司"))) << site.toStdString();
    EXPECT_TRUE(site.contains(QStringLiteral("表单提交")));
    QJsonObject post;
    // Scans every request taxsim saw and keeps the last one made to the "sbf" site.
    for (const QJsonValue& v : FSim.BureauSeen())
        if (v.toObject().value(QStringLiteral("site")).toString() == QLatin1String("sbf"))
            post = v.toObject();
    EXPECT_EQ(post.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    // The token must travel as a form field in the POST body.
    EXPECT_TRUE(post.value(QStringLiteral("body")).toString().startsWith(QStringLiteral("token=")));
    // Cleared here so the voucher window below is not caught by the wrapper seam.
    TModalSeam::Clear();

    // A message of the client reaches the page's error bar.
    Eval("document.getElementById('tilePit').click(), 1");
    ASSERT_TRUE(WaitFor("document.getElementById('errorBar').innerText === '此功能暂未开放'"));
    PageTest::Shoot(home, "lambdaHomeMessage.png");

    // 缴款 without a key check offers the vouchers; one opens in its window.
    Eval("document.getElementById('tilePay').click(), 1");
    // The voucher row is unhidden only when paying needs no key check, as set up with payCheckCA.
    ASSERT_TRUE(WaitFor("!document.getElementById('voucherRow').classList.contains('hidden')"));
    PageTest::Shoot(home, "lambdaHomePay.png");
    Eval("document.getElementById('printVoucher').click(), 1");
    TBankPaymentVoucherForm* voucher = nullptr;
    // Polls the launcher's open forms; the assignment in the condition leaves voucher pointing at
    // the first voucher form found.
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        for (TTambSkinForm* f : ModuleLauncher().OpenForms())
            if ((voucher = qobject_cast<TBankPaymentVoucherForm*>(f)))
                return true;
        return false;
    }));
    EXPECT_TRUE(voucher->view->toPlainText().contains(QStringLiteral("沈阳北辰精密机械有限公司")));
    // The voucher must show the payee's name and the amount written out in words.
    EXPECT_TRUE(voucher->view->toPlainText().contains(QStringLiteral("壹万叁仟肆佰陆拾元陆角整")));
    voucher->show();
    PageTest::Shoot(*voucher, "voucherFromHome.png");
    voucher->close();
}
