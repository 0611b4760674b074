// The session's taxpayer and user, read from the local database.
#include "Tamb.App.h"
#include "Tamb.Container.h"
#include "Tamb.Data.Persister.h"
#include "Tamb.Data.SessionData.h"
#include "Tamb.Remote.h"
#include "Tamb.ShippedPassword.h"
#include "TambApp.Biz.Intf.UserService.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Stored with an empty scope, so it is one value for the whole database rather than one per
// taxpayer.
const QString kLastTaxpayerKey = QStringLiteral("LAST_TAXPAYER_ID");

TPersister& Db() { return TDatabase::Default()->Persister(); }
} // namespace

// An empty id returns an empty taxpayer without touching the database; so does an id with no row.
TSessionTaxpayer TambLoadSessionTaxpayer(const QString& taxpayerId) {
    if (taxpayerId.isEmpty())
        return {};
    auto ds = Db().Query(QStringLiteral("SELECT id,djxh,nsrsbh,nsrmc FROM t_taxpayers WHERE id=:1"),
                         QVariantList{taxpayerId}, 1);
    if (ds->IsEmpty())
        return {};
    return {ds->Fields(0).AsString(), ds->Fields(1).AsString(), ds->Fields(2).AsString(), ds->Fields(3).AsString()};
}

namespace {
// Session values that belong to one taxpayer, kept with the taxpayer's data
// (scope: its djxh) and put into the session when it becomes current.
const char* const kTaxpayerSessionKeys[] = {"nsrdzdah"};

// Loads each per-taxpayer value from session data scoped by the taxpayer's djxh. A missing or
// empty value is stored as a null QVariant, so nothing left from the previous taxpayer survives.
// The values are set before the taxpayer itself becomes current.
void MakeCurrent(const TSessionTaxpayer& ATaxpayer) {
    ISession& session = TApp::GetContext().GetSession();
    for (const char* key : kTaxpayerSessionKeys) {
        const QString k = QString::fromLatin1(key);
        const QString v = TPersisterSessionDataUtils::GetValue(k, ATaxpayer.djxh);
        session.SetValue(k, v.isEmpty() ? QVariant() : QVariant(v));
    }
    session.SetCurrentTaxpayer(ATaxpayer);
}
} // namespace

namespace {
// Laid into the installation folder only by the demo build: a database made
// there holds the demo world and the administrator's documented password.
const QString kDemoWorldScript = QStringLiteral("/resources/db/003_demo_world.sql");

// The user the password opens, when it may log in; else null with AError
// set. The current user is not touched.
std::unique_ptr<TUser> CheckLogin(const QString& userId, const QString& password, QString& AError) {
    AError.clear();
    const QString wrong = QStringLiteral("登录用户名或者密码错误");
    auto ds = Db().Query(QStringLiteral("SELECT login_id FROM xt_user WHERE id=:1"), QVariantList{userId}, 1);
    // Unknown user and wrong password read the same to whoever is trying.
    if (ds->IsEmpty()) {
        AError = wrong;
        return nullptr;
    }
    const QString loginId = ds->Fields(0).AsString();
    // The module's user service holds the passwords and the roles.
    std::unique_ptr<TUser> user = ServiceLocator::GetService<IUserService>()->Login(loginId, password, AError);
    // A login that succeeds but returns a different Id from the one asked for is refused the same
    // way; the service's own message is kept when it set one.
    if (!user || user->Id != userId) {
        if (AError.isEmpty())
            AError = wrong;
        return nullptr;
    }
    // Only status "0" may log in; any other status is refused even with a correct password.
    if (user->Status != QLatin1String("0")) {
        AError = QStringLiteral("用户[%1]已被停用，不能登录").arg(user->LoginId);
        return nullptr;
    }
    return user;
}

// True only for the shipped text, and only when TShippedPassword::Refused holds, so where the demo
// world script is installed the shipped password counts as an ordinary one.
bool IsShippedPassword(const QString& password) {
    return password == QLatin1String(TShippedPassword::Text) && TShippedPassword::Refused();
}
} // namespace

bool TSessionManager::SetCurrentUser(const QString& userId, const QString& password, QString& AError) {
    try {
        // The password is checked first, so the shipped-password message reaches only someone who
        // gave a correct password; wrong passwords get the generic error.
        std::unique_ptr<TUser> user = CheckLogin(userId, password, AError);
        if (!user)
            return false;
        if (IsShippedPassword(password)) {
            AError = QStringLiteral("用户[%1]仍在使用初始密码，请在登录窗口登录并修改密码").arg(user->LoginId);
            return false;
        }
        TSessionUser current;
        current.Id = user->Id;
        current.LoginId = user->LoginId;
        current.Name = user->Name;
        current.NickName = user->NickName;
        current.PortraitPicture = user->PortraitPicture;
        current.IsAdmin = user->IsAdmin;
        ISession& session = TApp::GetContext().GetSession();
        // The setting is copied into the session at login, so a change to it affects taxpayer
        // switching only after the next login.
        session.SetValue(
            QString::fromLatin1(RequirePasswordKey),
            TApp::GetContext().GetSettings().GetValue(QString::fromLatin1(RequirePasswordSetting)).trimmed());
        session.SetCurrentUser(current);
        return true;
    } catch (const ETambException& e) {
        // Errors raised by the database or the user service become AError instead of escaping.
        AError = e.Message();
        return false;
    }
}

// Depends only on whether the demo script file exists under the root path.
bool TShippedPassword::Refused() {
    return !QFileInfo::exists(TTambApp::GetRootPath() + kDemoWorldScript);
}

// Exceptions count as "no", so a failed check never reports that a change is needed.
bool TShippedPassword::MustChange(const QString& AUserId, const QString& APassword) {
    if (!IsShippedPassword(APassword))
        return false;
    try {
        QString error;
        return CheckLogin(AUserId, APassword, error) != nullptr;
    } catch (const ETambException&) {
        return false;
    }
}

// Checks run in order: the old password must log in and must be the shipped one, and the new one
// must have at least MinLength characters and differ from the shipped text; only then is the user
// service asked to store it. Every failure sets AError and returns false.
bool TShippedPassword::Change(const QString& AUserId, const QString& AOldPassword, const QString& ANewPassword,
                              QString& AError) {
    AError.clear();
    try {
        if (!CheckLogin(AUserId, AOldPassword, AError))
            return false;
        if (!IsShippedPassword(AOldPassword)) {
            AError = QStringLiteral("该用户的密码不是初始密码，无需在登录时修改");
            return false;
        }
        if (ANewPassword.size() < MinLength) {
            AError = QStringLiteral("新密码至少需要%1位").arg(MinLength);
            return false;
        }
        if (ANewPassword == QLatin1String(Text)) {
            AError = QStringLiteral("新密码不能与初始密码相同");
            return false;
        }
        ServiceLocator::GetService<IUserService>()->ChangePassword(ANewPassword, AOldPassword, AUserId);
        return true;
    } catch (const ETambException& e) {
        AError = e.Message();
        return false;
    }
}

// Exact, case-sensitive match against "Y" of the value trimmed at login; anything else, including
// no value, means no password is asked.
bool TSessionManager::SwitchTaxpayerRequiresPassword() {
    return TApp::GetContext().GetSession().GetValue(QString::fromLatin1(RequirePasswordKey)).toString() ==
           QLatin1String("Y");
}

namespace {
// Asks the platform whether the password opens the taxpayer's bureau
// account; raises with the reason when it does not.
void CheckBureauPassword(const TSessionTaxpayer& ATaxpayer, const QString& APassword) {
    // An empty password is refused before any database or network call.
    const QString failed = QStringLiteral("切换纳税人失败，");
    if (APassword.isEmpty())
        throw EBizException(failed + QStringLiteral("请输入纳税人的网上办税密码"));
    auto ds = Db().Query(QStringLiteral("SELECT security_login_id FROM t_taxpayers WHERE id=:1"),
                         QVariantList{ATaxpayer.Id}, 1);
    // Falls back to nsrsbh as the login name when the taxpayer has no security_login_id or no row.
    const QString loginId = ds->IsEmpty() ? QString() : ds->Fields(0).AsString();
    const QString text = ServiceLocator::GetService<ITaxpayerRemoteService>()->VerifyAccount(
        ATaxpayer.nsrsbh, loginId.isEmpty() ? ATaxpayer.nsrsbh : loginId, APassword);
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    // Anything that is not a JSON object, including an empty reply, is treated as an unreadable
    // answer.
    if (!doc.isObject())
        throw ETambException(failed + QStringLiteral("网上办税密码验证服务的应答无法识别，请稍候再试"));
    const QJsonObject answer = doc.object();
    if (answer.contains(QStringLiteral("error"))) {
        QString reason = answer.value(QStringLiteral("error")).toString();
        reason.replace(QStringLiteral("网报用户名"), QStringLiteral("注册用户名"));
        throw EBizException(failed + reason);
    }
    // The account must be this taxpayer's, not one the password also opens.
    if (answer.value(QStringLiteral("taxpayerId")).toString() != ATaxpayer.djxh)
        throw EBizException(failed + QStringLiteral("网上办税账户不属于该纳税人"));
}
} // namespace

// The password is verified before MakeCurrent, so any failure throws and leaves the current
// taxpayer unchanged.
void TSessionManager::SwitchTaxpayer(const QString& taxpayerId, const QString& password) {
    const TSessionTaxpayer t = TambLoadSessionTaxpayer(taxpayerId);
    if (t.IsEmpty())
        throw ETambException(QStringLiteral("纳税人[%1]不存在").arg(taxpayerId));
    if (SwitchTaxpayerRequiresPassword())
        CheckBureauPassword(t, password);
    MakeCurrent(t);
}

QString TSessionManager::LastTaxpayerId() { return TPersisterSessionDataUtils::GetValue(kLastTaxpayerKey, QString()); }

void TSessionManager::RememberTaxpayer(const QString& id) {
    TPersisterSessionDataUtils::SaveData(kLastTaxpayerKey, id, QString());
}

// False when no taxpayer was remembered or the remembered one no longer has a row; the session is
// then left as it was.
bool TSessionManager::RestoreTaxpayer() {
    const TSessionTaxpayer t = TambLoadSessionTaxpayer(LastTaxpayerId());
    if (t.IsEmpty())
        return false;
    MakeCurrent(t);
    return true;
}
