// The session's taxpayer and user, read from the local database.
#include "Tamb.App.h"
#include "Tamb.Data.Persister.h"
#include "Tamb.Data.SessionData.h"
#include "Tamb.Utils.h"

namespace {
const QString kLastTaxpayerKey = QStringLiteral("LAST_TAXPAYER_ID");

TPersister& Db() { return TDatabase::Default()->Persister(); }
} // namespace

TSessionTaxpayer TambLoadSessionTaxpayer(const QString& taxpayerId) {
    if (taxpayerId.isEmpty())
        return {};
    auto ds = Db().Query(QStringLiteral("SELECT id,djxh,nsrsbh,nsrmc FROM t_taxpayers WHERE id=:1"),
                         QVariantList{taxpayerId}, 1);
    if (ds->IsEmpty())
        return {};
    return {ds->Fields(0).AsString(), ds->Fields(1).AsString(), ds->Fields(2).AsString(), ds->Fields(3).AsString()};
}

bool TSessionManager::SetCurrentUser(const QString& userId, const QString& password, QString& AError) {
    AError.clear();
    try {
        auto ds = Db().Query(
            QStringLiteral("SELECT id,login_id,name,nick_name,password,status,portrait_picture FROM xt_user WHERE id=:1"),
            QVariantList{userId}, 1);
        // Unknown user and wrong password read the same to whoever is trying.
        if (ds->IsEmpty() || TUtils::MD5String(password) != ds->FieldByName(QStringLiteral("password")).AsString()) {
            AError = QStringLiteral("登录用户名或者密码错误");
            return false;
        }
        if (ds->FieldByName(QStringLiteral("status")).AsString() != QLatin1String("0")) {
            AError = QStringLiteral("用户[%1]已被停用，不能登录").arg(ds->FieldByName(QStringLiteral("login_id")).AsString());
            return false;
        }
        TSessionUser user;
        user.Id = ds->Fields(0).AsString();
        user.LoginId = ds->Fields(1).AsString();
        user.Name = ds->Fields(2).AsString();
        user.NickName = ds->Fields(3).AsString();
        user.PortraitPicture = ds->Fields(6).AsString();
        auto admin = Db().Query(QStringLiteral("SELECT COUNT(1) FROM xt_user_role a INNER JOIN xt_role b ON a.role_id=b.id "
                                               "WHERE a.user_id=:1 AND b.is_admin=1"),
                                QVariantList{user.Id}, 1);
        user.IsAdmin = !admin->IsEmpty() && admin->Fields(0).AsInteger() > 0;
        TApp::GetContext().GetSession().SetCurrentUser(user);
        return true;
    } catch (const ETambException& e) {
        AError = e.Message();
        return false;
    }
}

QString TSessionManager::LastTaxpayerId() { return TPersisterSessionDataUtils::GetValue(kLastTaxpayerKey, QString()); }

void TSessionManager::RememberTaxpayer(const QString& id) {
    TPersisterSessionDataUtils::SaveData(kLastTaxpayerKey, id, QString());
}

bool TSessionManager::RestoreTaxpayer() {
    const TSessionTaxpayer t = TambLoadSessionTaxpayer(LastTaxpayerId());
    if (t.IsEmpty())
        return false;
    TApp::GetContext().GetSession().SetCurrentTaxpayer(t);
    return true;
}
