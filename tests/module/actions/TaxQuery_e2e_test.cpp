// The tax-query home, a query page and the training player end to end
// against taxsim, each page in an off-screen WebEngine view of its form.
#include "PageTestSupport.h"
#include "ServiceTestSupport.h"
#include "TaxSimProcess.h"
#include "TestSupport.h"

#include "Tamb.Module.h"
#include "Tamb.Task.h"
#include "Tamb.UI.SkinForm.h"
#include "TambApp.Frame.Registration.h"
#include "TambApp.UI.Courseware.PlayCoursewareForm.h"
#include "TambApp.UI.Sscx.TaxQueryFrameForm.h"
#include "TambApp.UI.Sscx.TaxQueryHomeForm.h"

#include <QDialog>
#include <QWebEngineView>

// Each test runs against its own started taxsim process, which stands as the gateway, with the
// taxpayer ending in 5678 made current.
class TaxQueryEndToEnd : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        TambFrame::RegisterModule();
        QString error;
        // If the simulator cannot start, the assertion stops the test here and reports the error
        // text.
        ASSERT_TRUE(FSim.Start(error)) << error.toStdString();
        FSim.UseAsGateway();
        UseTaxpayer(QStringLiteral("10112101000012345678"));
    }
    void TearDown() override {
        // Background tasks that the pages started are waited for before the modal seam and the
        // base fixture are torn down.
        EXPECT_TRUE(TTaskExecutor::WaitForIdle());
        TModalSeam::Clear();
        ServiceTest::TearDown();
    }
    // Polls the script in the page until it is truthy or the time runs out; the default is 120000
    // ms, two minutes.
    bool WaitFor(QWebEnginePage* page, const QString& script, int ms = 120000) {
        return TestSupport::WaitUntil([&] { return PageTest::Eval(page, script).toBool(); }, ms);
    }
    TTaxSimProcess FSim;
};

TEST_F(TaxQueryEndToEnd, TheChartThenAQueryPagedAgainstTheSimulator) {
    TTaxQueryHomeForm home;
    QWebEnginePage* page = PageTest::Open(home);
    ASSERT_TRUE(page);
    // Drawn from what the session had, again when the host's data came
    // (whichever comes first, the page ends with the platform's figures).
    ASSERT_TRUE(WaitFor(page, "window.chartDrawn >= 1 && Chart.getChart(document.getElementById('chart'))"
                              ".data.datasets[0].data.some(function (e) { return e > 0; })"));
    // The chart has two datasets of 12 points each.
    EXPECT_EQ(PageTest::Eval(page, "Chart.getChart(document.getElementById('chart')).data.datasets.map("
                                   "function (d) { return d.data.length; }).join(',')")
                  .toString(),
              "12,12");
    PageTest::Shoot(home, "taxQueryHome.png");

    // The first module of the list opens its query page in a frame form.
    const int before = ModuleLauncher().OpenForms().size();
    PageTest::Eval(page, "document.querySelector('#groups a.module[data-module=sbxxcx]').click(); true");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return ModuleLauncher().OpenForms().size() > before; }, 30000));
    auto* frame = qobject_cast<TTaxQueryFrameForm*>(ModuleLauncher().OpenForms().last());
    ASSERT_TRUE(frame);
    // The frame is resized before its query page is read and shot.
    frame->resize(1180, 760);
    QWebEnginePage* query = frame->View()->page();
    // queryDone counts finished queries, and each step waits for the next number so an earlier
    // result cannot satisfy it: 1 for the first load, 2 for the full history, 3 for next, 4 for
    // last, 5 for the refused query.
    ASSERT_TRUE(WaitFor(query, "window.queryDone === 1"));
    // The first query fills one page of 20 rows.
    EXPECT_EQ(PageTest::Eval(query, "document.querySelectorAll('#resultBody tr').length").toInt(), 20);
    // The whole history without a date range: 100 months of five kinds.
    PageTest::Eval(
        query, "document.getElementById('c_sbrqq').value = ''; document.getElementById('c_sbrqz').value = '';"
               "document.getElementById('btnQuery').click(); true");
    ASSERT_TRUE(WaitFor(query, "window.queryDone === 2"));
    // 500 rows at 20 rows per page gives 25 pages.
    EXPECT_EQ(PageTest::Eval(query, "document.getElementById('pageInfo').innerText").toString(),
              QStringLiteral("共 500 条，第 1 / 25 页"));
    PageTest::Eval(query, "document.getElementById('btnNext').click(); true");
    ASSERT_TRUE(WaitFor(query, "window.queryDone === 3"));
    // Row numbers continue across pages: page 2 starts at 20 + 1 = 21.
    EXPECT_EQ(PageTest::Eval(query, "document.querySelector('#resultBody tr td').innerText").toString(),
              "21");
    EXPECT_EQ(PageTest::Eval(query, "document.getElementById('pageInfo').innerText").toString(),
              QStringLiteral("共 500 条，第 2 / 25 页"));
    PageTest::Eval(query, "document.getElementById('btnLast').click(); true");
    ASSERT_TRUE(WaitFor(query, "window.queryDone === 4"));
    // The last row of the last page is row 500.
    EXPECT_EQ(
        PageTest::Eval(query, "document.querySelector('#resultBody tr:last-child td').innerText").toString(),
        "500");
    PageTest::Shoot(*frame, "taxQueryLastPage.png");

    // The platform refuses: the page shows why, with an empty table.
    ASSERT_TRUE(FSim.Fault({{"serviceId", "SWZJ.DZSWJ.SSCX.CXFW"},
                            {"kind", "business"},
                            {"message", "查询服务维护中"},
                            {"times", 1}}));
    PageTest::Eval(query, "document.getElementById('btnQuery').click(); true");
    ASSERT_TRUE(WaitFor(query, "window.queryDone === 5"));
    EXPECT_TRUE(PageTest::Eval(query, "document.getElementById('errorBar').innerText")
                    .toString()
                    .contains(QStringLiteral("查询服务维护中")));
    EXPECT_EQ(PageTest::Eval(query, "document.querySelector('#resultBody tr.empty td').innerText").toString(),
              QStringLiteral("查询失败"));
    frame->close();
}

TEST_F(TaxQueryEndToEnd, TheTrainingClipPlaysInThePlayer) {
    bool played = false;
    // The seam stands in for the dialog's modal run: it shows the player, waits for playback,
    // takes a shot, and returns Rejected so that DoModal returns.
    TModalSeam::Set([&](QDialog& d) {
        // The cast assumes the only dialog the seam sees is the player that DoModal opens below.
        auto& player = static_cast<TPlayCoursewareForm&>(d);
        player.show();
        QWebEnginePage* page = player.wb()->page();
        // The clip is playing once the video element has data (readyState 2 or more), a width of
        // 320 and a current time past 0.
        played = WaitFor(
            page, "(function () { var v = document.getElementById('player');"
                  " return !!v && v.readyState >= 2 && v.videoWidth === 320 && v.currentTime > 0; })()");
        PageTest::Shoot(player, "coursewarePlayer.png");
        return int(QDialog::Rejected);
    });
    // The player is given the simulator's play page for KJ0001 and a title.
    TTambSkinForm::DoModal<TPlayCoursewareForm>(
        {FSim.Url() + "/courseware/KJ0001/play.html", QStringLiteral("增值税申报")});
    EXPECT_TRUE(played);
}
