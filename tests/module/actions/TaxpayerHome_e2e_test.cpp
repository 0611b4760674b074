// The taxpayer management and tools pages end to end: the client's real
// services against taxsim, each page in an off-screen WebEngine view of its
// form. A taxpayer is imported from the simulator, made current (with the
// password the session asks for) and its tax items are listed; a tile of
// the tools page opens its calculator.
#include "ServiceTestSupport.h"
#include "TaxSimProcess.h"
#include "PageTestSupport.h"
#include "TestSupport.h"

#include "Tamb.Task.h"
#include "Tamb.UI.SkinForm.h"
#include "Tamb.Utils.h"
#include "TambApp.Frame.Registration.h"
#include "Tamb.Shell.Pages.h"

#include <QDialog>
#include <QDir>
#include <QWebEnginePage>

namespace {
// These numbers are the djxh keys in t_taxpayers and the data-id of each taxpayer row on the page.
const QString kYunfan = QStringLiteral("10114403000100012345");
const QString kBeichen = QStringLiteral("10112101000012345678");
} // namespace

class TaxpayerHomeEndToEnd : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        TambFrame::RegisterModule();
        QString error;
        ASSERT_TRUE(FSim.Start(error)) << error.toStdString();
        FSim.UseAsGateway();
        // kBeichen is current from the start, so the list opens with one row, and that row is
        // marked current.
        UseTaxpayer(kBeichen);
    }
    void TearDown() override {
        EXPECT_TRUE(TTaskExecutor::WaitForIdle());
        TModalSeam::Clear();
        // Resets the flag that a test sets, so no other test meets a switch that asks for a
        // password.
        TApp::GetContext().GetSession().SetValue(QStringLiteral("switchTaxpayerRequirePassword"), QString());
        ServiceTest::TearDown();
    }

    QVariant Eval(const QString& script) { return PageTest::Eval(FPage, script); }
    QString Text(const QString& selector) {
        // The selector is spliced into single-quoted JavaScript; a missing element or empty text
        // yields ''.
        return Eval("(document.querySelector('" + selector + "') || {}).innerText || ''").toString();
    }
    bool Visible(const QString& id) {
        // Visibility here means only that the element lacks the "hidden" class.
        return Eval("!document.getElementById('" + id + "').classList.contains('hidden')").toBool();
    }
    bool WaitFor(const QString& script, int ms = 120000) {
        return TestSupport::WaitUntil([&] { return Eval(script).toBool(); }, ms);
    }
    void Shoot(QWidget& w, const QString& name) { PageTest::Shoot(w, name); }
    // Shows the form and waits until its page is ready.
    bool Open(TShellPageForm& form) {
        FPage = PageTest::Open(form);
        return FPage && WaitFor(
            "window.pageReady !== undefined && document.querySelectorAll('#taxpayers tr, .tile').length > 0");
    }
    // Fills the import dialog and clicks it; completeLog is emptied first so that waiting for
    // length 1 sees only this import's completion, and the values are spliced into quoted
    // JavaScript.
    void StartImport(const QString& no, const QString& user, const QString& password) {
        Eval("document.getElementById('btnImport').click();"
             "document.getElementById('impNo').value = '" +
             no +
             "';"
             "document.getElementById('impUser').value = '" +
             user +
             "';"
             "document.getElementById('impPassword').value = '" +
             password +
             "';"
             "window.completeLog = []; document.getElementById('btnDoImport').click(); true");
    }
    // On failure the assertion ends only this helper; the calling test carries on.
    void Import(const QString& no, const QString& user, const QString& password) {
        StartImport(no, user, password);
        ASSERT_TRUE(WaitFor("window.completeLog.length === 1 && "
                            "document.getElementById('loading').classList.contains('hidden')"));
    }
    // Only rows with a data-id count, so placeholder rows are left out.
    int Rows() { return Eval("document.querySelectorAll('#taxpayers tr[data-id]').length").toInt(); }

    TTaxSimProcess FSim;
    QWebEnginePage* FPage = nullptr;
};

TEST_F(TaxpayerHomeEndToEnd, ImportSwitchAndSeeTheTaxItems) {
    TTaxpayerHomeForm form;
    ASSERT_TRUE(Open(form)) << "page never loaded";
    ASSERT_EQ(Rows(), 1);
    EXPECT_TRUE(Text("#taxpayers tr.current").contains(QStringLiteral("沈阳北辰精密机械有限公司")));

    // A wrong password: the tax authority's text, in the page's words. While
    // the platform answers, the page says what it waits for.
    ASSERT_TRUE(
        FSim.Fault({{"serviceId", "TAXPAYER/FetchTaxpayer"}, {"kind", "delay"}, {"ms", 1500}, {"times", 1}}));
    StartImport("91440300MA5F8Q1K2X", "yunfan01", "wrong");
    // The overlay must first appear, and only then finish hiding together with the completion.
    ASSERT_TRUE(WaitFor("!document.getElementById('loading').classList.contains('hidden')", 30000));
    EXPECT_EQ(Text("#loadingText"), QStringLiteral("正在从税务机关获取纳税人信息，请稍候……"));
    Shoot(form, "taxpayerImporting.png");
    ASSERT_TRUE(WaitFor("window.completeLog.length === 1 && "
                        "document.getElementById('loading').classList.contains('hidden')"));
    EXPECT_EQ(Text("#errorBar"), QStringLiteral("注册用户名或密码错误"));
    // The refused import adds no row.
    EXPECT_EQ(Rows(), 1);
    Shoot(form, "taxpayerImportError.png");

    Import("91440300MA5F8Q1K2X", "yunfan01", "Yf@123456");
    EXPECT_FALSE(Visible("errorBar"));
    EXPECT_TRUE(
        Text("#okBar").contains(QStringLiteral("已导入纳税人：云帆数码科技有限公司（91440300MA5F8Q1K2X）")))
        << Text("#okBar").toStdString();
    ASSERT_TRUE(WaitFor("document.querySelectorAll('#taxpayers tr[data-id]').length === 2"));
    // The imported taxpayer is stored once and enabled.
    EXPECT_EQ(Count("SELECT COUNT(1) FROM t_taxpayers WHERE djxh=:1 AND enabled=1", {kYunfan}), 1);
    Shoot(form, "taxpayerImported.png");

    // The same taxpayer once more is refused.
    Import("91440300MA5F8Q1K2X", "yunfan01", "Yf@123456");
    // A repeat of the same import is refused with the already-exists message.
    EXPECT_EQ(Text("#errorBar"), QStringLiteral("纳税人基础信息已经存在，不能重复导入"));

    // The session asks for the password on a switch: the page asks for it.
    TApp::GetContext().GetSession().SetValue(QStringLiteral("switchTaxpayerRequirePassword"),
                                             QStringLiteral("Y"));
    // The switch is clicked on the new row, found by its data-id.
    Eval("document.querySelector('#taxpayers tr[data-id=\"" + kYunfan + "\"] .op-switch').click(); true");
    ASSERT_TRUE(WaitFor("!document.getElementById('dialogMask').classList.contains('hidden')", 30000));
    EXPECT_TRUE(Text("#dialogBody").contains(QStringLiteral("云帆数码科技有限公司")));
    Eval("document.getElementById('dialogOk').click(); true");
    // Confirming with an empty password is refused inside the dialog, which stays open.
    EXPECT_EQ(Text("#dialogError"), QStringLiteral("请输入密码"));
    Shoot(form, "taxpayerSwitchPassword.png");
    Eval("document.getElementById('dlg_password').value = 'Yf@123456'; window.completeLog = [];"
         "document.getElementById('dialogOk').click(); true");

    // Switched: the new current taxpayer's items come from the tax authority,
    // the surtax under its main tax, the no longer valid item left out.
    ASSERT_TRUE(WaitFor("window.completeLog.length === 1 && "
                        "document.getElementById('loading').classList.contains('hidden') && "
                        "document.querySelectorAll('#taxItems tr.master').length > 0"))
        << Text("#errorBar").toStdString();
    // The session's current taxpayer is now kYunfan.
    EXPECT_EQ(TApp::GetContext().GetSession().GetCurrentTaxpayer().djxh, kYunfan);
    EXPECT_FALSE(Visible("dialogMask"));
    EXPECT_TRUE(Visible("tab-items"));
    // The log holds a single entry, an empty string.
    EXPECT_EQ(Eval("JSON.stringify(window.completeLog)").toString(), "[\"\"]");
    EXPECT_TRUE(Text("#currentLine").contains(QStringLiteral("云帆数码科技有限公司")));
    // Three rows in order: the value-added tax as a master, the surtax as a sub row under it, and
    // the income tax as a master.
    EXPECT_EQ(
        Eval("Array.prototype.map.call(document.querySelectorAll('#taxItems tr'),"
             " function (r) { return r.className + ':' + r.querySelector('.first').innerText; }).join('|')")
            .toString(),
        QStringLiteral("master:增值税|sub:城市维护建设税|master:企业所得税"));
    Shoot(form, "taxpayerTaxItems.png");

    // The tax days of this month.
    Eval("document.querySelector('#mainTabs a[data-tab=days]').click(); true");
    ASSERT_TRUE(WaitFor("document.querySelectorAll('#calendar .taxday').length > 0", 30000));
    // This month has 15 tax days, and the text gives the range 1日至15日.
    EXPECT_EQ(Eval("document.querySelectorAll('#calendar .taxday').length").toInt(), 15);
    EXPECT_TRUE(Text("#daysText").contains(QStringLiteral("1日至15日"))) << Text("#daysText").toStdString();
    Shoot(form, "taxpayerTaxDays.png");

    // A taxpayer-number change the tax authority refuses: the page shows why.
    Eval("document.querySelector('#mainTabs a[data-tab=list]').click(); true");
    // The list tab is shown again, and its current row must offer the number change.
    ASSERT_TRUE(WaitFor("document.querySelectorAll('#taxpayers tr.current .op-number').length === 1", 30000));
    Eval("document.querySelector('#taxpayers tr.current .op-number').click();"
         "document.getElementById('dlg_user').value = 'yunfan01';"
         "document.getElementById('dlg_password').value = 'wrong'; window.completeLog = [];"
         "document.getElementById('dialogOk').click(); true");
    ASSERT_TRUE(WaitFor("window.completeLog.length === 1 && "
                        "!document.getElementById('errorBar').classList.contains('hidden')"));
    EXPECT_EQ(Text("#errorBar"), QStringLiteral("密码输入错误"));

    // The bureau login checked by the tax authority and kept; a password
    // change with a wrong old password, in the page's words; then a right one.
    const QString stored =
        P().Query(QStringLiteral("SELECT security_password FROM t_taxpayers WHERE djxh=:1"), {kYunfan})
            ->Fields(0)
            .AsString();
    Eval("document.querySelector('#taxpayers tr.current .op-login').click(); true");
    ASSERT_TRUE(WaitFor("!!document.getElementById('dlg_user')", 30000));
    // The login dialog is prefilled with yunfan01, the user given at import.
    EXPECT_EQ(Eval("document.getElementById('dlg_user').value").toString(), QStringLiteral("yunfan01"));
    Eval("document.getElementById('dlg_password').value = 'Yf@123456'; window.completeLog = [];"
         "document.getElementById('dialogOk').click(); true");
    ASSERT_TRUE(WaitFor(
        "window.completeLog.length === 1 && !document.getElementById('okBar').classList.contains('hidden')"));
    EXPECT_TRUE(Text("#okBar").contains(QStringLiteral("登录信息已保存"))) << Text("#okBar").toStdString();
    // Runs the password change with the given old password and waits for one completion with the
    // overlay hidden; the new password is always Yf@654321.
    const auto changePassword = [&](const QString& oldPassword) {
        Eval("document.querySelector('#taxpayers tr.current .op-password').click();"
             "document.getElementById('dlg_old').value = '" +
             oldPassword +
             "';"
             "document.getElementById('dlg_new1').value = 'Yf@654321';"
             "document.getElementById('dlg_new2').value = 'Yf@654321'; window.completeLog = [];"
             "document.getElementById('dialogOk').click(); true");
        return WaitFor("window.completeLog.length === 1 && "
                       "document.getElementById('loading').classList.contains('hidden')");
    };
    ASSERT_TRUE(changePassword("wrong"));
    // A wrong old password is refused, in the page's words.
    EXPECT_EQ(Text("#errorBar"), QStringLiteral("原密码错误"));
    ASSERT_TRUE(changePassword("Yf@123456"));
    EXPECT_FALSE(Visible("errorBar"));
    EXPECT_TRUE(Text("#okBar").contains(QStringLiteral("电子税务局密码已修改")))
        << Text("#okBar").toStdString();
    // The successful change rewrote the stored column.
    EXPECT_NE(P().Query(QStringLiteral("SELECT security_password FROM t_taxpayers WHERE djxh=:1"), {kYunfan})
                  ->Fields(0)
                  .AsString(),
              stored);

    // The former taxpayer can go now; it is only disabled.
    Eval("document.querySelector('#taxpayers tr[data-id=\"" + kBeichen + "\"] .op-remove').click(); true");
    ASSERT_TRUE(WaitFor("!document.getElementById('dialogMask').classList.contains('hidden')", 30000));
    Eval("document.getElementById('dialogOk').click(); true");
    ASSERT_TRUE(WaitFor("document.querySelectorAll('#taxpayers tr[data-id]').length === 1", 30000));
    // The record stays with enabled=0, which is why the list shows one row.
    EXPECT_EQ(Count("SELECT COUNT(1) FROM t_taxpayers WHERE djxh=:1 AND enabled=0", {kBeichen}), 1);
    EXPECT_FALSE(Visible("errorBar"));
}

TEST_F(TaxpayerHomeEndToEnd, AToolTileOpensItsCalculator) {
    QStringList opened;
    // The seam records the class of each dialog opened and rejects it, so no window waits for
    // input.
    TModalSeam::Set([&](QDialog& d) {
        opened << QString::fromLatin1(d.metaObject()->className());
        return int(QDialog::Rejected);
    });
    TTaxToolsHomeForm form;
    ASSERT_TRUE(Open(form)) << "page never loaded";
    // The tools page shows 12 tool tiles.
    EXPECT_EQ(Eval("document.querySelectorAll('.tile.tool').length").toInt(), 12);
    Shoot(form, "taxTools.png");
    // The tile with data-index 5 is clicked.
    Eval("document.querySelector('.tile.tool[data-index=\"5\"]').click(); true");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !opened.isEmpty(); }, 60000));
    // Exactly one dialog opened, and it was TGsjsqForm.
    EXPECT_EQ(opened, QStringList{"TGsjsqForm"});
    EXPECT_FALSE(Visible("errorBar"));
}
