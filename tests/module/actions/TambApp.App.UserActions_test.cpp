// The "user" actions, called the way the bridge calls them, over the real
// user service and a fresh database.
#include "ServiceTestSupport.h"

#include "Tamb.NativeAction.h"
#include "Tamb.Utils.h"
#include "TambApp.Data.Entities.h"
#include "TambApp.Data.EntityPersister.h"
#include "TambApp.Frame.Registration.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Test shell that ignores taxpayer switches and counts user switches, so a test can see how many
// SwitchUser calls reached the shell.
class TCountingShell final : public IShell {
public:
    void SwitchTaxpayer(const QString&, const QString&) override {}
    void AfterUserSwitched() override { ++Switched; }
    // Starts at 0 for every test because each test builds a fresh fixture, and with it a fresh
    // shell.
    int Switched = 0;
};
} // namespace

class UserActionsTest : public ServiceTest {
protected:
    // The base SetUp runs first so the module is registered and the shell installed over the fresh
    // database, and both are in place before any Call.
    void SetUp() override {
        ServiceTest::SetUp();
        TambFrame::RegisterModule();
        // The shell is handed over by address, so it must be taken back in TearDown before the
        // fixture and its FShell are destroyed.
        TApp::SetShell(&FShell);
    }
    void TearDown() override {
        // Cleared before the base teardown, so nothing after this test can reach the member shell
        // that goes away with the fixture.
        TApp::SetShell(nullptr);
        ServiceTest::TearDown();
    }
    // Invokes a "user" action by name with positional arguments, the way the bridge does, and
    // reads the answer as a string: an empty answer is success, and a non-empty one is the refusal
    // text.
    QString Call(const char* action, const QVariantList& args = {}) {
        return TNativeActionRegistry::Invoke(QStringLiteral("user"), QString::fromLatin1(action), args)
            .toString();
    }
    // An answer that is not a JSON array parses to an empty array, so a broken reply shows up as a
    // size mismatch.
    QJsonArray Users() { return QJsonDocument::fromJson(Call("GetUsers").toUtf8()).array(); }
    // Creates a user through the page's action; its new id.
    QString Create(const QString& login, const QString& password) {
        // The empty id marks a new user, and the name is derived from the login: "li" becomes
        // "li的姓名", as the first test checks.
        const QJsonObject data{
            {"id", ""}, {"loginId", login}, {"name", login + "的姓名"}, {"password", password}};
        // The save must answer empty, and the id is then read back by login, so an empty result
        // means nothing was stored under that login.
        EXPECT_EQ(Call("SaveUserData", {QString::fromUtf8(QJsonDocument(data).toJson())}), QString());
        auto u = TEntityFetcher<TUser>::Create(TPersisterProxy::Default())->Eq("LoginId", login)->GetOne();
        return u ? u->Id : QString();
    }
    // Reads the stored password column directly, so it can be compared with TUtils::MD5String of
    // the plain text; the id must exist, because the fetched user is dereferenced.
    QString StoredHash(const QString& id) {
        return TEntityFetcher<TUser>::Create(TPersisterProxy::Default())->GetById(id)->Password;
    }
    TCountingShell FShell;
};

TEST_F(UserActionsTest, ListsTheActiveUsersButTheAdministratorAndNeverTheirPasswords) {
    // On a fresh database the list is empty, even though a session user is logged in.
    EXPECT_EQ(Call("GetUsers"), QStringLiteral("[]"));
    const QString a = Create("zhang", "pw1");
    const QString b = Create("li", "pw2");
    // Each new user gets an id of its own, not the empty one the page sends.
    ASSERT_EQ(a.size(), 32);
    // Both ids are 32 characters long and differ from each other.
    ASSERT_EQ(b.size(), 32);
    EXPECT_NE(a, b);

    // The rows come back in creation order, zhang first and li second.
    QJsonArray rows = Users();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toObject().value("loginId").toString(), "zhang");
    EXPECT_EQ(rows[1].toObject().value("name").toString(), QStringLiteral("li的姓名"));
    const QString detail = Call("GetUserDetail", {a});
    // Both the serialized list and the detail are searched for any "password" key, ignoring case,
    // and for the stored hash of pw1.
    for (const QString& json : {QString::fromUtf8(QJsonDocument(rows).toJson()), detail}) {
        EXPECT_FALSE(json.contains("password", Qt::CaseInsensitive)) << json.toStdString();
        EXPECT_FALSE(json.contains(TUtils::MD5String("pw1"))) << json.toStdString();
    }
    EXPECT_EQ(QJsonDocument::fromJson(detail.toUtf8()).object().value("loginId").toString(), "zhang");
    // An unknown id answers an empty object, not a refusal message.
    EXPECT_EQ(Call("GetUserDetail", {QStringLiteral("nobody")}), QStringLiteral("{}"));

    // The removed user disappears from the list; the last test shows that its record remains.
    Call("RemoveUser", {a});
    rows = Users();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].toObject().value("id").toString(), b);

    // The administrator flag is the login's, not stored with the user.
    TSessionUser me = TApp::GetContext().GetSession().GetCurrentUser();
    // Only this copy changes; the flag takes effect when the copy is written back through
    // SetCurrentUser.
    me.IsAdmin = true;
    TApp::GetContext().GetSession().SetCurrentUser(me);
    const QJsonObject current = QJsonDocument::fromJson(Call("GetCurrentUserDetail").toUtf8()).object();
    // The current user's id is "admin", the same login that the last test finds logged in before
    // any switch.
    EXPECT_EQ(current.value("id").toString(), "admin");
    EXPECT_TRUE(current.value("isAdmin").toBool());
}

TEST_F(UserActionsTest, SaveUserDataKeepsThePasswordOfAnEditAndAnswersRefusals) {
    const QString id = Create("zhang", "pw1");
    Create("li", "pw2");
    // The password is stored as the MD5 string of the plain text, so pw1 is stored as
    // MD5String("pw1").
    EXPECT_EQ(StoredHash(id), TUtils::MD5String("pw1"));

    // An edit changes the data but never the password, even when one is sent.
    const QJsonObject edit{
        {"id", id}, {"loginId", "zhang"}, {"name", QStringLiteral("张三")}, {"password", "x"}};
    EXPECT_EQ(Call("SaveUserData", {QString::fromUtf8(QJsonDocument(edit).toJson())}), QString());
    EXPECT_EQ(StoredHash(id), TUtils::MD5String("pw1"));
    EXPECT_EQ(QJsonDocument::fromJson(Call("GetUserDetail", {id}).toUtf8()).object().value("name").toString(),
              QStringLiteral("张三"));

    // Each case must be refused with exactly its message and leave the table as it was: three rows
    // after the two creates, and zhang stored only once.
    struct Case {
        QJsonObject data;
        QString message;
    } cases[] = {
        {{{"id", ""}, {"loginId", "li"}, {"password", "p"}},
         QStringLiteral("登录名【li】已经存在，请重新输入")},
        {{{"id", id}, {"loginId", "li"}}, QStringLiteral("登录名【li】已经存在，请重新输入")},
        {{{"id", ""}, {"loginId", "  "}, {"password", "p"}}, QStringLiteral("请输入登录名")},
        {{{"id", "nobody"}, {"loginId", "wang"}}, QStringLiteral("用户[nobody]不存在")},
    };
    // The cases are: a new user reusing li's login, an edit renaming zhang to li, a login of
    // blanks treated as missing, and an id that does not exist.
    for (const Case& c : cases) {
        const QString json = QString::fromUtf8(QJsonDocument(c.data).toJson());
        SCOPED_TRACE(json.toStdString());
        EXPECT_EQ(Call("SaveUserData", {json}), c.message);
        EXPECT_EQ(Count("SELECT COUNT(1) FROM xt_user"), 3);
        // This still finds zhang, so the refused edit did not rename the existing user.
        EXPECT_EQ(Count("SELECT COUNT(1) FROM xt_user WHERE login_id='zhang'"), 1);
    }
}

// A new user can log in with the password it was created with, and after a
// change only with the new one; a refused switch leaves the current user.
TEST_F(UserActionsTest, PasswordsChangeAndSwitchTheLoggedInUser) {
    const QString id = Create("zhang", "pw1");
    ISession& session = TApp::GetContext().GetSession();
    // The steps run in order and each depends on the one before; a refusal must leave the current
    // user as it was.
    struct Step {
        const char* action;
        const char* password;
        QString answer;
        const char* current; // the user logged in afterwards
    } steps[] = {
        {"SwitchUser", "wrong", QStringLiteral("登录用户名或者密码错误"), "admin"},
        {"ChangePassword", "pw2", QString(), "admin"},
        {"SwitchUser", "pw1", QStringLiteral("登录用户名或者密码错误"), "admin"},
        {"SwitchUser", "pw2", QString(), "zhang"},
    };
    // The trace is: the wrong password is refused and admin stays; the change to pw2 succeeds
    // without switching; the old pw1 is now refused; pw2 switches to zhang.
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.action) + " " + s.password);
        const QString password = QString::fromLatin1(s.password);
        // SwitchUser takes (id, password), while ChangePassword takes (id, an empty second
        // argument, new password).
        const QString answer = QLatin1String(s.action) == QLatin1String("SwitchUser")
                                   ? Call(s.action, {id, password})
                                   : Call(s.action, {id, QString(), password});
        EXPECT_EQ(answer, s.answer);
        EXPECT_EQ(session.GetCurrentUser().LoginId, QLatin1String(s.current));
    }
    // Only the one successful switch reached the shell.
    EXPECT_EQ(FShell.Switched, 1);
    // The switched-to user is not an administrator.
    EXPECT_FALSE(session.GetCurrentUser().IsAdmin);

    EXPECT_EQ(Call("ChangePassword", {QStringLiteral("nobody"), QString(), QStringLiteral("x")}),
              QStringLiteral("用户[nobody]不存在"));
    // A removed user keeps its record and can no longer log in.
    Call("RemoveUser", {id});
    // The refusal names the login zhang, which it can only do because the record is still there.
    EXPECT_EQ(Call("SwitchUser", {id, QStringLiteral("pw2")}),
              QStringLiteral("用户[zhang]已被停用，不能登录"));
    // The refused switch did not reach the shell.
    EXPECT_EQ(FShell.Switched, 1);
}
