// The seeded default database as the client sees it: login, the remembered
// taxpayer, per-taxpayer values and dictionaries.
#include "Tamb.App.h"
#include "Tamb.ShippedPassword.h"
#include "Tamb.Data.Dicts.h"
#include "Tamb.Data.Persister.h"
#include "Tamb.Data.SessionData.h"
#include "TambApp.Frame.Registration.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Shorthand for the default database's persister. The tests use it to read and write rows
// directly, without going through the session manager.
TPersister& Db() { return TDatabase::Default()->Persister(); }

// Runs logins against the seeded admin account. A wrong password and an unknown user get the same
// message and leave the session without a user. The right password logs in and carries the
// switch-taxpayer setting into the session. A row with status "2" is refused while the admin stays
// logged in, which is why the successful login must come before that last check.
TEST(SessionManagerTest, LoginChecksPasswordAndStatus) {
    // The password is checked by the module's user service.
    TambFrame::RegisterModule();
    QString error;
    EXPECT_FALSE(TSessionManager::SetCurrentUser(QStringLiteral("admin"), QStringLiteral("1234567"), error));
    EXPECT_EQ(error, QStringLiteral("登录用户名或者密码错误"));
    // A failed login must not leave a half-set user in the session.
    EXPECT_TRUE(TApp::GetContext().GetSession().GetCurrentUser().IsEmpty());
    // An unknown login name gets exactly the wrong-password text, so the two failures cannot be
    // told apart from the message.
    EXPECT_FALSE(TSessionManager::SetCurrentUser(QStringLiteral("nobody"), QStringLiteral("123456"), error));
    EXPECT_EQ(error, QStringLiteral("登录用户名或者密码错误"));

    // The login brings the installation's rule for switching taxpayers into the session.
    TApp::GetContext().GetSettings().SetValue(QString::fromLatin1(TSessionManager::RequirePasswordSetting),
                                              QStringLiteral("Y"));
    ASSERT_TRUE(TSessionManager::SetCurrentUser(QStringLiteral("admin"), QStringLiteral("123456"), error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(TSessionManager::SwitchTaxpayerRequiresPassword());
    // Sets the value back to empty once the session has picked it up, so it does not stay in the
    // shared settings.
    TApp::GetContext().GetSettings().SetValue(QString::fromLatin1(TSessionManager::RequirePasswordSetting),
                                              QString());
    // Id, display name and admin flag all come from the seeded admin row.
    const TSessionUser user = TApp::GetContext().GetSession().GetCurrentUser();
    EXPECT_EQ(user.Id, QStringLiteral("admin"));
    EXPECT_EQ(user.Name, QStringLiteral("系统管理员"));
    EXPECT_TRUE(user.IsAdmin);

    // A removed user keeps its row but cannot log in.
    Db().ExecuteNoneQuery(QStringLiteral("INSERT INTO xt_user (id,login_id,name,password,status) VALUES(:1,:2,:3,:4,:5)"),
                          QVariantList{QStringLiteral("u2"), QStringLiteral("zhang"), QStringLiteral("张三"),
                                       QStringLiteral("e10adc3949ba59abbe56e057f20f883e"), QStringLiteral("2")});
    // The new row is complete except for its status. The refusal is expected to name the disabled
    // state rather than give the wrong-password message.
    EXPECT_FALSE(TSessionManager::SetCurrentUser(QStringLiteral("u2"), QStringLiteral("123456"), error));
    EXPECT_TRUE(error.contains(QStringLiteral("停用"))) << error.toStdString();
    // A refused login keeps the earlier admin session instead of clearing it.
    EXPECT_EQ(TApp::GetContext().GetSession().GetCurrentUser().Id, QStringLiteral("admin"));
}

// In the demo setup the shipped password is accepted as is. Once the installed layout is in place
// and the app is reset, that password opens no session and can only be replaced through
// TShippedPassword::Change. The test ends by writing the shipped hash back and resetting again, so
// later tests see the demo state.
TEST(SessionManagerTest, OutsideTheDemoTheShippedPasswordOpensNothingUntilChanged) {
    TambFrame::RegisterModule();
    const QString admin = QStringLiteral("admin");
    const QString shipped = QString::fromLatin1(TShippedPassword::Text);
    const QString fresh = QStringLiteral("Nsr#2026");
    // Reads the admin row's stored password on every call, so each refused change can be checked
    // against the hash captured beforehand.
    const auto storedHash = [&] {
        return Db().Query(QStringLiteral("SELECT password FROM xt_user WHERE id=:1"), QVariantList{admin}, 1)
            ->Fields(0)
            .AsString();
    };
    const QString shippedHash = storedHash();
    QString error;
    // The demo keeps the password its guide gives.
    EXPECT_FALSE(TShippedPassword::Refused());
    EXPECT_FALSE(TShippedPassword::MustChange(admin, shipped));

    TestSupport::TInstalledRoot installed;
    // Refused is expected to be false before this point and true after it, so the reset has to
    // follow the creation of the installed root.
    TApp::Reset();
    ASSERT_TRUE(TShippedPassword::Refused());
    EXPECT_TRUE(TShippedPassword::MustChange(admin, shipped));
    // Only the shipped password itself triggers the forced change; a wrong password does not.
    EXPECT_FALSE(TShippedPassword::MustChange(admin, QStringLiteral("wrong")));
    // Every way in goes through the session manager: none accepts it.
    EXPECT_FALSE(TSessionManager::SetCurrentUser(admin, shipped, error));
    // The login refusal names the initial password, so the user learns why the correct password
    // does not work.
    EXPECT_TRUE(error.contains(QStringLiteral("初始密码"))) << error.toStdString();
    EXPECT_TRUE(TApp::GetContext().GetSession().GetCurrentUser().IsEmpty());

    // Each refused change lists the old password, the proposed one and the exact error expected.
    // "Ab#12" has five characters, one below the six-character minimum, and an empty new password
    // fails the same length rule.
    struct Case {
        const char* old;
        const char* next;
        const char* error;
    } refused[] = {
        {"wrong", "Nsr#2026", "登录用户名或者密码错误"},
        {"123456", "", "新密码至少需要6位"},
        {"123456", "Ab#12", "新密码至少需要6位"},
        {"123456", "123456", "新密码不能与初始密码相同"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.next);
        EXPECT_FALSE(TShippedPassword::Change(admin, QString::fromUtf8(c.old), QString::fromUtf8(c.next),
                                                            error));
        EXPECT_EQ(error, QString::fromUtf8(c.error));
        // Every refused change must leave the stored hash exactly as it was.
        EXPECT_EQ(storedHash(), shippedHash);
    }

    // Succeeds with the shipped password given as the old one.
    ASSERT_TRUE(TShippedPassword::Change(admin, shipped, fresh, error)) << error.toStdString();
    // Changing the password does not log anyone in.
    EXPECT_TRUE(TApp::GetContext().GetSession().GetCurrentUser().IsEmpty());
    EXPECT_FALSE(TShippedPassword::MustChange(admin, fresh));
    // Only the shipped password is changed this way, without knowing the old one.
    EXPECT_FALSE(TShippedPassword::Change(admin, fresh, QStringLiteral("Other#2026"), error));
    // After the change the shipped password is just a wrong password, and the new one logs in.
    EXPECT_FALSE(TSessionManager::SetCurrentUser(admin, shipped, error));
    EXPECT_EQ(error, QStringLiteral("登录用户名或者密码错误"));
    EXPECT_TRUE(TSessionManager::SetCurrentUser(admin, fresh, error)) << error.toStdString();

    // Restores the shipped hash directly and resets the app, so other tests start from the demo
    // state again.
    Db().ExecuteNoneQuery(QStringLiteral("UPDATE xt_user SET password=:1 WHERE id=:2"),
                          QVariantList{shippedHash, admin});
    TApp::Reset();
}

// The seed remembers the demo taxpayer, and RestoreTaxpayer loads it into the session. Remembering
// an id with no taxpayer row is stored as given, but restoring it fails. Reopening the database
// file must not seed a second taxpayer.
TEST(SessionManagerTest, RemembersAndRestoresTheTaxpayer) {
    // The seed leaves the demo taxpayer remembered.
    const QString demo = TSessionManager::LastTaxpayerId();
    // The seeded id has 20 characters. This is an ASSERT because every later step uses the id.
    ASSERT_EQ(demo.size(), 20);
    ASSERT_TRUE(TSessionManager::RestoreTaxpayer());
    const TSessionTaxpayer t = TApp::GetContext().GetSession().GetCurrentTaxpayer();
    EXPECT_EQ(t.djxh, demo);
    EXPECT_EQ(t.nsrsbh.size(), 18);
    EXPECT_FALSE(t.nsrmc.isEmpty());

    // "gone" has no taxpayer row, so LastTaxpayerId returns it verbatim while RestoreTaxpayer
    // returns false.
    TSessionManager::RememberTaxpayer(QStringLiteral("gone"));
    EXPECT_EQ(TSessionManager::LastTaxpayerId(), QStringLiteral("gone"));
    EXPECT_FALSE(TSessionManager::RestoreTaxpayer());
    // Puts the demo id back so it is remembered for later tests.
    TSessionManager::RememberTaxpayer(demo);

    // Reopening the file does not seed it again.
    TDatabase again(TDatabase::Default()->Path());
    EXPECT_EQ(again.Persister().Query(QStringLiteral("SELECT COUNT(1) FROM t_taxpayers"))->Fields(0).AsInteger(), 1);
}

// A key with no saved value reads as an empty string. Saving the same key and scope again replaces
// the value ("3" replaces "1" in A), while scope B keeps its own "2". The first check relies on
// nothing having saved NEXT_SYNC in scope A earlier.
TEST(SessionDataTest, ValuesAreKeptPerScope) {
    EXPECT_EQ(TPersisterSessionDataUtils::GetValue(QStringLiteral("NEXT_SYNC"), QStringLiteral("A")), QString());
    TPersisterSessionDataUtils::SaveData(QStringLiteral("NEXT_SYNC"), QStringLiteral("1"), QStringLiteral("A"));
    TPersisterSessionDataUtils::SaveData(QStringLiteral("NEXT_SYNC"), QStringLiteral("2"), QStringLiteral("B"));
    TPersisterSessionDataUtils::SaveData(QStringLiteral("NEXT_SYNC"), QStringLiteral("3"), QStringLiteral("A"));
    EXPECT_EQ(TPersisterSessionDataUtils::GetValue(QStringLiteral("NEXT_SYNC"), QStringLiteral("A")), QStringLiteral("3"));
    EXPECT_EQ(TPersisterSessionDataUtils::GetValue(QStringLiteral("NEXT_SYNC"), QStringLiteral("B")), QStringLiteral("2"));
}

// Each of the ten dictionaries must have at least three items, each with a non-empty code and
// name. GetItemText gives an empty string for a code that is not in the dictionary, such as
// "00000". The first item of dm_gy_nsqx being "01" shows the items come back in display order.
TEST(DictsTest, TenDictionariesWithNames) {
    for (const char* dict : {"dm_ex_wtsslb", "dm_ex_wtzt", "dm_ex_gssbbd", "dm_gy_hy", "dm_gy_jkqx", "dm_gy_nsqx",
                             "dm_gy_sbqx", "dm_gy_zsdlfs", "dm_gy_zspm", "dm_gy_zsxm"}) {
        const QList<TDictItem> items = TDicts::GetItems(QString::fromLatin1(dict));
        EXPECT_GE(items.size(), 3) << dict;
        for (const TDictItem& i : items)
            EXPECT_FALSE(i.Code.isEmpty() || i.Name.isEmpty()) << dict;
    }
    EXPECT_EQ(TDicts::GetItemText(QStringLiteral("dm_gy_zsxm"), QStringLiteral("10101")), QStringLiteral("增值税"));
    EXPECT_EQ(TDicts::GetItemText(QStringLiteral("dm_gy_nsqx"), QStringLiteral("08")), QStringLiteral("季"));
    EXPECT_EQ(TDicts::GetItemText(QStringLiteral("dm_gy_zsxm"), QStringLiteral("00000")), QString());
    const QList<TDictItem> nsqx = TDicts::GetItems(QStringLiteral("dm_gy_nsqx"));
    EXPECT_EQ(nsqx.first().Code, QStringLiteral("01")); // display order
}

} // namespace
