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
// The taxpayer row with this id as the session holds it; empty when unknown.
TSessionTaxpayer LoadTaxpayer(const QString& ATaxpayerId);
// Kept for the next start.
void RememberTaxpayer(const QString& ATaxpayerId);
// Makes the taxpayer of the last run current (or the one the data folder
// starts with). False when there is none.
bool RestoreTaxpayer();
} // namespace TambShell
