// The client window as module frame and shell.
#include "Tamb.App.h"
#include "Tamb.Container.h"
#include "Tamb.Module.h"
#include "Tamb.Remote.h"
#include "Tamb.Data.Persister.h"
#include "Tamb.Settings.h"
#include "Tamb.Shell.LocalData.h"
#include "Tamb.Shell.LoginDialog.h"
#include "Tamb.Shell.PasswordDialog.h"
#include "Tamb.ShippedPassword.h"
#include "Tamb.Shell.MainWindow.h"
#include "Tamb.UI.CommonDialog.h"
#include "Tamb.UI.SkinForm.h"
#include "TambApp.Biz.Intf.UserService.h"
#include "TambApp.Frame.Registration.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <thread>

namespace {
// Counts Finalize calls from both test forms. SetUp sets it back to zero, so a test can count how
// many frame forms were torn down: dropping the one form ahead in history gives 1.
int gFinalized = 0;
}

// A plain frame form known only through its ModuleEntry class info. Its id is what LaunchInFrame
// and OpenModule take, and its title is what FrameTitle shows until the form sets a window title
// of its own.
class TShellTestFormA : public TTambSkinForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleShellTestA\",title:\"测试模块甲\"}")
public:
    // The constructor is Q_INVOKABLE so that an instance can be built from the meta-object alone,
    // which is all that SetUpTestSuite registers.
    Q_INVOKABLE explicit TShellTestFormA(QWidget* parent = nullptr) : TTambSkinForm(parent) {}

protected:
    // Teardown is seen only through this counter. Deletion itself is deferred and is checked
    // separately through QPointer after the DeferredDelete events are sent.
    void Finalize() override { ++gFinalized; }
};

// Same as form A but with its own id, so the frame can hold two distinct history entries. Its
// ModuleEntry has spaces after the colons and the comma, unlike A's, and both must register.
class TShellTestFormB : public TTambSkinForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id: \"ModuleShellTestB\", title: \"测试模块乙\"}")
public:
    Q_INVOKABLE explicit TShellTestFormB(QWidget* parent = nullptr) : TTambSkinForm(parent) {}

protected:
    // Counts into the same gFinalized as form A.
    void Finalize() override { ++gFinalized; }
};

// Its data cannot be read: every show fails, as with a locked database.
class TShellTestFailingForm : public TTambSkinForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleShellTestFailing\",title:\"测试模块丙\"}")
public:
    Q_INVOKABLE explicit TShellTestFailingForm(QWidget* parent = nullptr) : TTambSkinForm(parent) {}

protected:
    // Throws on every show, not only the first. The window must turn the exception's message into
    // an "error:" dialog, and the form must still take its place in history.
    void Showing() override { throw EDatabaseException(QStringLiteral("本地数据库被其他程序锁定")); }
};

class ShellMainWindow : public ::testing::Test {
protected:
    // Runs once for the whole suite, before any window exists. It registers the frame module's
    // services and the three test forms, so every test below can launch them by id.
    static void SetUpTestSuite() {
        // The module's services, among them the user service logins go through.
        TambFrame::RegisterModule();
        ModuleManager().Register(TShellTestFormA::staticMetaObject);
        ModuleManager().Register(TShellTestFormB::staticMetaObject);
        ModuleManager().Register(TShellTestFailingForm::staticMetaObject);
    }
    // The counter and the recorded dialogs are cleared per test, so that each test's gFinalized
    // and TakeDialogs see only its own events.
    void SetUp() override {
        gFinalized = 0;
        TestSupport::TakeDialogs();
    }
    // Forms kept for history stay open but hidden, so the form the frame shows is the visible one.
    // Returns null when nothing is visible, for example before any launch.
    static TTambSkinForm* CurrentForm() {
        const QList<TTambSkinForm*> open = ModuleLauncher().OpenForms();
        for (TTambSkinForm* f : open)
            if (f->isVisible())
                return f;
        return nullptr;
    }
};

namespace {
// The navigation as the user sees it: "group: title, title, ...", and every
// item's text, for checks that no module id shows.
QStringList NavLines(const TShellMainWindow& w, QStringList* texts = nullptr) {
    // One line per top-level group, in tree order. A group with no children still gives a line
    // such as "工具: " with an empty list after the colon.
    QStringList lines;
    // Only two levels are read: the groups and their direct children, the module titles.
    const QTreeWidget* nav = w.ModuleList();
    for (int g = 0; g < nav->topLevelItemCount(); ++g) {
        const QTreeWidgetItem* group = nav->topLevelItem(g);
        QStringList titles;
        for (int i = 0; i < group->childCount(); ++i)
            titles.append(group->child(i)->text(0));
        lines.append(group->text(0) + QStringLiteral(": ") + titles.join(QStringLiteral(", ")));
        // When texts is given, it receives each group's text followed by its titles, flat and in
        // the same order as the lines.
        if (texts) {
            texts->append(group->text(0));
            texts->append(titles);
        }
    }
    return lines;
}

// App state is reset first, so every login starts from an empty session. A failed ASSERT_TRUE here
// returns only from this helper, and the calling test keeps running.
void LogIn(const QString& login, const QString& password) {
    TApp::Reset();
    QString error;
    ASSERT_TRUE(TambShell::LogIn(login, password, error)) << error.toStdString();
}
} // namespace

// The administrator sees every area; a user added on this computer starts
// as a clerk without the system settings and the users page; a user whose
// roles were all taken sees none. Titles only, never a module id.
TEST_F(ShellMainWindow, TheNavigationShowsWhatTheUsersRolesPermitInGroups) {
    // Two local users share everything but Id and LoginId. The first keeps the roles CreateUser
    // gives a new user, and the copy's role list is then emptied.
    auto users = ServiceLocator::GetService<IUserService>();
    TUser clerk;
    clerk.Id = QStringLiteral("u-nav-clerk");
    clerk.LoginId = QStringLiteral("navclerk");
    clerk.Name = QStringLiteral("办税员甲");
    clerk.Password = QStringLiteral("Nav#2024");
    users->CreateUser(clerk);
    TUser bare = clerk;
    bare.Id = QStringLiteral("u-nav-bare");
    bare.LoginId = QStringLiteral("navbare");
    users->CreateUser(bare);
    // An empty role list must leave the navigation empty and bring up the notice that there is
    // nothing to use.
    users->SaveUesrRoleIds(bare.Id, {});

    // The groups common to the administrator and the clerk, in display order. The two differ only
    // in the 系统 group, appended last with three titles or with one.
    const QStringList everyone = {
        QStringLiteral("首页: 电子税局首页"),
        QStringLiteral("税企互动: 税企互动首页, 在线客服首页"),
        QStringLiteral("办税: 在线办税首页, 集成国税网上办税服务厅模块, 集成国税网上办税服务厅办税模块, "
                       "集成国税网上办税服务厅模块2"),
        QStringLiteral("查询: 涉税查询首页, 生产经营所得个人所得税纳税申报查询"),
        QStringLiteral("工具: 办税工具"),
        QStringLiteral("培训与帮助: 在线培训视频, 常见问题"),
    };
    struct Case {
        const char* login;
        const char* password;
        QStringList lines;
    } cases[] = {
        {"admin", "123456",
         everyone + QStringList{QStringLiteral("系统: 纳税人管理, 本机用户管理, 系统设置首页")}},
        {"navclerk", "Nav#2024", everyone + QStringList{QStringLiteral("系统: 纳税人管理")}},
        {"navbare", "Nav#2024", {}},
    };
    // Each case logs in first and then builds a new window, so the navigation is read for that
    // user.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login);
        LogIn(QString::fromUtf8(c.login), QString::fromUtf8(c.password));
        TShellMainWindow w;
        QStringList texts;
        EXPECT_EQ(NavLines(w, &texts), c.lines);
        // Every module id used here starts with "Module", so a text containing it means an id
        // leaked into the navigation in place of a title.
        for (const QString& text : std::as_const(texts))
            EXPECT_FALSE(text.contains(QStringLiteral("Module"))) << text.toStdString();
        // Nothing to offer is said, not left blank.
        bool told = false;
        // The notice must appear exactly when the expected navigation is empty. The
        // administrator's and the clerk's windows must not show it.
        for (const QLabel* label : w.findChildren<QLabel*>())
            told = told || label->text().contains(QStringLiteral("没有可以使用的功能模块"));
        EXPECT_EQ(told, c.lines.isEmpty());
    }

    // Another user logging in through the window's menu gets their own navigation.
    LogIn(QStringLiteral("admin"), QStringLiteral("123456"));
    TShellMainWindow w;
    // The seam's lambda runs in place of each modal dialog, and its return value becomes the
    // dialog result. Only the login dialog is answered; it is filled with the clerk's login,
    // TryLogIn is run, and the result that TryLogIn left is passed on.
    TModalSeam::Set([](QDialog& dialog) {
        auto* login = qobject_cast<TShellLoginDialog*>(&dialog);
        if (!login)
            return int(QDialog::Rejected);
        login->SetUser(QStringLiteral("navclerk"));
        login->SetPassword(QStringLiteral("Nav#2024"));
        login->TryLogIn();
        return login->result();
    });
    // The switch reuses the same window. Afterwards the session user, the rebuilt navigation (last
    // group 系统 with one title) and the status text must all follow the clerk.
    w.SwitchUser();
    // Cleared right away so the seam does not answer dialogs raised by later steps.
    TModalSeam::Clear();
    EXPECT_EQ(TApp::GetContext().GetSession().GetCurrentUser().LoginId, QStringLiteral("navclerk"));
    EXPECT_EQ(NavLines(w).last(), QStringLiteral("系统: 纳税人管理"));
    EXPECT_TRUE(w.StatusText().contains(QStringLiteral("办税员甲"))) << w.StatusText().toStdString();
    TApp::Reset();
}

// The e-tax home is the first page: 返回 leads to it, a module of the
// navigation opens in the frame, and after a switch of taxpayer the frame
// starts again on a new home.
TEST_F(ShellMainWindow, TheHomeIsTheFirstPageAndOpensAgainAfterASwitch) {
    LogIn(QStringLiteral("admin"), QStringLiteral("123456"));
    TShellMainWindow w;
    w.show();
    // ShowHome reports success. The home is the first entry, so there is nothing to go back to.
    ASSERT_TRUE(w.ShowHome());
    EXPECT_EQ(w.CurrentModuleId(), QStringLiteral("ModuleOvraHome"));
    EXPECT_EQ(w.FrameTitle(), QStringLiteral("电子税局首页"));
    EXPECT_FALSE(w.CanGoBack());
    // A QPointer, so the test can tell later whether this very form was deleted.
    QPointer<TTambSkinForm> home = CurrentForm();
    ASSERT_TRUE(home);

    // This module is not in the navigation, so the tree must end up with no current item rather
    // than keep the home selected.
    EXPECT_TRUE(w.OpenModule(QStringLiteral("ModuleShellTestA")));
    EXPECT_EQ(w.CurrentModuleId(), QStringLiteral("ModuleShellTestA"));
    EXPECT_EQ(w.ModuleList()->currentItem(), nullptr); // not in the navigation: nothing selected
    // One step back must bring up the same home instance, not a new one, and reselect its tree
    // item.
    ModuleLauncher().ShowHistory(-1);
    EXPECT_EQ(w.CurrentModuleId(), QStringLiteral("ModuleOvraHome"));
    EXPECT_EQ(w.ModuleList()->currentItem()->text(0), QStringLiteral("电子税局首页"));
    EXPECT_EQ(CurrentForm(), home.data());

    // The session asks for no password here, so no prompt appears. The old forms are deleted
    // deferred, and sending DeferredDelete events is what lets the QPointer become null.
    w.SwitchTaxpayer(QStringLiteral("10112101000012345678"), QString());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(home.isNull());
    // A new home is shown, yet HistoryCount is 0. The home is the frame's start page and is not
    // counted as history.
    EXPECT_EQ(w.HistoryCount(), 0);
    EXPECT_EQ(w.CurrentModuleId(), QStringLiteral("ModuleOvraHome"));
    ASSERT_TRUE(CurrentForm());
    EXPECT_TRUE(TestSupport::TakeDialogs().isEmpty());
    TApp::Reset();
}

// Every dialog of the window answers the keyboard: Esc cancels, Enter is
// OK (which checks what was typed), Tab moves on to the next box.
TEST_F(ShellMainWindow, ItsDialogsAnswerTabEnterAndEsc) {
    LogIn(QStringLiteral("admin"), QStringLiteral("123456"));
    TShellMainWindow w;
    w.show();
    ISession& session = TApp::GetContext().GetSession();
    // The close prompt is turned on so that the close case below shows CloseOptionDialog. It is
    // turned off again at the end.
    TClientSettings settings;
    settings.SetShowCloseOptionUI(true);
    struct Case {
        const char* name;
        std::function<void()> open;
        Qt::Key key;
        int result;
        // An empty string means the focus is not checked for that case.
        const char* then; // the name of the widget with the focus afterwards, or of a shown error
    } cases[] = {
        {"AboutDialog", [&] { w.ShowAbout(); }, Qt::Key_Escape, QDialog::Rejected, ""},
        {"AboutDialog", [&] { w.ShowAbout(); }, Qt::Key_Return, QDialog::Accepted, ""},
        {"ChangePasswordDialog", [&] { w.ChangePassword(); }, Qt::Key_Escape, QDialog::Rejected, ""},
        {"ChangePasswordDialog", [&] { w.ChangePassword(); }, Qt::Key_Return, QDialog::Rejected,
         "newPassword"},
        {"ChangePasswordDialog", [&] { w.ChangePassword(); }, Qt::Key_Tab, QDialog::Rejected, "newPassword"},
        {"TShellLoginDialog", [&] { w.SwitchUser(); }, Qt::Key_Escape, QDialog::Rejected, ""},
        {"TShellLoginDialog", [&] { w.SwitchUser(); }, Qt::Key_Enter, QDialog::Rejected, ""},
        {"CloseOptionDialog", [&] { w.close(); }, Qt::Key_Escape, QDialog::Rejected, ""},
        {"TaxpayerPasswordDialog",
         [&] {
             // A value of "Y" makes the menu switch prompt for the bureau password. Esc cancels
             // that prompt, so the switch returns false. The value is cleared right after, so
             // later cases and tests see no requirement.
             session.SetValue(QString::fromLatin1(TSessionManager::RequirePasswordKey), QStringLiteral("Y"));
             EXPECT_FALSE(w.SwitchTaxpayerFromMenu(QStringLiteral("10112101000012345678")));
             session.SetValue(QString::fromLatin1(TSessionManager::RequirePasswordKey), QVariant());
         },
         Qt::Key_Escape, QDialog::Rejected, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " key " + std::to_string(c.key));
        QString seen, focus;
        int result = -1;
        // The seam records the dialog's object name, or its class name when it has none. It then
        // shows and activates the dialog for real, so the key goes to a focused widget the way a
        // user's keypress would.
        TModalSeam::Set([&](QDialog& dialog) {
            seen = dialog.objectName().isEmpty() ? QString::fromLatin1(dialog.metaObject()->className())
                                                 : dialog.objectName();
            dialog.show();
            QApplication::setActiveWindow(&dialog);
            // If nothing has focus yet, the first widget after the dialog in the focus chain gets
            // it. Tab and Enter then act on a box, not on the bare dialog.
            if (QWidget* first = dialog.nextInFocusChain(); first && !dialog.focusWidget())
                first->setFocus();
            QTest::keyClick(dialog.focusWidget() ? dialog.focusWidget() : &dialog, c.key);
            focus = dialog.focusWidget() ? dialog.focusWidget()->objectName() : QString();
            // A key that closes the dialog hides it. If it is still visible, the key did not close
            // it, and -1 stands for that.
            result = dialog.isVisible() ? -1 : dialog.result();
            // Hidden before returning, so the dialog does not stay on screen after the seam has
            // answered it.
            dialog.hide();
            return dialog.result();
        });
        c.open();
        TModalSeam::Clear();
        EXPECT_EQ(seen, QString::fromUtf8(c.name));
        if (*c.then)
            EXPECT_EQ(focus, QString::fromUtf8(c.then));
        // Esc, and a key expected to accept, must close the dialog with that result. Enter into
        // empty boxes and Tab must leave it open; for the password dialog the focus then sits on
        // newPassword.
        if (c.key == Qt::Key_Escape || c.result == QDialog::Accepted)
            EXPECT_EQ(result, c.result); // closed by the key
        else
            EXPECT_EQ(result, -1); // still open: what was typed is checked first
    }
    // The close case's Esc rejected the prompt, and a rejected prompt must not close the window.
    EXPECT_TRUE(w.isVisible()); // the cancelled close prompt left it open
    settings.SetShowCloseOptionUI(false);
    TestSupport::TakeDialogs();
    TApp::Reset();
}

// Closing follows the close option; with the prompt on, the user's choice
// wins and cancelling keeps the window.
TEST_F(ShellMainWindow, ClosingFollowsTheCloseOption) {
    // Without the prompt, the option alone decides: EXIT closes and HIDE goes to the tray. With
    // the prompt, the picked radio button wins over the option, and cancelling keeps the window
    // shown with no tray icon.
    TClientSettings settings;
    struct Case {
        const char* option;
        bool prompt;
        const char* pick; // the prompt's radio button; nullptr: cancelled
        bool hidden;      // the window went away
        bool tray;        // to the tray
    } cases[] = {
        {"EXIT", false, nullptr, true, false}, {"HIDE", false, nullptr, true, true},
        {"EXIT", true, "askHide", true, true}, {"HIDE", true, "askExit", true, false},
        {"HIDE", true, nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + (c.prompt ? " prompt " : " ") + (c.pick ? c.pick : "-"));
        settings.SetCloseOption(QString::fromLatin1(c.option));
        settings.SetShowCloseOptionUI(c.prompt);
        TShellMainWindow w;
        w.show();
        int prompts = 0;
        // The seam counts prompts and checks the radio button named by pick. A missing button or a
        // null pick is answered as Rejected, the same as the user cancelling.
        TModalSeam::Set([&](QDialog& dialog) {
            ++prompts;
            auto* pick = c.pick ? dialog.findChild<QRadioButton*>(QString::fromLatin1(c.pick)) : nullptr;
            if (!pick)
                return int(QDialog::Rejected);
            pick->setChecked(true);
            return int(QDialog::Accepted);
        });
        w.close();
        TModalSeam::Clear();
        EXPECT_EQ(prompts, c.prompt ? 1 : 0);
        EXPECT_EQ(!w.isVisible(), c.hidden);
        // TrayIcon is tested before use because it may be null. A null icon counts as not in the
        // tray.
        EXPECT_EQ(w.TrayIcon() && w.TrayIcon()->isVisible(), c.tray);
    }
    settings.SetCloseOption(QStringLiteral("EXIT"));
    settings.SetShowCloseOptionUI(false);
    // Puts the application flag back to Qt's default of true.
    QApplication::setQuitOnLastWindowClosed(true);
}

TEST_F(ShellMainWindow, FrameGoesBackAndForwardThroughItsHistory) {
    TShellMainWindow w;
    w.show();
    // Two launches give two history entries, B after A, with B shown.
    ModuleLauncher().LaunchInFrame(QStringLiteral("ModuleShellTestA"), QVariant(), QString());
    ModuleLauncher().LaunchInFrame(QStringLiteral("ModuleShellTestB"), QVariant(), QString());
    QPointer<TTambSkinForm> b = CurrentForm();
    EXPECT_EQ(w.CurrentModuleId(), QStringLiteral("ModuleShellTestB"));
    EXPECT_EQ(w.HistoryCount(), 2);

    struct Step {
        int step;
        const char* expected; // "" = the start page
    } steps[] = {
        {-1, "ModuleShellTestA"}, {-1, ""}, {-1, ""}, {+1, "ModuleShellTestA"}, {+5, "ModuleShellTestA"}};
    for (const Step& s : steps) {
        ModuleLauncher().ShowHistory(s.step);
        EXPECT_EQ(w.CurrentModuleId(), QLatin1String(s.expected)) << "after step " << s.step;
    }

    // Opening a module from A drops B, which lay ahead.
    ModuleLauncher().LaunchInFrame(QStringLiteral("ModuleShellTestA"), QVariant(), QString());
    EXPECT_EQ(w.HistoryCount(), 2);
    EXPECT_EQ(gFinalized, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(b.isNull());
    // One step back now reaches the earlier A entry, because the new A took B's place.
    ModuleLauncher().ShowHistory(-1);
    EXPECT_EQ(w.CurrentModuleId(), QStringLiteral("ModuleShellTestA"));
}

TEST_F(ShellMainWindow, TheFrameTitleFollowsTheTitleTheFormGivesItself) {
    TShellMainWindow w;
    w.show();
    ModuleLauncher().LaunchInFrame(QStringLiteral("ModuleShellTestA"), QVariant(), QString());
    EXPECT_EQ(w.FrameTitle(), QStringLiteral("测试模块甲"));
    // The frame takes the title the form sets on itself. After going away and coming back it still
    // reads the form's current title, not the registered one.
    CurrentForm()->setWindowTitle(QStringLiteral("风险提醒"));
    EXPECT_EQ(w.FrameTitle(), QStringLiteral("风险提醒"));
    ModuleLauncher().ShowHistory(-1);
    ModuleLauncher().ShowHistory(+1);
    EXPECT_EQ(w.FrameTitle(), QStringLiteral("风险提醒"));
}

TEST_F(ShellMainWindow, AFormThatClosesItselfLeavesTheFrame) {
    TShellMainWindow w;
    w.show();
    ModuleLauncher().LaunchInFrame(QStringLiteral("ModuleShellTestA"), QVariant(), QString());
    ModuleLauncher().LaunchInFrame(QStringLiteral("ModuleShellTestB"), QVariant(), QString());
    QPointer<TTambSkinForm> b = CurrentForm();
    ASSERT_TRUE(b);
    // Accepting closes B from inside. The frame must fall back to A, drop B from history (2
    // becomes 1) and finalize B exactly once.
    b->accept();
    EXPECT_EQ(w.CurrentModuleId(), QStringLiteral("ModuleShellTestA"));
    EXPECT_EQ(w.HistoryCount(), 1);
    EXPECT_EQ(gFinalized, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(b.isNull());
}

TEST_F(ShellMainWindow, ALaunchFailureIsShownToTheUser) {
    TShellMainWindow w;
    // An unregistered id fails, is shown as one error dialog naming the id, and adds nothing to
    // history.
    EXPECT_FALSE(w.OpenInFrame(QStringLiteral("ModuleNoSuchThing")));
    EXPECT_EQ(TestSupport::TakeDialogs(), QStringList{QStringLiteral("error:模块[ModuleNoSuchThing]未注册")});
    EXPECT_EQ(w.HistoryCount(), 0);
}

TEST_F(ShellMainWindow, AFormThatFailsToShowIsReportedEachTimeTheFrameShowsIt) {
    TShellMainWindow w;
    w.show();
    const QString failed = QStringLiteral("error:本地数据库被其他程序锁定");
    // OpenInFrame still returns true and keeps the form in history. The exception from Showing is
    // reported as an error dialog instead of failing the open.
    EXPECT_TRUE(w.OpenInFrame(QStringLiteral("ModuleShellTestFailing")));
    EXPECT_EQ(TestSupport::TakeDialogs(), QStringList{failed});
    ModuleLauncher().LaunchInFrame(QStringLiteral("ModuleShellTestA"), QVariant(), QString());
    // Going back shows the failing form again.
    ModuleLauncher().ShowHistory(-1);
    EXPECT_EQ(w.CurrentModuleId(), QStringLiteral("ModuleShellTestFailing"));
    EXPECT_EQ(TestSupport::TakeDialogs(), QStringList{failed});
    ModuleLauncher().ShowHistory(-1);
    EXPECT_EQ(w.CurrentModuleId(), QString());
    EXPECT_TRUE(TestSupport::TakeDialogs().isEmpty());
}

TEST_F(ShellMainWindow, ShowsPlatformTextAsText) {
    TShellMainWindow w;
    TSessionTaxpayer t;
    t.Id = QStringLiteral("t1");
    t.djxh = QStringLiteral("10113301000012345678");
    t.nsrsbh = QStringLiteral("91330100MA2XXXXX1X");
    // The name holds HTML markup. The status text must contain it verbatim, and every QLabel must
    // use Qt::PlainText so the markup is shown as characters and never rendered.
    t.nsrmc = QStringLiteral("<img src=\"file:///etc/passwd\"><a href=\"http://127.0.0.1/\">示例公司</a>");
    TApp::GetContext().GetSession().SetCurrentTaxpayer(t);
    EXPECT_TRUE(w.StatusText().contains(t.nsrmc)) << w.StatusText().toStdString();
    for (const QLabel* label : w.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    TApp::Reset();
}

// The session is changed from a plain std::thread, not the GUI thread. The window's update arrives
// later, so the taxpayer check waits for it instead of reading the text at once.
TEST_F(ShellMainWindow, StatusBarFollowsTheSessionFromAnyThread) {
    TShellMainWindow w;
    ISession& session = TApp::GetContext().GetSession();
    TSessionUser user;
    user.Id = QStringLiteral("u1");
    user.LoginId = QStringLiteral("zhangsan");
    user.Name = QStringLiteral("张三");
    session.SetCurrentUser(user);
    // The user part of the status text is set from the GUI thread and must show up right away.
    EXPECT_TRUE(w.StatusText().contains(QStringLiteral("当前用户：张三"))) << w.StatusText().toStdString();

    // Tasks change the session on executor threads.
    std::thread([&] {
        TSessionTaxpayer t;
        t.Id = QStringLiteral("t1");
        t.djxh = QStringLiteral("10113301000012345678");
        t.nsrsbh = QStringLiteral("91330100MA2XXXXX1X");
        t.nsrmc = QStringLiteral("杭州示例贸易有限公司");
        session.SetCurrentTaxpayer(t);
    }).join();
    // The expected text joins the taxpayer name with nsrsbh in full-width parentheses.
    EXPECT_TRUE(TestSupport::WaitUntil([&] {
        return w.StatusText().contains(
            QStringLiteral("当前纳税人：杭州示例贸易有限公司（91330100MA2XXXXX1X）"));
    })) << w.StatusText().toStdString();
    TApp::Reset();
}

// Constructing the window makes it the shell, and destroying it must unregister it. The check
// after the block only requires that the shell is no longer a TShellMainWindow.
TEST_F(ShellMainWindow, IsTheShellAndFrameOnlyWhileItExists) {
    {
        TShellMainWindow w;
        EXPECT_EQ(&TApp::GetContext().GetShell(), static_cast<IShell*>(&w));
    }
    EXPECT_EQ(dynamic_cast<TShellMainWindow*>(&TApp::GetContext().GetShell()), nullptr);
    // Without the window a frame launch opens a window of its own.
    ModuleLauncher().LaunchInFrame(QStringLiteral("ModuleShellTestA"), QVariant(), QString());
    TTambSkinForm* form = CurrentForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isWindow());
    form->close();
}

TEST_F(ShellMainWindow, SwitchTaxpayerMakesItCurrentAndRemembersIt) {
    TShellMainWindow w;
    IShell& shell = TApp::GetContext().GetShell();
    const QString seeded = QStringLiteral("10112101000012345678");
    // The id belongs to a taxpayer present in the data. The switch sets it as current, remembers
    // it as the last taxpayer, and shows its name in the status text.
    shell.SwitchTaxpayer(seeded, QString());
    EXPECT_EQ(TApp::GetContext().GetSession().GetCurrentTaxpayer().djxh, seeded);
    EXPECT_EQ(TSessionManager::LastTaxpayerId(), seeded);
    EXPECT_TRUE(w.StatusText().contains(QStringLiteral("沈阳北辰精密机械有限公司")))
        << w.StatusText().toStdString();

    // An unknown id changes nothing.
    EXPECT_THROW(shell.SwitchTaxpayer(QStringLiteral("no-such-id"), QString()), ETambException);
    EXPECT_EQ(TApp::GetContext().GetSession().GetCurrentTaxpayer().djxh, seeded);
    EXPECT_EQ(TSessionManager::LastTaxpayerId(), seeded);
    TApp::Reset();
}

namespace {
// The platform's account check: "right" opens the seeded taxpayer's bureau
// account, "other" an account of another taxpayer, anything else nothing.
class TFakeAccounts final : public ITaxpayerRemoteService {
public:
    QString FetchTaxpayer(const QString&, const QString&, const QString&) override { return {}; }
    // Each call is recorded as "no/login". The reply depends only on the password: "right" and
    // "other" return JSON naming a taxpayer, and anything else returns a JSON error with an
    // errorCode.
    QString VerifyAccount(const QString& no, const QString& login, const QString& password) override {
        Calls << no + QLatin1Char('/') + login;
        if (password == QLatin1String("right"))
            return QStringLiteral("{\"taxpayerId\":\"10112101000012345678\"}");
        if (password == QLatin1String("other"))
            return QStringLiteral("{\"taxpayerId\":\"10114403000100012345\"}");
        return QStringLiteral("{\"error\":\"网报用户名或密码错误\",\"errorCode\":2}");
    }
    QString FetchTaxpayerById(const QString&) override { return {}; }
    QString Login(const QString&, const QString&, const QString&, const QString&, const QString&) override {
        return {};
    }
    QString GetErrorMessage() override { return {}; }
    QString GetErrorCode() override { return {}; }
    QString GetErrorReason() override { return {}; }
    QString GetErrorType() override { return {}; }
    bool IsSuccess() override { return true; }
    bool IsBusinessError() override { return false; }
    bool IsCustomError() override { return false; }
    bool IsRuntimeError() override { return false; }
    QJsonValue GetData() override { return {}; }
    // Cleared before each case, then checked after it, so it holds only that case's account
    // checks.
    QStringList Calls;
};
} // namespace

// With the session asking for it, a switch needs the taxpayer's bureau
// password: given by the page, or typed into the window's own prompt.
TEST_F(ShellMainWindow, SwitchTaxpayerChecksTheBureauPasswordWhenTheSessionAsks) {
    const QString seeded = QStringLiteral("10112101000012345678");
    auto accounts = std::make_shared<TFakeAccounts>();
    // The switch's account check goes to this fake, so each case controls whether the password is
    // accepted and for which taxpayer.
    ServiceLocator::Override<ITaxpayerRemoteService>(accounts);
    struct Case {
        const char* require;  // the session value
        const char* password; // what the page passes
        const char* typed;    // typed into the window's prompt; nullptr: cancelled
        const char* dialog;   // the error shown; nullptr: switched
    } cases[] = {
        {"Y", "right", nullptr, nullptr},
        {"Y", "wrong", nullptr, "error:切换纳税人失败，注册用户名或密码错误"},
        {"Y", "other", nullptr, "error:切换纳税人失败，网上办税账户不属于该纳税人"},
        {"Y", "", "right", nullptr},
        {"Y", "", "wrong", "error:切换纳税人失败，注册用户名或密码错误"},
        {"Y", "", nullptr, ""},
        {"y", "", nullptr, nullptr}, // only "Y" asks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.require) + "/" + c.password);
        // Each case starts with a new window holding one frame form and a known previous taxpayer
        // "t0". Success must then drop that form, and failure must keep it.
        TShellMainWindow w;
        w.show();
        ModuleLauncher().LaunchInFrame(QStringLiteral("ModuleShellTestA"), QVariant(), QString());
        ISession& session = TApp::GetContext().GetSession();
        session.SetValue(QString::fromLatin1(TSessionManager::RequirePasswordKey),
                         QString::fromLatin1(c.require));
        TSessionTaxpayer before;
        before.Id = before.djxh = QStringLiteral("t0");
        session.SetCurrentTaxpayer(before);
        TSessionManager::RememberTaxpayer(QStringLiteral("t0"));
        int prompts = 0;
        TModalSeam::Set([&](QDialog& dialog) {
            ++prompts;
            auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("taxpayerPassword"));
            if (!edit || !c.typed)
                return int(QDialog::Rejected);
            edit->setText(QString::fromUtf8(c.typed));
            return int(QDialog::Accepted);
        });
        accounts->Calls.clear();
        // A refused switch ends in EAbort. Any other exception escapes and fails the test.
        const bool switched = [&] {
            try {
                w.SwitchTaxpayer(seeded, QString::fromUtf8(c.password));
                return true;
            } catch (const EAbort&) {
                return false;
            }
        }();
        TModalSeam::Clear();
        // The window's own prompt appears only when the page gave no password and the session
        // value is exactly "Y".
        EXPECT_EQ(prompts, QByteArray(c.password).isEmpty() && QByteArray(c.require) == "Y" ? 1 : 0);
        if (!c.dialog) {
            EXPECT_TRUE(switched);
            EXPECT_EQ(session.GetCurrentTaxpayer().djxh, seeded);
            EXPECT_EQ(TSessionManager::LastTaxpayerId(), seeded);
            // The forms of the previous taxpayer are gone.
            EXPECT_EQ(w.HistoryCount(), 0);
            EXPECT_TRUE(TestSupport::TakeDialogs().isEmpty());
        } else {
            EXPECT_FALSE(switched);
            EXPECT_EQ(session.GetCurrentTaxpayer().djxh, QStringLiteral("t0"));
            EXPECT_EQ(TSessionManager::LastTaxpayerId(), QStringLiteral("t0"));
            EXPECT_EQ(w.HistoryCount(), 1);
            const QStringList shown = TestSupport::TakeDialogs();
            // Cancelling the prompt refuses the switch without showing an error. An empty dialog
            // string in the case expects no dialog.
            EXPECT_EQ(shown, *c.dialog ? QStringList{QString::fromUtf8(c.dialog)} : QStringList{});
        }
        // The account asked about is the taxpayer's bureau login.
        for (const QString& call : std::as_const(accounts->Calls))
            EXPECT_EQ(call, QStringLiteral("91210100MA0XK7QW3R/beichen"));
    }
    // Leaves the seeded taxpayer remembered and the password requirement cleared for later tests.
    TSessionManager::RememberTaxpayer(seeded);
    TApp::GetContext().GetSession().SetValue(QString::fromLatin1(TSessionManager::RequirePasswordKey),
                                             QVariant());
    TApp::Reset();
}

TEST(ShellLoginDialog, LogsInByLoginNameAndStaysOpenOnFailure) {
    // No fixture here, so the module's services are registered directly.
    TambFrame::RegisterModule();
    // A user added on this computer logs in like the administrator.
    TUser added;
    added.Id = QStringLiteral("u-zhang");
    added.LoginId = QStringLiteral("zhang");
    added.Name = QStringLiteral("张三");
    added.Password = QStringLiteral("Zs#2024");
    ServiceLocator::GetService<IUserService>()->CreateUser(added);
    struct Case {
        const char* user;
        const char* password;
        const char* error; // nullptr: logged in
    } cases[] = {
        {"admin", "wrong", "登录用户名或者密码错误"},
        {"nobody", "123456", "登录用户名或者密码错误"},
        {"zhang", "123456", "登录用户名或者密码错误"},
        {"  ", "123456", "请输入用户名"},
        {" admin ", "123456", nullptr},
        {"zhang", "Zs#2024", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        TApp::Reset();
        TShellLoginDialog dialog;
        dialog.SetUser(QString::fromUtf8(c.user));
        dialog.SetPassword(QString::fromUtf8(c.password));
        // open() shows the dialog without blocking, so a failed TryLogIn can be seen to leave it
        // visible.
        dialog.open();
        const bool ok = dialog.TryLogIn();
        const TSessionUser user = TApp::GetContext().GetSession().GetCurrentUser();
        if (c.error) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(dialog.ErrorText(), QString::fromUtf8(c.error));
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_TRUE(user.IsEmpty());
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(user.LoginId, QString::fromUtf8(c.user).trimmed());
            // Only the administrator's login has an administrator role.
            EXPECT_EQ(user.IsAdmin, user.LoginId == QLatin1String("admin"));
        }
    }
    TApp::Reset();
}

TEST(ShellLoginDialog, TheFirstLoginOfAnInstallationReplacesTheShippedPassword) {
    TambFrame::RegisterModule();
    const QString shipped = QString::fromLatin1(TShippedPassword::Text);
    TPersister& db = TDatabase::Default()->Persister();
    // Keeps the administrator's stored password value, so the final UPDATE can undo the change of
    // password that this test makes.
    const QString shippedHash =
        db.Query(QStringLiteral("SELECT password FROM xt_user WHERE id='admin'"))->Fields(0).AsString();
    {
        // Before TInstalledRoot is in effect, no first-run label is built.
        TApp::Reset();
        TShellLoginDialog demo;
        EXPECT_EQ(demo.findChild<QLabel*>(QStringLiteral("lblFirstRun")), nullptr);
    }
    // From here the run counts as a first start of an installation. The login dialog then shows
    // lblFirstRun and demands a new password for the shipped one.
    TestSupport::TInstalledRoot installed;
    TApp::Reset();
    TShellLoginDialog dialog;
    // The first start names the administrator and says what is to come.
    ASSERT_NE(dialog.findChild<QLabel*>(QStringLiteral("lblFirstRun")), nullptr);
    dialog.open();

    // A new password turned down or not given leaves nobody logged in and
    // the shipped password as the only way in.
    struct Case {
        const char* next; // nullptr: the user closes the dialog
        const char* confirmation;
        const char* error;
    } refused[] = {
        {nullptr, nullptr, "首次登录必须修改初始密码"},
        {"Nsr#2026", "Nsr#2025", "首次登录必须修改初始密码：两次输入的新密码不一致"},
        {"abc", "abc", "首次登录必须修改初始密码：新密码至少需要6位"},
        {"123456", "123456", "首次登录必须修改初始密码：新密码不能与初始密码相同"},
    };
    // Builds the password changer that TryLogIn calls. A null next stands for the user closing the
    // change dialog, and returns false. Otherwise it fills both boxes and returns TryChange's
    // result.
    const auto changeTo = [](const char* next, const char* confirmation) {
        return [=](TShellPasswordDialog& d) {
            if (!next)
                return false;
            d.SetNewPassword(QString::fromUtf8(next), QString::fromUtf8(confirmation));
            return d.TryChange();
        };
    };
    // Every refusal leaves TryLogIn false, an error starting with 首次登录必须修改初始密码, the dialog open,
    // no user in the session, and the shipped password still marked as one that must change.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.error);
        dialog.SetPassword(shipped);
        dialog.SetPasswordChanger(changeTo(c.next, c.confirmation));
        EXPECT_FALSE(dialog.TryLogIn());
        EXPECT_EQ(dialog.ErrorText(), QString::fromUtf8(c.error));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(TApp::GetContext().GetSession().GetCurrentUser().IsEmpty());
        EXPECT_TRUE(TShippedPassword::MustChange(QStringLiteral("admin"), shipped));
    }

    dialog.SetPassword(shipped);
    // Matching passwords that pass the checks complete the change, and the administrator is logged
    // in.
    dialog.SetPasswordChanger(changeTo("Nsr#2026", "Nsr#2026"));
    ASSERT_TRUE(dialog.TryLogIn()) << dialog.ErrorText().toStdString();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(TApp::GetContext().GetSession().GetCurrentUser().LoginId, QStringLiteral("admin"));

    // From then on the shipped password is just a wrong one.
    TApp::Reset();
    TShellLoginDialog later;
    EXPECT_EQ(later.findChild<QLabel*>(QStringLiteral("lblFirstRun")), nullptr);
    later.SetUser(QStringLiteral("admin"));
    later.SetPassword(shipped);
    // Once the password has changed, the changer must not run again: the shipped password is
    // refused as an ordinary wrong password.
    later.SetPasswordChanger([](TShellPasswordDialog&) {
        ADD_FAILURE() << "asked for a new password again";
        return false;
    });
    EXPECT_FALSE(later.TryLogIn());
    EXPECT_EQ(later.ErrorText(), QStringLiteral("登录用户名或者密码错误"));

    // Restores the stored password value saved at the start, undoing this test's change for the
    // tests that follow.
    db.ExecuteNoneQuery(QStringLiteral("UPDATE xt_user SET password=:1 WHERE id='admin'"), QVariantList{shippedHash});
    TApp::Reset();
}

#include "Tamb.Shell.MainWindow_test.moc"
