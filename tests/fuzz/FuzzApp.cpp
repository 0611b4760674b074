/*
 * Prepares a fuzz process: data and config folders in the run folder, Qt started, and with
 * ASession a current user and taxpayer plus a stored row for that taxpayer.
 */
#include "FuzzApp.h"

#include "Tamb.App.h"
#include "Tamb.Data.Persister.h"

#include <cstdlib>

namespace FuzzApp {

void StartApplication(int* argc, char*** argv, bool ASession) {
#ifdef OVRA_FUZZ_ROOT
    // Overwrite flag 0 keeps an OVRA_ROOT already set in the environment.
    setenv("OVRA_ROOT", OVRA_FUZZ_ROOT, 0);
#endif
    const QString folder = FuzzSupport::RunFolder();
    TApp::Configure(QString(), folder + QStringLiteral("/data"), folder + QStringLiteral("/config"));
    FuzzSupport::StartQt(argc, argv);
    // Without a session nothing is stored and no user or taxpayer is current.
    if (!ASession)
        return;
    TSessionUser user;
    user.Id = user.LoginId = QStringLiteral("admin");
    user.Name = QStringLiteral("系统管理员");
    TApp::GetContext().GetSession().SetCurrentUser(user);
    TSessionTaxpayer t;
    t.Id = t.djxh = QString::fromLatin1(CurrentDjxh);
    t.nsrsbh = QStringLiteral("91210100MA0XK7QW3R");
    TApp::GetContext().GetSession().SetCurrentTaxpayer(t);
    // INSERT OR IGNORE leaves an existing row with the same key as it is. :1 fills both id and
    // djxh, and :2 fills both nsrsbh and security_login_id.
    TDatabase::Default()->Persister().ExecuteNoneQuery(
        QStringLiteral("INSERT OR IGNORE INTO t_taxpayers (id, djxh, nsrsbh, nsrmc, enabled, security_login_id) "
                       "VALUES (:1, :1, :2, '沈阳北辰商贸有限公司', 1, :2)"),
        QVariantList{t.djxh, t.nsrsbh});
}

} // namespace FuzzApp
