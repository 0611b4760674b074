/*
 * Declares the local user service, which implements IUserService on TBaseService's persistence.
 * Two private helpers are shared by the public operations.
 */
#pragma once
// The local users of the client: passwords, nicknames, pictures, roles and
// the modules their roles permit. Everything is local.
#include "Tamb.Data.Persister.h"
#include "TambApp.Biz.Intf.UserService.h"

class TUserService final : public TBaseService, public IUserService {
public:
    TUserService() = default;

    void CreateUser(const TUser& UserItem) override;
    void UpdateUser(const TUser& UserItem) override;
    void RemoveUser(const QString& Id) override;
    void ChangePassword(const QString& NewPassword, const QString& OldPassword, const QString& UserId) override;
    void ChangeNickName(const QString& ANickName, const QString& AUserId) override;
    QString GetUserRoleIds(const QString& UserId) override;
    void GetUserRoleIds(const QString& UserId, QStringList& RoleIds) override;
    void SaveUesrRoleIds(const QString& UserId, const QStringList& RoleIds) override;
    void GetUserModules(const QString& UserId, TObjectListEx<TModuleItem>& Modules) override;
    std::unique_ptr<TUser> Login(const QString& LoginId, const QString& Password, QString& AErrorMessage) override;
    void ChangePortraitPicture(const QString& Id, const QString& PictureAddr) override;

private:
    // Loads a user or throws a business exception that names the id; ChangePassword and
    // ChangeNickName depend on it.
    std::unique_ptr<TUser> RequireUser(const QString& AUserId);
    // Throws when the login name is taken; AExcludeSelf skips the row that carries the user's own
    // Id.
    void CheckLoginIdFree(const TUser& UserItem, bool AExcludeSelf);
};
