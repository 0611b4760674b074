/*
 * Keeps the client's local users in the database. Login names must be unique, and each password
 * written here is stored as its MD5 digest. Removing a user sets status "2" instead of deleting
 * the row, and role links live in xt_user_role. Login compares the digest of the given password
 * with the stored one, and flags the user as administrator when any of their roles is one. The
 * modules a user may open are those any of their roles grants in xt_role_permission, loaded as
 * module entities.
 */
#include "TambApp.Biz.Impl.UserService.h"

#include "Tamb.App.h"
#include "Tamb.Utils.h"
#include "TambApp.Data.EntityPersister.h"

namespace {
// Bound with the user id as :1; the result is one role id per row, in whatever order the database
// returns.
const QString kRoleIdsSql = QStringLiteral("SELECT role_id FROM xt_user_role WHERe user_id=:1");

// A comma-delimited text in which an item holding a blank or control
// character, a comma or a double quote is quoted, inner quotes doubled.
QString DelimitedText(const QStringList& items) {
    QStringList out;
    for (const QString& s : items) {
        // An item is quoted when it holds any character up to U+0020, a comma or a double quote.
        // Example: {"a", "b c", "x\"y"} gives a,"b c","x""y". An empty list gives empty text, and
        // an empty item stays empty because no character marks it.
        bool quote = false;
        for (const QChar c : s)
            if (c.unicode() <= 32 || c == QLatin1Char(',') || c == QLatin1Char('"'))
                quote = true;
        if (quote) {
            QString q = s;
            q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            out << QLatin1Char('"') + q + QLatin1Char('"');
        } else {
            out << s;
        }
    }
    return out.join(QLatin1Char(','));
}
} // namespace

// Throws a business exception when another user already has this login name. With AExcludeSelf the
// row with the user's own Id is not counted, so an update that keeps its own name passes.
void TUserService::CheckLoginIdFree(const TUser& UserItem, bool AExcludeSelf) {
    auto fetcher = TEntityFetcher<TUser>::Create(GetPersisterProxy());
    fetcher->Eq(QStringLiteral("LoginId"), UserItem.LoginId);
    if (AExcludeSelf)
        fetcher->Ne(QStringLiteral("Id"), UserItem.Id);
    if (fetcher->GetCount() > 0)
        ThrowBizException(QStringLiteral("登录名【") + UserItem.LoginId + QStringLiteral("】已经存在，请重新输入"));
}

std::unique_ptr<TUser> TUserService::RequireUser(const QString& AUserId) {
    auto user = TEntityFetcher<TUser>::Create(GetPersisterProxy())->GetById(AUserId);
    // An id that no user has is a caller's mistake: say so instead of
    // writing through a missing row.
    if (!user)
        ThrowBizException(QStringLiteral("用户[") + AUserId + QStringLiteral("]不存在"));
    return user;
}

void TUserService::CreateUser(const TUser& UserItem) {
    // The name check comes first, so a duplicate throws before anything is written.
    CheckLoginIdFree(UserItem, false);
    TUser item;
    TAssembler::CopyProperties(UserItem, item);
    // New users start with status "0", and the clear-text password is replaced by its digest
    // before saving.
    item.Status = QStringLiteral("0");
    item.Password = TUtils::MD5String(UserItem.Password);
    SaveEntity(item, false);
}

void TUserService::UpdateUser(const TUser& UserItem) {
    CheckLoginIdFree(UserItem, true);
    // An unknown Id returns quietly, but only after the name check, which may still have thrown.
    auto stored = TEntityFetcher<TUser>::Create(GetPersisterProxy())->GetById(UserItem.Id);
    if (!stored)
        return;
    TUser item;
    TAssembler::CopyProperties(UserItem, item);
    // An empty password keeps the stored digest; any other value is hashed, so callers pass clear
    // text and never a digest.
    item.Password = UserItem.Password.isEmpty() ? stored->Password : TUtils::MD5String(UserItem.Password);
    UpdateEntity(item);
}

void TUserService::RemoveUser(const QString& Id) {
    auto user = TEntityFetcher<TUser>::Create(GetPersisterProxy())->GetById(Id);
    // An unknown id is ignored. Otherwise only the status changes, and the row and its role links
    // stay.
    if (!user)
        return;
    user->Status = QStringLiteral("2");
    UpdateEntity(*user);
}

void TUserService::ChangePassword(const QString& NewPassword, const QString&, const QString& UserId) {
    // An unknown id throws through RequireUser before anything changes.
    auto user = RequireUser(UserId);
    user->Password = TUtils::MD5String(NewPassword);
    UpdateEntity(*user);
}

void TUserService::ChangeNickName(const QString& ANickName, const QString& AUserId) {
    auto user = RequireUser(AUserId);
    user->NickName = ANickName;
    UpdateEntity(*user);
    // When the renamed user is the one logged in, the session's copy is updated too, so it matches
    // the stored record without a new login.
    ISession& session = TApp::GetContext().GetSession();
    TSessionUser current = session.GetCurrentUser();
    if (current.Id == AUserId) {
        current.NickName = ANickName;
        session.SetCurrentUser(current);
    }
}

void TUserService::ChangePortraitPicture(const QString& Id, const QString& PictureAddr) {
    auto user = TEntityFetcher<TUser>::Create(GetPersisterProxy())->GetById(Id);
    // An unknown id is ignored.
    if (!user)
        return;
    user->PortraitPicture = PictureAddr;
    UpdateEntity(*user);
}

void TUserService::GetUserRoleIds(const QString& UserId, QStringList& RoleIds) {
    GetPersister().GetColumn(RoleIds, kRoleIdsSql, QVariant(UserId), -1);
}

QString TUserService::GetUserRoleIds(const QString& UserId) {
    QStringList ids;
    GetUserRoleIds(UserId, ids);
    // The same ids joined as one comma-delimited text, e.g. {"r1", "r 2"} gives r1,"r 2".
    return DelimitedText(ids);
}

void TUserService::SaveUesrRoleIds(const QString& UserId, const QStringList& RoleIds) {
    TPersister& p = GetPersister();
    // Replaces the whole role set: all links go, then one row is inserted per listed id, and the
    // commit runs only after every insert. An id listed twice is inserted twice.
    TTransaction tx(p);
    p.ExecuteNoneQuery(QStringLiteral("DELETE FROM xt_user_role WHERE user_id=:1"), QVariant(UserId));
    for (const QString& id : RoleIds)
        p.ExecuteNoneQuery(QStringLiteral("INSERT INTO xt_user_role (user_id,role_id) VALUES(:1,:2)"),
                           QVariantList{UserId, id});
    tx.Commit();
}

void TUserService::GetUserModules(const QString& UserId, TObjectListEx<TModuleItem>& Modules) {
    QStringList roleIds;
    GetUserRoleIds(UserId, roleIds);
    // Without roles there are no modules; the IN list would otherwise be empty.
    if (roleIds.isEmpty())
        return;
    // Each role id is bound as a parameter of its own: whatever an id holds
    // stays a value and never becomes part of the statement.
    QStringList markers;
    QVariantList args;
    for (const QString& id : std::as_const(roleIds)) {
        args << id;
        // The marker number follows the growing argument count. Example: ids {a, b, c} give
        // :1,:2,:3, so the statement ends with IN(:1,:2,:3).
        markers << QLatin1Char(':') + QString::number(args.size());
    }
    auto ds = GetPersister().Query(
        QStringLiteral("SELECT DISTINCT module_id FROM xt_role_permission WHERE role_id IN(") +
            markers.join(QLatin1Char(',')) + QLatin1Char(')'),
        args);
    QStringList moduleIds;
    for (ds->First(); !ds->Eof(); ds->Next())
        moduleIds << ds->Fields(0).AsString();
    // On either early return Modules is left exactly as the caller passed it.
    if (moduleIds.isEmpty())
        return;
    TEntityFetcher<TModuleItem>::Create(GetPersisterProxy())->IsIn(QStringLiteral("Id"), moduleIds)->List(Modules);
}

std::unique_ptr<TUser> TUserService::Login(const QString& LoginId, const QString& Password, QString& AErrorMessage) {
    AErrorMessage.clear();
    try {
        auto user = TEntityFetcher<TUser>::Create(GetPersisterProxy())->Eq(QStringLiteral("LoginId"), LoginId)->GetOne();
        // An unknown login name and a wrong password end in the same message, so the reply does
        // not tell which was wrong.
        if (user && TUtils::MD5String(Password) == user->Password) {
            user->IsAdmin = false;
            QStringList roleIds;
            GetUserRoleIds(user->Id, roleIds);
            for (const QString& roleId : roleIds) {
                auto role = TEntityFetcher<TRole>::Create(GetPersisterProxy())->GetById(roleId);
                // The first administrator role is enough; the remaining roles are not fetched.
                if (role && role->IsAdmin) {
                    user->IsAdmin = true;
                    break;
                }
            }
            return user;
        }
        AErrorMessage = QStringLiteral("登录用户名或者密码错误");
        return nullptr;
    } catch (const ETambException& e) {
        AErrorMessage = e.Message();
        return nullptr;
    }
}
