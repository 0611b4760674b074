/*
 * Tests TUserService against what actually reaches the database. NewUser builds an unsaved user
 * from plain values, the service call under test writes it, and Stored reads the row back by id,
 * so each check sees the persisted state. The tests cover password hashing on create and update,
 * refusal of a login name another user already holds, login with the administrator flag taken from
 * roles, all-or-nothing role replacement with role ids bound as query values, the nickname
 * reaching the session, and removal that keeps the row. P() gives direct SQL access for rows the
 * service itself never writes.
 */
#include "ServiceTestSupport.h"
#include "Tamb.Utils.h"
#include "TambApp.Biz.Impl.UserService.h"
#include "TambApp.Data.EntityPersister.h"

class UserServiceTest : public ServiceTest {
protected:
    // Name is fixed; the password goes in as plain text, and the service hashes it before storing,
    // which is why the tests compare against TUtils::MD5String of the same text.
    TUser NewUser(const QString& id, const QString& login, const QString& password) {
        TUser u;
        u.Id = id;
        u.LoginId = login;
        u.Name = QStringLiteral("张三");
        u.Password = password;
        return u;
    }
    // A fresh fetcher on the default persister proxy, so the check sees the stored row and not the
    // object handed to the service; the pointer is empty when no row has that id.
    std::unique_ptr<TUser> Stored(const QString& id) {
        return TEntityFetcher<TUser>::Create(TPersisterProxy::Default())->GetById(id);
    }
    // gtest builds a new fixture for each TEST_F, so every test gets its own service instance.
    TUserService FService;
};

TEST_F(UserServiceTest, CreateHashesThePasswordAndRefusesATakenLoginName) {
    FService.CreateUser(NewUser(QStringLiteral("u1"), QStringLiteral("zhangsan"), QStringLiteral("pw1")));
    auto u = Stored(QStringLiteral("u1"));
    ASSERT_TRUE(u);
    // Equality with the MD5 of "pw1" shows the plain password was not stored as given; a new user
    // gets Status "0".
    EXPECT_EQ(u->Password, TUtils::MD5String(QStringLiteral("pw1")));
    EXPECT_EQ(u->Status, QStringLiteral("0"));
    // FAIL inside the try catches a create that wrongly succeeds, and the catch lets the exact
    // refusal message be checked.
    try {
        FService.CreateUser(NewUser(QStringLiteral("u2"), QStringLiteral("zhangsan"), QStringLiteral("x")));
        FAIL() << "a taken login name must be refused";
    } catch (const EBizException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("登录名【zhangsan】已经存在，请重新输入"));
    }
    // The refused create wrote nothing, so no row exists under u2.
    EXPECT_FALSE(Stored(QStringLiteral("u2")));
}

TEST_F(UserServiceTest, UpdateKeepsOrReplacesTheHashAndChecksOtherUsersOnly) {
    FService.CreateUser(NewUser(QStringLiteral("u1"), QStringLiteral("a"), QStringLiteral("old")));
    FService.CreateUser(NewUser(QStringLiteral("u2"), QStringLiteral("b"), QStringLiteral("pw")));
    TUser edit = NewUser(QStringLiteral("u1"), QStringLiteral("a"), QString());
    edit.Name = QStringLiteral("李四");
    FService.UpdateUser(edit); // its own login name is no conflict
    EXPECT_EQ(Stored(QStringLiteral("u1"))->Password, TUtils::MD5String(QStringLiteral("old")));
    EXPECT_EQ(Stored(QStringLiteral("u1"))->Name, QStringLiteral("李四"));
    edit.Password = QStringLiteral("new");
    FService.UpdateUser(edit);
    EXPECT_EQ(Stored(QStringLiteral("u1"))->Password, TUtils::MD5String(QStringLiteral("new")));
    edit.LoginId = QStringLiteral("b");
    EXPECT_THROW(FService.UpdateUser(edit), EBizException);
}

TEST_F(UserServiceTest, LoginChecksTheHashAndSetsTheAdministratorFlagFromRoles) {
    FService.CreateUser(NewUser(QStringLiteral("u1"), QStringLiteral("plain"), QStringLiteral("pw")));
    QString error;
    // Relies on an administrator account already in the test database; on failure the service's
    // error text is printed.
    auto admin = FService.Login(QStringLiteral("admin"), QStringLiteral("123456"), error);
    ASSERT_TRUE(admin) << error.toStdString();
    EXPECT_TRUE(admin->IsAdmin);
    auto plain = FService.Login(QStringLiteral("plain"), QStringLiteral("pw"), error);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->IsAdmin);
    EXPECT_TRUE(error.isEmpty());
    // A wrong password and an unknown login give the same message, so a caller cannot tell which
    // of the two was wrong.
    for (auto [login, pw] : {std::pair{"plain", "wrong"}, std::pair{"nobody", "pw"}}) {
        EXPECT_FALSE(FService.Login(QString::fromLatin1(login), QString::fromLatin1(pw), error));
        EXPECT_EQ(error, QStringLiteral("登录用户名或者密码错误"));
    }
}

TEST_F(UserServiceTest, RolesAreReplacedAtomicallyAndGiveTheModules) {
    // The role id holds a comma, which the id list returned by GetUserRoleIds has to keep apart
    // from the separator.
    P().ExecuteNoneQuery(QStringLiteral("INSERT INTO xt_role (id, name, is_admin) VALUES ('r,1', '报税员', 0)"));
    P().ExecuteNoneQuery(QStringLiteral("INSERT INTO xt_role_permission (role_id, module_id) VALUES ('r,1', 'ModuleCommHome')"));
    FService.SaveUesrRoleIds(QStringLiteral("u9"), {QStringLiteral("r,1"), QStringLiteral("r2")});
    // Ids are joined with commas, and an id containing a comma is put in double quotes:
    // {"r,1","r2"} becomes "r,1" in quotes followed by r2 bare.
    EXPECT_EQ(FService.GetUserRoleIds(QStringLiteral("u9")), QStringLiteral("\"r,1\",r2"));
    TObjectListEx<TModuleItem> modules;
    FService.GetUserModules(QStringLiteral("u9"), modules);
    // r2 has neither a role row nor a permission row, so the only module comes from r,1.
    ASSERT_EQ(modules.Count(), 1);
    EXPECT_EQ(modules[0]->Id, QStringLiteral("ModuleCommHome"));
    // An empty list removes every link, leaving an empty id string and no modules.
    FService.SaveUesrRoleIds(QStringLiteral("u9"), {});
    EXPECT_EQ(FService.GetUserRoleIds(QStringLiteral("u9")), QString());
    TObjectListEx<TModuleItem> none;
    FService.GetUserModules(QStringLiteral("u9"), none);
    EXPECT_TRUE(none.IsEmpty());
}

// A role id is a value: one holding quotes neither breaks the module query
// nor widens it to other roles' modules.
TEST_F(UserServiceTest, RoleIdsAreBoundAsValuesInTheModuleQuery) {
    // The injected value would match every other role's permissions if it were pasted into the SQL
    // text.
    const QString quoted = QStringLiteral("r'1");
    const QString injected = QStringLiteral("x') OR role_id<>'' OR ('");
    P().ExecuteNoneQuery(
        QStringLiteral("INSERT INTO xt_role_permission (role_id, module_id) VALUES (:1, 'ModuleCommHome')"),
        QVariant(quoted));
    FService.SaveUesrRoleIds(QStringLiteral("u9"), {quoted, injected});
    QStringList statements;
    // The observer is set only after SaveUesrRoleIds, so it records the statements of
    // GetUserModules alone.
    P().SetObserver([&](const QString& sql) { statements << sql; });
    TObjectListEx<TModuleItem> modules;
    FService.GetUserModules(QStringLiteral("u9"), modules);
    // Cleared before the assertions because the lambda holds the local list by reference.
    P().SetObserver(nullptr);
    ASSERT_EQ(modules.Count(), 1);
    EXPECT_EQ(modules[0]->Id, QStringLiteral("ModuleCommHome"));
    for (const QString& sql : std::as_const(statements)) {
        EXPECT_FALSE(sql.contains(QStringLiteral("r'1")) || sql.contains(QStringLiteral("OR role_id")))
            << sql.toStdString();
        if (sql.contains(QStringLiteral("xt_role_permission"))) {
            // The permission query gets one placeholder per role id, here two, and never the ids
            // themselves.
            EXPECT_TRUE(sql.endsWith(QStringLiteral("IN(:1,:2)"))) << sql.toStdString();
        }
    }
}

// A role list that fails half-way leaves the user's old roles in place.
TEST_F(UserServiceTest, RoleReplacementIsAllOrNothing) {
    FService.SaveUesrRoleIds(QStringLiteral("u9"), {QStringLiteral("operator")});
    // The second insert of the same pair breaks the table's key.
    EXPECT_THROW(
        FService.SaveUesrRoleIds(QStringLiteral("u9"), {QStringLiteral("admin"), QStringLiteral("admin")}),
        EDatabaseException);
    // The failed replacement left the old "operator" link in place, so its delete and its inserts
    // were rolled back together.
    EXPECT_EQ(FService.GetUserRoleIds(QStringLiteral("u9")), QStringLiteral("operator"));
    // The failure must not leave a transaction open for the statements that follow.
    EXPECT_FALSE(P().InTransaction());
}

TEST_F(UserServiceTest, AnyAdministratorRoleMakesTheLoginAnAdministrator) {
    struct Case {
        QStringList roles;
        bool admin;
    } cases[] = {
        {{}, false},
        {{QStringLiteral("operator")}, false},
        {{QStringLiteral("operator"), QStringLiteral("admin")}, true},
        // A link to a role that no longer exists is passed over.
        {{QStringLiteral("gone"), QStringLiteral("admin")}, true},
        {{QStringLiteral("gone")}, false},
    };
    FService.CreateUser(NewUser(QStringLiteral("u1"), QStringLiteral("li"), QStringLiteral("pw")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.roles.join(QLatin1Char(',')).toStdString());
        // Each case replaces u1's links before logging in, so the roles of earlier cases do not
        // carry over.
        FService.SaveUesrRoleIds(QStringLiteral("u1"), c.roles);
        QString error;
        auto user = FService.Login(QStringLiteral("li"), QStringLiteral("pw"), error);
        ASSERT_TRUE(user) << error.toStdString();
        EXPECT_EQ(user->IsAdmin, c.admin);
    }
}

TEST_F(UserServiceTest, NicknameReachesTheSessionAndRemovalKeepsTheRow) {
    FService.ChangeNickName(QStringLiteral("小管"), QStringLiteral("admin"));
    // The change reaches the current session's user as well as the stored row.
    EXPECT_EQ(TApp::GetContext().GetSession().GetCurrentUser().NickName, QStringLiteral("小管"));
    EXPECT_EQ(Stored(QStringLiteral("admin"))->NickName, QStringLiteral("小管"));
    FService.CreateUser(NewUser(QStringLiteral("u1"), QStringLiteral("gone"), QStringLiteral("pw")));
    FService.RemoveUser(QStringLiteral("u1"));
    // RemoveUser keeps the row and only sets Status to "2"; Stored would return an empty pointer
    // had the row been deleted.
    EXPECT_EQ(Stored(QStringLiteral("u1"))->Status, QStringLiteral("2"));
    // Changing the password of an unknown user is a business error and is not ignored.
    EXPECT_THROW(FService.ChangePassword(QStringLiteral("x"), QString(), QStringLiteral("nobody")), EBizException);
}
