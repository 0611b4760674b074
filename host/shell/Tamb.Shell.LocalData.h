#pragma once
// What the client needs of the local database: opening it, logging a local
// user in, and the taxpayer that is current between runs.
#include "Tamb.App.h"

namespace TambShell {
// Opens the database in the data folder (created with its seed at first
// start). On failure returns false with a message for the user.
bool OpenLocalDatabase(QString& AError);
// Checks the password of the local user and makes the user current.
bool LogIn(const QString& AUserId, const QString& APassword, QString& AError);
// The id of the user with this login name (the id itself is accepted too).
QString UserIdOf(const QString& AUser);
// True when the password opens the account but is the shipped one, which
// this installation lets no one use: it must be changed before logging in.
bool PasswordMustChange(const QString& AUser, const QString& APassword);
// Changes such a password and logs the user in with the new one.
bool ChangeShippedPasswordAndLogIn(const QString& AUser, const QString& AOldPassword,
                                   const QString& ANewPassword, QString& AError);
// True on the first start of an installation: the built-in administrator
// still has the shipped password, which must be changed at this login.
bool FirstRun();
// The taxpayer row with this id as the session holds it; empty when unknown.
TSessionTaxpayer LoadTaxpayer(const QString& ATaxpayerId);
// Kept for the next start.
void RememberTaxpayer(const QString& ATaxpayerId);
// Makes the taxpayer of the last run current (or the one the data folder
// starts with). False when there is none.
bool RestoreTaxpayer();
} // namespace TambShell
