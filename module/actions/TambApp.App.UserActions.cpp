/*
 * Serves the user-administration page through actions it can call by name, each answering at once.
 * Reads go through an entity fetcher on the repository's persister proxy, and writes go through
 * the IUserService found in the service locator. Each user record becomes a JSON object through
 * the assembler with the "Password" property left out. Save and password actions catch
 * ETambException and answer its message, or an empty string on success, so the page can show it as
 * it is.
 */
#include "TambApp.App.UserActions.h"

#include "Tamb.App.h"
#include "Tamb.Container.h"
#include "Tamb.Data.Entity.h"
#include "Tamb.Utils.h"
#include "TambApp.Biz.Intf.UserService.h"
#include "TambApp.Data.EntityPersister.h"
#include "TambApp.Frame.Contract.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using TambFrame::ToJson;

// The hash of a password is as good as the password to anyone who can
// guess it: pages never see it.
const QString kHidden = QStringLiteral("Password");

// A new fetcher is built on each call. Nothing is kept between actions.
IEntityFetcher<TUser>::Ptr Users() {
    return TEntityFetcher<TUser>::Create(Repository::GetPersisterProxy());
}

QJsonObject UserJson(const TUser& AUser) {
    QJsonObject json;
    // kHidden names the property the assembler leaves out of the object.
    TAssembler::FillJSONObjectByEntity(json, AUser, kHidden);
    return json;
}


} // namespace

QVariant TUserWebActions::GetUserDetail(const QString& AUserId) {
    const auto user = Users()->GetById(AUserId);
    // An unknown id, or a fetcher that finds nothing, answers the empty object rather than an
    // error.
    return user ? ToJson(UserJson(*user)) : TambFrame::kEmptyObject;
}

QVariant TUserWebActions::GetCurrentUserDetail() {
    // The session user supplies both the id to look up and the admin flag added below.
    const TSessionUser current = TApp::GetContext().GetSession().GetCurrentUser();
    const auto user = Users()->GetById(current.Id);
    if (!user)
        return TambFrame::kEmptyObject;
    // The flag is not stored: the login found it in the user's roles.
    QJsonObject json = UserJson(*user);
    json.insert(QStringLiteral("isAdmin"), current.IsAdmin);
    return ToJson(json);
}

// Keeps users with Status "0" and skips the one whose LoginId is "admin". The array is serialized
// here as compact JSON text rather than through ToJson.
QVariant TUserWebActions::GetUsers() {
    QString result;
    TObjectListEx<TUser> users;
    Users()
        ->Eq(QStringLiteral("Status"), QStringLiteral("0"))
        ->Ne(QStringLiteral("LoginId"), QStringLiteral("admin"))
        ->List(users);
    QJsonArray rows;
    for (const TUser* user : users)
        rows.append(UserJson(*user));
    result = QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact));
    return result;
}

// Text that is not a JSON object gives an empty object, so "id" is empty. The create branch then
// fills nothing and stops at the empty login name.
QVariant TUserWebActions::SaveUserData(const QString& AData) {
    const QJsonObject data = QJsonDocument::fromJson(AData.toUtf8()).object();
    const QString id = data.value(QStringLiteral("id")).toString();
    QString error;
    try {
        // The service is looked up before the branch because both create and update need it.
        auto service = ServiceLocator::GetService<IUserService>();
        if (!id.isEmpty()) {
            auto user = Users()->GetById(id);
            if (!user)
                ThrowBizException(QStringLiteral("用户[") + id + QStringLiteral("]不存在"));
            TAssembler::FillEntityByJSONObject(*user, data);
            // An empty password keeps the stored one; passwords change
            // through ChangePassword only.
            user->Password.clear();
            if (user->LoginId.trimmed().isEmpty())
                ThrowBizException(QStringLiteral("请输入登录名"));
            service->UpdateUser(*user);
        } else {
            TUser user;
            // Defaults are set before the fill so the page's values can override them.
            user.Status = QStringLiteral("0");
            user.PortraitPicture = QStringLiteral("0"); // the first stock portrait
            user.CreatedOn = TDateTime::Now();
            TAssembler::FillEntityByJSONObject(user, data);
            // The page sends "id" empty: the new id is given after the fill
            // so that the empty one does not overwrite it.
            user.Id = IdGenerator::GenerateStringId();
            if (user.LoginId.trimmed().isEmpty())
                ThrowBizException(QStringLiteral("请输入登录名"));
            service->CreateUser(user);
        }
    } catch (const ETambException& e) {
        error = e.Message();
    }
    return error;
}

QVariant TUserWebActions::ChangePassword(const QString& AUserId, const QString& AOldPassword,
                                         const QString& ANewPassword) {
    QString result;
    try {
        // IUserService takes the new password first, then the old one, then the id, which is the
        // reverse of this method's order.
        ServiceLocator::GetService<IUserService>()->ChangePassword(ANewPassword, AOldPassword, AUserId);
    } catch (const ETambException& e) {
        result = e.Message();
    }
    return result;
}

void TUserWebActions::RemoveUser(const QString& AUserId) {
    // Nothing is caught here, so a failure goes to the caller instead of becoming an answer.
    ServiceLocator::GetService<IUserService>()->RemoveUser(AUserId);
}

QVariant TUserWebActions::SwitchUser(const QString& AUserId, const QString& APassword) {
    QString result;
    QString error;
    // SetCurrentUser writes its reason into error when it fails. The shell hears about the switch
    // only on success.
    if (TSessionManager::SetCurrentUser(AUserId, APassword, error))
        TApp::GetContext().GetShell().AfterUserSwitched();
    else
        result = error;
    return result;
}
