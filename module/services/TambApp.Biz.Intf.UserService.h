#pragma once
// The local users of the client, their roles and modules.
#include "Tamb.Container.h"
#include "Tamb.Core.h"
#include "Tamb.Data.Entity.h"
#include "TambApp.Data.Entities.h"

#include <QStringList>
#include <memory>

class IUserService {
    TAMB_INTERFACE(IUserService)
public:
    virtual ~IUserService() = default;
    virtual void CreateUser(const TUser& UserItem) = 0;
    virtual void UpdateUser(const TUser& UserItem) = 0;
    virtual void RemoveUser(const QString& Id) = 0;
    virtual void ChangePassword(const QString& NewPassword, const QString& OldPassword, const QString& UserId) = 0;
    virtual void ChangeNickName(const QString& ANickName, const QString& AUserId) = 0;
    virtual QString GetUserRoleIds(const QString& UserId) = 0;
    virtual void GetUserRoleIds(const QString& UserId, QStringList& RoleIds) = 0;
    virtual void SaveUesrRoleIds(const QString& UserId, const QStringList& RoleIds) = 0;
    virtual void GetUserModules(const QString& UserId, TObjectListEx<TModuleItem>& Modules) = 0;
    // The user when the login succeeds (the caller owns it), else null with AErrorMessage set.
    virtual std::unique_ptr<TUser> Login(const QString& LoginId, const QString& Password, QString& AErrorMessage) = 0;
    virtual void ChangePortraitPicture(const QString& Id, const QString& PictureAddr) = 0;
};
