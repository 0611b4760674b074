/*
 * Thin functions over the local database and the session manager for the login flow. Each resolves
 * a typed login name to a user id and turns an ETambException into a false result or a message.
 */
#include "Tamb.Shell.LocalData.h"

#include "Tamb.Data.Persister.h"
#include "Tamb.ShippedPassword.h"

// Defined with the local database in the host library.
TSessionTaxpayer TambLoadSessionTaxpayer(const QString& taxpayerId);

bool TambShell::OpenLocalDatabase(QString& AError) {
    try {
        // The first use of the connection creates or updates the schema.
        TDatabase::Default()->Persister();
        return true;
    } catch (const ETambException& e) {
        AError = e.Message();
        return false;
    }
}

QString TambShell::UserIdOf(const QString& AUser) {
    // People type their login name; the user id is accepted as well.
    auto ds = TDatabase::Default()->Persister().Query(
        QStringLiteral("SELECT id FROM xt_user WHERE login_id=:1"), QVariantList{AUser}, 1);
    // When no row matches, the input is returned unchanged, so a user id typed directly passes
    // through.
    return ds->IsEmpty() ? AUser : ds->Fields(0).AsString();
}

bool TambShell::LogIn(const QString& AUserId, const QString& APassword, QString& AError) {
    QString userId;
    try {
        // A failed lookup reports its message and never reaches SetCurrentUser.
        userId = UserIdOf(AUserId);
    } catch (const ETambException& e) {
        AError = e.Message();
        return false;
    }
    return TSessionManager::SetCurrentUser(userId, APassword, AError);
}

bool TambShell::PasswordMustChange(const QString& AUser, const QString& APassword) {
    try {
        // A lookup that throws counts as no change needed, so the normal login then reports the
        // problem.
        return TShippedPassword::MustChange(UserIdOf(AUser), APassword);
    } catch (const ETambException&) {
        return false;
    }
}

bool TambShell::ChangeShippedPasswordAndLogIn(const QString& AUser, const QString& AOldPassword,
                                              const QString& ANewPassword, QString& AError) {
    QString userId;
    try {
        userId = UserIdOf(AUser);
    } catch (const ETambException& e) {
        AError = e.Message();
        return false;
    }
    // Logs in only when the change succeeded, and with the new password; either step may fill
    // AError.
    return TShippedPassword::Change(userId, AOldPassword, ANewPassword, AError) &&
           TSessionManager::SetCurrentUser(userId, ANewPassword, AError);
}

bool TambShell::FirstRun() {
    // Checks the built-in administrator against the shipped password text.
    return TShippedPassword::MustChange(QStringLiteral("admin"), QString::fromLatin1(TShippedPassword::Text));
}

TSessionTaxpayer TambShell::LoadTaxpayer(const QString& ATaxpayerId) { return TambLoadSessionTaxpayer(ATaxpayerId); }

void TambShell::RememberTaxpayer(const QString& ATaxpayerId) { TSessionManager::RememberTaxpayer(ATaxpayerId); }

bool TambShell::RestoreTaxpayer() {
    try {
        return TSessionManager::RestoreTaxpayer();
    } catch (const ETambException&) {
        return false; // the user picks a taxpayer then
    }
}
