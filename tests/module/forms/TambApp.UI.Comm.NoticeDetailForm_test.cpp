/*
 * Tests the notice-detail form, which loads the bureau's page for a notice behind a loading panel
 * and falls back to the stored summary, and the risk-warning dialog launched as a module. The
 * fixture seeds one notice and one risk message for the same taxpayer. Detail tests set the
 * page-address setting, open the form and read the web view's text through PageText, which waits
 * for an asynchronous callback. Risk-warning tests replace the modal loop with TModalSeam, whose
 * callback drives the dialog's checkboxes and closes it; the answer is then read from the session
 * and the read flag from the table. A simulator case is added only when OVRA_WITH_TAXSIM is
 * defined.
 */
#include "ServiceTestSupport.h"
#include "Tamb.Module.h"
#include "Tamb.UI.SkinForm.h"
#include "TambApp.UI.Comm.NoticeDetailDataForm.h"
#include "TambApp.UI.Comm.NoticeDetailForm.h"
#include "TestSupport.h"

#ifdef OVRA_WITH_TAXSIM
#include "TaxSimProcess.h"
#endif

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QTextEdit>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <memory>
#include <optional>

namespace {
// Taxpayer key written to djxh of every seeded row.
const QString kDjxh = QStringLiteral("10112101000012345678");

// The text the view shows now.
QString PageText(QWebEngineView* view) {
    // The result sits in a shared_ptr because the callback may run after this function has
    // returned on timeout, and must then write into memory that is still alive; with no text
    // within 30 s the result is an empty string.
    auto text = std::make_shared<std::optional<QString>>();
    view->page()->toPlainText([text](const QString& t) { *text = t; });
    TestSupport::WaitUntil([&] { return text->has_value(); }, 30000);
    return text->value_or(QString());
}
} // namespace

class NoticeFormsTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // The id holds '&' so that its percent-encoding in the page address can be checked.
        P().ExecuteNoneQuery(
            QStringLiteral(
                "INSERT INTO t_notices (tzggid, djxh, tzzy, ydbz) VALUES ('N&1', :1, '放假通知', '0')"),
            QVariant(kDjxh));
        P().ExecuteNoneQuery(
            QStringLiteral("INSERT INTO t_riskMessage (fxqbid, djxh, fxbt, fxnr, ydbz) VALUES ('F1', :1, "
                           "'发票风险', '请核实进项发票', '0')"),
            QVariant(kDjxh));
    }
    // Reads the first column of the first row as text; used for the ydbz read flags, which are "0"
    // before showing and "1" after.
    QString Flag(const QString& sql) { return P().Query(sql)->Fields(0).AsString(); }
};

TEST_F(NoticeFormsTest, NoticeDetailMarksReadAndShowsTheLoadingPanelUntilThePageIsComplete) {
    TApp::GetContext().GetSettings().SetValue(QStringLiteral("TZGGXQ_URL"),
                                              QStringLiteral("http://127.0.0.1:9/tzgg"));
    TNoticeDetailForm form;
    form.SetParameters(QVariantList{QVariant(), QStringLiteral("N&1")});
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("通知公告"));
    EXPECT_TRUE(form.pnlWaiting->isVisible());
    EXPECT_EQ(form.MessageTextLabel->text(), QStringLiteral("数据加载中，请稍候 ... ..."));
    // The notice is marked read as soon as the form is shown, before the page has loaded.
    EXPECT_EQ(Flag(QStringLiteral("SELECT ydbz FROM t_notices WHERE tzggid='N&1'")), QStringLiteral("1"));
    // The id is sent as a query value, percent-encoded: "N&1" becomes "N%261".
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
    // With no address setting only the query part is left, and the form still navigates to it.
    EXPECT_EQ(form.NoticeUrl(), QStringLiteral("?id=N1"));
    form.close();
}

// The bureau's page when it can be opened; otherwise, instead of an empty
// window, the stored summary (as text, whatever it holds) with a note why.
TEST_F(NoticeFormsTest, NoticeDetailShowsTheBureausPageOrElseTheStoredSummary) {
    // A summary holding markup and an entity, plus publish and deadline times, to show that the
    // fallback prints the stored values as literal text.
    P().ExecuteNoneQuery(
        QStringLiteral("INSERT INTO t_notices (tzggid, djxh, tzzy, fbrq, blsj, ydbz) VALUES "
                       "('M<1>', :1, '<img src=\"x\" onerror=\"document.title=1\">税务 &amp; 通知', "
                       "'2026-12-01 08:30:00', '2027-01-15 23:59:59', '0')"),
        QVariant(kDjxh));
    struct Case {
        QString address;
        QString id;
        // shown lists substrings that the page text must all contain.
        QString note; // empty: the bureau's page
        QStringList shown;
    };
    // Cases: an address where nothing listens gives the cannot-open note; no address gives the
    // not-set note, for a plain summary and for the markup one; an unknown id gives the not-stored
    // text together with the not-set note.
    std::vector<Case> cases = {
        {QStringLiteral("http://127.0.0.1:9/tzgg"),
         QStringLiteral("N&1"),
         QStringLiteral("无法打开通知公告详情页面"),
         {QStringLiteral("放假通知")}},
        {QString(),
         QStringLiteral("N&1"),
         QStringLiteral("未设置通知公告详情页面的地址"),
         {QStringLiteral("放假通知")}},
        {QString(),
         QStringLiteral("M<1>"),
         QStringLiteral("未设置通知公告详情页面的地址"),
         {QStringLiteral("<img src=\"x\" onerror=\"document.title=1\">税务 &amp; 通知"),
          QStringLiteral("2026-12-01"), QStringLiteral("2027-01-15 23:59:59")}},
        {QString(),
         QStringLiteral("NONE"),
         QStringLiteral("未设置"),
         {QStringLiteral("本机没有保存这条通知公告")}},
    };
#ifdef OVRA_WITH_TAXSIM
    TTaxSimProcess sim;
    QString error;
    ASSERT_TRUE(sim.Start(error)) << error.toStdString();
    P().ExecuteNoneQuery(
        QStringLiteral("INSERT INTO t_notices (tzggid, djxh, tzzy, ydbz) VALUES ('TZ2026120101', :1, "
                       "'关于2026年12月纳税申报期限的通知', '0')"),
        QVariant(kDjxh));
    // With the simulator the bureau's page itself loads, so note is empty and no summary note may
    // appear.
    cases.push_back({sim.Url() + QStringLiteral("/tzgg/detail"),
                     QStringLiteral("TZ2026120101"),
                     QString(),
                     {QStringLiteral("关于2026年12月纳税申报期限的通知"),
                      QStringLiteral("2026年12月纳税申报期限为12月1日至12月15日")}});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString() + " at " + c.address.toStdString());
        TApp::GetContext().GetSettings().SetValue(QStringLiteral("TZGGXQ_URL"), c.address);
        TNoticeDetailForm form;
        form.SetParameters(QVariantList{QVariant(), c.id});
        form.show();
        // The panel hides when loading ends, but the fallback text can arrive later, so the text
        // is polled until every expected substring is there; each PageText call also waits up to
        // 30 s.
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return !form.pnlWaiting->isVisible(); }, 30000));
        QString text;
        TestSupport::WaitUntil(
            [&] {
                text = PageText(form.embdwbContent);
                return std::all_of(c.shown.begin(), c.shown.end(),
                                   [&](const QString& s) { return text.contains(s); });
            },
            30000);
        for (const QString& s : c.shown)
            EXPECT_TRUE(text.contains(s)) << s.toStdString() << " not in: " << text.toStdString();
        // The note is empty exactly when the bureau's page was shown; contains with an empty
        // c.note always holds, so the next check only bites for fallback cases.
        EXPECT_EQ(form.SummaryNote().isEmpty(), c.note.isEmpty()) << form.SummaryNote().toStdString();
        EXPECT_TRUE(form.SummaryNote().contains(c.note)) << form.SummaryNote().toStdString();
        if (!c.note.isEmpty()) {
            EXPECT_TRUE(text.contains(c.note)) << text.toStdString();
        }
        form.close();
    }
    // The notice shown only through its fallback summary is still marked read.
    EXPECT_EQ(Flag(QStringLiteral("SELECT ydbz FROM t_notices WHERE tzggid='M<1>'")), QStringLiteral("1"));
}

TEST_F(NoticeFormsTest, RiskWarningShowsTheRecordMarksItReadAndLeavesTheAnswerInTheSession) {
    // notHelpful gives "01" whatever read is; otherwise read gives "03" and unread gives "02".
    struct Case {
        bool read, notHelpful;
        const char* kind;
    } cases[] = {{true, true, "01"}, {false, true, "01"}, {true, false, "03"}, {false, false, "02"}};
    for (const auto& c : cases) {
        THashMap map{{QStringLiteral("fxqbid"), QStringLiteral("F1")},
                     {QStringLiteral("fxbt"), QStringLiteral("发票风险")},
                     {QStringLiteral("fxnr"), QStringLiteral("请核实进项发票")}};
        // The seam stands in for exec: it shows the dialog, sets both checkboxes, closes it and
        // returns Rejected, so the session answer depends on the checkboxes and not on the
        // dialog's result.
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
        ModuleLauncher().LaunchWithArgs(QStringLiteral("ModuleNoticeDetailData"),
                                        QVariantList{QVariant::fromValue(map)});
        // Cleared after each launch, because the callback captures c by reference from this
        // iteration.
        TModalSeam::Clear();
        EXPECT_EQ(TApp::GetContext().GetSession().GetValue(QStringLiteral("tzggkzlx")).toString(),
                  QString::fromLatin1(c.kind));
    }
    // Checked once after all four launches, including those where the read box was left unchecked.
    EXPECT_EQ(Flag(QStringLiteral("SELECT ydbz FROM t_riskMessage WHERE fxqbid='F1'")), QStringLiteral("1"));
}
