#pragma once
// Native actions of the namespace "user": the local users of the client,
// for the page that administers them. Every action answers at once.
//
// A user is a JSON object with one member per property of the user record
// ("id", "loginId", "name", "nickName", "status", "portraitPicture",
// "createdOn", "isAdmin"); the stored password hash never leaves the client.
#include <QObject>
#include <QString>
#include <QVariant>

class TUserWebActions : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE TUserWebActions() = default;

    // The logged-in user; "isAdmin" says whether the login has an
    // administrator role.
    Q_INVOKABLE QVariant GetCurrentUserDetail();
    // The active users but the built-in administrator, in store order.
    Q_INVOKABLE QVariant GetUsers();
    // Creates a user when "id" is empty (the clear password in "password"),
    // otherwise changes the user's data but not the password. Answers the
    // error message, empty on success.
    Q_INVOKABLE QVariant SaveUserData(const QString& AData);
    // Sets a new password. Answers the error message, empty on success.
    Q_INVOKABLE QVariant ChangePassword(const QString& AUserId, const QString& AOldPassword,
                                        const QString& ANewPassword);
    // "{}" when there is no such user.
    Q_INVOKABLE QVariant GetUserDetail(const QString& AUserId);
    // Marks the user removed; the record stays.
    Q_INVOKABLE void RemoveUser(const QString& AUserId);
    // Logs another user in with that user's password. Answers the error
    // message, empty on success.
    Q_INVOKABLE QVariant SwitchUser(const QString& AUserId, const QString& APassword);
};
