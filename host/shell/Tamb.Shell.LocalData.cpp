#include "Tamb.Shell.LocalData.h"

#include "Tamb.Data.Persister.h"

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

bool TambShell::LogIn(const QString& AUserId, const QString& APassword, QString& AError) {
    // People type their login name; the user id is accepted as well.
    QString userId = AUserId;
    try {
        auto ds = TDatabase::Default()->Persister().Query(QStringLiteral("SELECT id FROM xt_user WHERE login_id=:1"),
                                                          QVariantList{AUserId}, 1);
        if (!ds->IsEmpty())
            userId = ds->Fields(0).AsString();
    } catch (const ETambException& e) {
        AError = e.Message();
        return false;
    }
    return TSessionManager::SetCurrentUser(userId, APassword, AError);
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
