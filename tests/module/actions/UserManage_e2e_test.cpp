// The local users page end to end, in an off-screen WebEngine view of its
// form over the real actions and user service: the administrator adds,
// edits, removes a user, sets its password and switches to it, as a person
// would with the page's buttons. The trace log is on all along and must not
// hold a password afterwards.
#include "ServiceTestSupport.h"
#include "PageTestSupport.h"
#include "TestSupport.h"

#include "Tamb.Log.h"
#include "Tamb.UI.CommonDialog.h"
#include "Tamb.Utils.h"
#include "TambApp.Frame.Registration.h"
#include "Tamb.Shell.Pages.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEnginePage>

namespace {
// A text as a script literal.
QString Js(const QString& text) {
    const QString array = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    return array.mid(1, array.size() - 2);
}
} // namespace

class UserManageEndToEnd : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        TambFrame::RegisterModule();
        TApp::GetContext().GetSettings().SetValue(QString::fromLatin1(TDebugUtils::EnabledSetting), "1");
        TSessionUser me = TApp::GetContext().GetSession().GetCurrentUser();
        me.IsAdmin = true;
        TApp::GetContext().GetSession().SetCurrentUser(me);
        TestSupport::TakeDialogs();
    }
    void TearDown() override {
        TApp::GetContext().GetSettings().SetValue(QString::fromLatin1(TDebugUtils::EnabledSetting),
                                                  QString());
        ServiceTest::TearDown();
    }

    QVariant Eval(const QString& script) { return PageTest::Eval(FPage, script); }
    QString Text(const QString& id) {
        return Eval("(document.getElementById('" + id + "') || {}).textContent || ''").toString();
    }
    // Waits until the info or the error bar says something; that text.
    QString Outcome(const QString& bar) {
        QString text;
        TestSupport::WaitUntil([&] { return !(text = Text(bar)).isEmpty(); }, 30000);
        return text;
    }
    void Fill(const QString& id, const QString& value) {
        Eval("document.getElementById('" + id + "').value = " + Js(value) + ";");
    }
    // Clicks the button with this text in the row of the user with this login name.
    bool ClickInRow(const QString& login, const QString& button) {
        return Eval("(function(){ var rows = document.querySelectorAll('#users tr');"
                    " for (var i = 0; i < rows.length; i++) {"
                    "  if (rows[i].cells[0].firstChild.textContent !== " +
                    Js(login) +
                    ") continue;"
                    "  var b = Array.prototype.filter.call(rows[i].querySelectorAll('button'), function (x) {"
                    "   return x.textContent === " +
                    Js(button) +
                    "; })[0];"
                    "  if (b) { b.click(); return true; } }"
                    " return false; })()")
            .toBool();
    }
    void Submit(const QString& form) {
        Eval("document.getElementById('infoBar').textContent = '';"
             "document.getElementById('errorBar').textContent = '';"
             "document.getElementById('" +
             form + "').requestSubmit();");
    }
    void Shoot(QWidget& w, const QString& name) { PageTest::Shoot(w, name); }
    QString Logs() {
        QString all;
        for (QDirIterator it(FDir->path() + "/logs", QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(f.readAll());
        }
        return all;
    }

    QWebEnginePage* FPage = nullptr;
};

TEST_F(UserManageEndToEnd, TheAdministratorManagesUsersAndSwitchesWithoutLeavingPasswordsInTheLogs) {
    const QString first = QStringLiteral("Kx7#first&<pw>"), second = QStringLiteral("Qm2@second"),
                  wrong = QStringLiteral("Wz9!wrong");
    TUserManageForm form;
    FPage = PageTest::Open(form);
    ASSERT_TRUE(FPage) << "page never loaded";
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Eval("!!window.pageReady").toBool(); }));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Text("meRole") == QStringLiteral("系统管理员"); }));
    EXPECT_TRUE(Text("users").contains(QStringLiteral("暂无其他本机用户")));

    // Add: a name with markup is shown as it was typed.
    const QString markup = QStringLiteral("<b>张三</b>");
    for (const QString& login : {QStringLiteral("zhang"), QStringLiteral("li")}) {
        Eval("document.getElementById('btnAdd').click()");
        Fill("fLoginId", login);
        Fill("fName", login == QLatin1String("zhang") ? markup : QStringLiteral("李四"));
        Fill("fPassword", first);
        Fill("fPassword2", first);
        Submit("editForm");
        EXPECT_TRUE(Outcome("infoBar").startsWith(QStringLiteral("已新增用户")))
            << Text("errorBar").toStdString();
    }
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Text("users").contains(QStringLiteral("李四")); }));
    EXPECT_TRUE(Text("users").contains(markup));
    EXPECT_FALSE(Eval("!!document.querySelector('#users b')").toBool());

    // A taken login name comes back from the client onto the error bar.
    Eval("document.getElementById('btnAdd').click()");
    Fill("fLoginId", "li");
    Fill("fName", QStringLiteral("重名"));
    Fill("fPassword", first);
    Fill("fPassword2", first);
    Submit("editForm");
    EXPECT_EQ(Outcome("errorBar"), QStringLiteral("登录名【li】已经存在，请重新输入"));
    Shoot(form, "userManage-edit.png");

    // Edit, remove, change the password.
    ASSERT_TRUE(ClickInRow("zhang", QStringLiteral("编辑")));
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return Eval("document.getElementById('fName').value").toString() == markup; }));
    Fill("fName", QStringLiteral("张三丰"));
    Submit("editForm");
    EXPECT_EQ(Outcome("infoBar"), QStringLiteral("已保存用户“张三丰”"));
    ASSERT_TRUE(ClickInRow("li", QStringLiteral("删除")));
    Submit("removeForm");
    EXPECT_EQ(Outcome("infoBar"), QStringLiteral("已删除用户“李四”"));
    EXPECT_FALSE(Text("users").contains(QStringLiteral("李四")));
    ASSERT_TRUE(ClickInRow("zhang", QStringLiteral("修改密码")));
    Fill("pwNew", second);
    Fill("pwNew2", second);
    Submit("passwordForm");
    EXPECT_EQ(Outcome("infoBar"), QStringLiteral("已修改用户“张三丰”的密码"));
    Shoot(form, "userManage-list.png");

    // Switch: a wrong password is refused, the new one logs the user in, and
    // the page then tells the plain user it is not theirs.
    ASSERT_TRUE(ClickInRow("zhang", QStringLiteral("切换为此用户")));
    Fill("swPassword", wrong);
    Submit("switchForm");
    EXPECT_EQ(Outcome("errorBar"), QStringLiteral("登录用户名或者密码错误"));
    EXPECT_EQ(TApp::GetContext().GetSession().GetCurrentUser().LoginId, QStringLiteral("admin"));
    Fill("swPassword", first);
    Submit("switchForm");
    EXPECT_EQ(Outcome("errorBar"), QStringLiteral("登录用户名或者密码错误"));
    Fill("swPassword", second);
    Submit("switchForm");
    EXPECT_EQ(Outcome("infoBar"), QStringLiteral("已切换为用户“张三丰”"));
    EXPECT_EQ(TApp::GetContext().GetSession().GetCurrentUser().LoginId, QStringLiteral("zhang"));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Text("meRole") == QStringLiteral("普通用户"); }));
    EXPECT_FALSE(Eval("document.getElementById('denied').classList.contains('hidden')").toBool());
    EXPECT_TRUE(Eval("document.getElementById('listCard').classList.contains('hidden')").toBool());
    Shoot(form, "userManage-switched.png");

    // The page is the administrator's: a plain login does not open it.
    TUserManageForm again;
    EXPECT_THROW(again.RunInitialize(), EAbort);
    EXPECT_EQ(TestSupport::TakeDialogs(),
              QStringList{QStringLiteral("error:只有系统管理员可以管理本机用户")});

    // No password, nor the hash of one, in any log, the trace log included.
    TDebugUtils::Trace(QStringLiteral("本机用户页面测试结束"));
    const QString logs = Logs();
    ASSERT_TRUE(logs.contains(QStringLiteral("本机用户页面测试结束"))) << "the trace log is on and read";
    for (const QString& secret : {first, second, wrong, TUtils::MD5String(first), TUtils::MD5String(second)})
        EXPECT_FALSE(logs.contains(secret)) << secret.toStdString();
}
