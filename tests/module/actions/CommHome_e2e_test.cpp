// The communication home end to end: the client's real services against
// taxsim, the page in an off-screen WebEngine view of its form. The page's
// refresh runs the refresh tasks, hears "complete" and lists what the
// simulator sent; the forum shows a question with its answers.
#include "ServiceTestSupport.h"
#include "TaxSimProcess.h"
#include "PageTestSupport.h"
#include "TestSupport.h"

#include "Tamb.Task.h"
#include "Tamb.UI.SkinForm.h"
#include "Tamb.Utils.h"
#include "TambApp.Frame.Registration.h"
#include "TambApp.UI.Comm.HomeForm.h"
#include "TambApp.UI.Ovra.HomeForm.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEnginePage>

namespace {

const QString kDjxh = QStringLiteral("10114403000100012345");

// The seeded world with notice deadlines around today, so the list's
// cut-off at the end of yesterday is met whatever the date.
QString WriteSeed(const QString& dir) {
    QFile in(TestSupport::SourceDir() + "/simulator/seed/world.json");
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    QJsonObject world = QJsonDocument::fromJson(in.readAll()).object();
    QJsonArray taxpayers = world.value("taxpayers").toArray();
    QJsonObject t = taxpayers.at(0).toObject();
    QJsonArray notices = t.value("notices").toArray();
    const auto day = [](int offset) { return QDate::currentDate().addDays(offset).toString("yyyy-MM-dd"); };
    QJsonObject open = notices.at(0).toObject();
    open.insert("blsj", day(10) + " 23:59:59");
    QJsonObject past = notices.at(2).toObject();
    past.insert("blsj", day(-1) + " 08:00:00");
    notices[0] = open;
    notices[2] = past;
    t.insert("notices", notices);
    taxpayers[0] = t;
    world.insert("taxpayers", taxpayers);
    const QString path = dir + "/world.json";
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return QString();
    out.write(QJsonDocument(world).toJson());
    return path;
}

} // namespace

class CommHomeEndToEnd : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        TambFrame::RegisterModule();
        QString error;
        const QString seed = WriteSeed(FDir->path());
        ASSERT_FALSE(seed.isEmpty());
        ASSERT_TRUE(FSim.Start(error, seed)) << error.toStdString();
        FSim.UseAsGateway();
        TApp::GetContext().GetSettings().SetValue("FXTS_SWITCH", "Y");
        UseTaxpayer(kDjxh);
        TSessionUser u = TApp::GetContext().GetSession().GetCurrentUser();
        u.NickName = QStringLiteral("云帆财务");
        TApp::GetContext().GetSession().SetCurrentUser(u);
    }
    void TearDown() override {
        EXPECT_TRUE(TTaskExecutor::WaitForIdle());
        ServiceTest::TearDown();
    }

    QVariant Eval(QWebEnginePage* page, const QString& script) { return PageTest::Eval(page, script); }
    // Waits for a promise the script yields; its value as JSON text.
    QString Await(QWebEnginePage* page, const QString& promise) {
        Eval(page, "window.__r = undefined; Promise.resolve(" + promise +
                       ").then(function(v){ window.__r = JSON.stringify({v: v}); },"
                       " function(e){ window.__r = JSON.stringify({e: String(e && e.message || e)}); });");
        QString r;
        EXPECT_TRUE(TestSupport::WaitUntil(
            [&] {
                r = Eval(page, "window.__r === undefined ? '' : window.__r").toString();
                return !r.isEmpty();
            },
            120000))
            << promise.toStdString();
        return r;
    }
    QString Text(QWebEnginePage* page, const QString& selector) {
        return Eval(page, "(document.querySelector('" + selector + "') || {}).innerText || ''").toString();
    }
    void Shoot(QWidget& w, const QString& name) { PageTest::Shoot(w, name); }

    // Shows the form and waits until its page has loaded.
    bool Open(THtmlPageForm& form) { return PageTest::Open(form) != nullptr; }

    TTaxSimProcess FSim;
};

TEST_F(CommHomeEndToEnd, RefreshShowsTheSimulatorsMailAndTheForumShowsAnswers) {
    TCommunicationHomeForm form;
    ASSERT_TRUE(Open(form)) << "page never loaded";
    QWebEnginePage* page = form.View()->page();
    ASSERT_EQ(Await(page, "window.pageReady"), "{\"v\":true}");
    EXPECT_EQ(Text(page, "#notices"), QStringLiteral("暂无通知公告"));

    // The refresh button: notices, risk warnings, messages and both question
    // lists, each task heard through "complete" with an empty text.
    Eval(page, "document.getElementById('btnRefresh').click()");
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] {
            return Eval(page, "window.completeLog.length").toInt() >= 5 &&
                   !Text(page, "#notices").contains(QStringLiteral("暂无")) &&
                   Eval(page, "document.getElementById('loading').classList.contains('hidden')").toBool();
        },
        120000));
    EXPECT_EQ(Eval(page, "JSON.stringify(window.completeLog)").toString(), "[\"\",\"\",\"\",\"\",\"\"]");
    EXPECT_TRUE(Eval(page, "document.getElementById('errorBar').classList.contains('hidden')").toBool());
    EXPECT_TRUE(Eval(page, "document.getElementById('loading').classList.contains('hidden')").toBool());

    // Of the seeded notices, the one whose deadline has passed is not listed,
    // nor the one without a deadline.
    const QString notices = Text(page, "#notices");
    EXPECT_TRUE(notices.contains(QStringLiteral("关于2026年12月纳税申报期限的通知")))
        << notices.toStdString();
    EXPECT_FALSE(notices.contains(QStringLiteral("系统升级暂停服务"))) << notices.toStdString();
    EXPECT_EQ(Eval(page, "document.querySelectorAll('#notices li.unread').length").toInt(), 1);
    EXPECT_TRUE(Text(page, "#messages").contains(QStringLiteral("增值税申报期限提醒")));
    EXPECT_FALSE(Eval(page, "document.getElementById('riskCard').classList.contains('hidden')").toBool());

    // A message opens inline and loses its unread mark.
    const int unread = Eval(page, "document.querySelectorAll('#messages li.unread').length").toInt();
    Eval(page, "document.querySelector('#messages li').click()");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !Text(page, "#messageBody").isEmpty(); }, 60000));
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] {
            return Eval(page, "document.querySelectorAll('#messages li.unread').length").toInt() ==
                   unread - 1;
        },
        60000));
    Shoot(form, "commHome.png");

    // The forum: refreshed from the simulator, then a question of mine with its answer.
    Eval(page, "document.querySelector('#mainTabs a[data-tab=forum]').click()");
    EXPECT_EQ(Await(page, "window.refresh()"), "{\"v\":\"\"}");
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] {
            return Text(page, "#questions").contains(QStringLiteral("跨年度取得的增值税专用发票如何抵扣"));
        },
        60000))
        << Text(page, "#questions").toStdString();
    Shoot(form, "forum.png");
    Eval(page, "document.querySelector('#questions li').click()");
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return Text(page, "#answers").contains(QStringLiteral("可以勾选抵扣")); }, 120000))
        << Text(page, "#answers").toStdString();
    EXPECT_EQ(Text(page, "#qTitle"), QStringLiteral("跨年度取得的增值税专用发票如何抵扣？"));
    // Mine and not adopted yet: the answer can be adopted, the question removed.
    EXPECT_FALSE(Eval(page, "document.getElementById('btnRemove').classList.contains('hidden')").toBool());
    EXPECT_EQ(Eval(page, "document.querySelectorAll('#answers button').length").toInt(), 1);
    Shoot(form, "questionDetail.png");

    // Adopting the answer marks it and takes the adopt buttons away.
    Eval(page, "document.querySelector('#answers button').click()");
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return Text(page, "#answers").contains(QStringLiteral("已采纳")); }, 60000))
        << Text(page, "#answers").toStdString();
    EXPECT_EQ(Eval(page, "document.querySelectorAll('#answers button').length").toInt(), 0);

    // Asking: a title with markup characters arrives as typed and is shown as text.
    Eval(page, "document.getElementById('btnBack').click();"
               "document.getElementById('btnAsk').click();"
               "document.getElementById('askTitle').value = 'a<b & \\\"c\\\" 发票';"
               "document.getElementById('askDetail').value = '<i>急</i>';"
               "document.getElementById('askType').value = '02';"
               "document.getElementById('btnSubmitAsk').click();");
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return Text(page, "#questions").contains(QStringLiteral("a<b & \"c\" 发票")); }, 120000))
        << Text(page, "#questions").toStdString() << Text(page, "#errorBar").toStdString();
    EXPECT_EQ(Eval(page, "document.querySelectorAll('#questions i').length").toInt(), 0);
    EXPECT_TRUE(Eval(page, "document.getElementById('askForm').classList.contains('hidden')").toBool());

    // The e-tax home with risk warnings on lists the same notice and the warnings.
    TOvraHomeForm home;
    ASSERT_TRUE(Open(home)) << "home page never loaded";
    QWebEnginePage* homePage = home.View()->page();
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] {
            return Text(homePage, "#notices").contains(QStringLiteral("关于2026年12月纳税申报期限的通知"));
        },
        60000))
        << Text(homePage, "#notices").toStdString();
    EXPECT_TRUE(Text(homePage, "#risks").contains(QStringLiteral("进项发票异常风险提示")));

    // Syncing the tax items shows its progress on the page and ends with "complete".
    Eval(homePage, "window.completeLog = []; document.getElementById('taxItemsSync').click()");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Eval(homePage, "window.completeLog.length").toInt() >= 1; }, 120000));
    EXPECT_EQ(Eval(homePage, "JSON.stringify(window.completeLog)").toString(), "[\"\"]");
    EXPECT_FALSE(Eval(homePage, "document.getElementById('taxItemsProgress').classList.contains('hidden')").toBool());
    const int total = Eval(homePage, "Number(document.getElementById('taxItemsBar').max)").toInt();
    EXPECT_GT(total, 0);
    EXPECT_EQ(Eval(homePage, "Number(document.getElementById('taxItemsBar').value)").toInt(), total);
    EXPECT_TRUE(Text(homePage, "#taxItemsText").startsWith(QStringLiteral("同步完成"))) << Text(homePage, "#taxItemsText").toStdString();
    Shoot(home, "homeFxtx.png");
}

TEST_F(CommHomeEndToEnd, ErrorsStayUntilTheUserActsAndTheOverlayCanBeCancelled) {
    TCommunicationHomeForm form;
    ASSERT_TRUE(Open(form)) << "page never loaded";
    QWebEnginePage* page = form.View()->page();
    ASSERT_EQ(Await(page, "window.pageReady"), "{\"v\":true}");
    const auto visible = [&](const QString& id) {
        return !Eval(page, "document.getElementById('" + id + "').classList.contains('hidden')").toBool();
    };
    const auto completes = [&] { return Eval(page, "window.completeLog.length").toInt(); };

    // A stalled platform: 取消 on the overlay gives the page back at once;
    // the rest of the batch is not started and the late "complete" is ignored.
    ASSERT_TRUE(FSim.Fault({{"serviceId", "SWZJ.DZSWJ.TZGG.QUERYTZGGXX"}, {"kind", "delay"}, {"ms", 4000}, {"times", 1}}));
    Eval(page, "document.getElementById('btnRefresh').click()");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return visible("loading"); }, 60000));
    Shoot(form, "commHomeLoading.png");
    Eval(page, "document.querySelector('#loading button.cancel').click()");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !visible("loading"); }, 10000));
    EXPECT_TRUE(Text(page, "#errorBar").contains(QStringLiteral("已取消"))) << Text(page, "#errorBar").toStdString();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return completes() == 1; }, 60000))
        << Eval(page, "JSON.stringify(window.completeLog)").toString().toStdString();
    TUtils::Delay(300);
    EXPECT_EQ(completes(), 1);
    EXPECT_FALSE(visible("loading"));

    // The forum: a question of mine, opened.
    Eval(page, "document.querySelector('#mainTabs a[data-tab=forum]').click()");
    EXPECT_EQ(Await(page, "window.refresh()"), "{\"v\":\"\"}");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Eval(page, "document.querySelectorAll('#questions li.empty').length === 0 && document.querySelectorAll('#questions li').length > 0").toBool(); }, 60000));
    Eval(page, "document.querySelector('#questions li').click()");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !Text(page, "#qTitle").isEmpty(); }, 60000));

    // The answer service fails: its error stays after the answers' refresh
    // that follows, until the user acts again.
    ASSERT_TRUE(FSim.Fault({{"serviceId", "SWZJ.DZSWJ.XXFW.SWXT.HDWTBCFW"}, {"kind", "http"}, {"status", 500}, {"times", 1}}));
    int before = completes();
    Eval(page, "document.getElementById('answerText').value = '请参考公告'; document.getElementById('btnAnswer').click()");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return completes() >= before + 2; }, 60000));
    TUtils::Delay(300);
    EXPECT_TRUE(visible("errorBar"));
    EXPECT_TRUE(Text(page, "#errorBar").contains(QStringLiteral("解答问题失败"))) << Text(page, "#errorBar").toStdString();
    EXPECT_EQ(Eval(page, "document.getElementById('answerText').value").toString(), QStringLiteral("请参考公告"));

    // Without a nickname and with the editor cancelled, the page says why.
    TSessionUser u = TApp::GetContext().GetSession().GetCurrentUser();
    u.NickName.clear();
    TApp::GetContext().GetSession().SetCurrentUser(u);
    TModalSeam::Set([](QDialog&) { return int(QDialog::Rejected); });
    before = completes();
    Eval(page, "document.getElementById('btnAnswer').click()");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return completes() >= before + 2; }, 60000));
    TUtils::Delay(300);
    TModalSeam::Clear();
    EXPECT_EQ(Text(page, "#errorBar"), QStringLiteral("未设置昵称,回答问题失败"));
    Shoot(form, "commHomeError.png");

    // Acting again clears it.
    Eval(page, "document.getElementById('btnBack').click(); document.querySelector('#mainTabs a[data-tab=mail]').click()");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !visible("errorBar"); }, 10000));

    // Another taxpayer's question, approved by the platform's review, is
    // listed and can be answered.
    u.NickName = QStringLiteral("云帆财务");
    TApp::GetContext().GetSession().SetCurrentUser(u);
    Eval(page, "document.querySelector('#mainTabs a[data-tab=forum]').click();"
               "document.querySelector('#whoTabs a[data-who=others]').click()");
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return Eval(page, "document.querySelectorAll('#questions li:not(.empty)').length").toInt() > 0; }, 60000));
    Eval(page, "document.querySelector('#questions li').click()");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !Text(page, "#qTitle").isEmpty(); }, 60000));
    EXPECT_TRUE(Eval(page, "document.getElementById('btnRemove').classList.contains('hidden')").toBool());
    Eval(page, "document.getElementById('answerText').value = '可按季度申报'; document.getElementById('btnAnswer').click()");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Text(page, "#answers").contains(QStringLiteral("可按季度申报")); }, 60000))
        << Text(page, "#answers").toStdString() << Text(page, "#errorBar").toStdString();
    EXPECT_FALSE(visible("errorBar")) << Text(page, "#errorBar").toStdString();
}
