#include "TambApp.Biz.Impl.MiscService.h"

#include "Tamb.App.h"
#include "Tamb.Remote.h"
#include "Tamb.Xml.h"

namespace {
[[noreturn]] void NotAvailable(const char* AOperation) {
    throw ETambException(QStringLiteral("此版本暂不提供该功能(%1)").arg(QLatin1String(AOperation)));
}

QString FirstValue(TPersister& p, const QString& sql, const QVariantList& args) {
    auto ds = p.Query(sql, args, 1);
    return ds->IsEmpty() ? QString() : ds->Fields(0).AsString();
}
} // namespace

QString TMiscService::GetTaxpayerIdByCertSerialNo(const QString&, QString&) { NotAvailable("GetTaxpayerIdByCertSerialNo"); }
QString TMiscService::VerifyCA(const QString&, const QString&) { NotAvailable("VerifyCA"); }
QString TMiscService::VerifyCA(const QString&) { NotAvailable("VerifyCA"); }
QString TMiscService::VerifyCAByTaxpayerNo(const QString&) { NotAvailable("VerifyCAByTaxpayerNo"); }
bool TMiscService::IsCaRevoked(QString&) { NotAvailable("IsCaRevoked"); }
QString TMiscService::GetTaxpayerIdByNo(const QString&, QString&) { NotAvailable("GetTaxpayerIdByNo"); }
int TMiscService::CleanTrialBusinessData(QString&) { NotAvailable("CleanTrialBusinessData"); }
QString TMiscService::GetPersonalIncomeTax(const QString&, const QString&) { NotAvailable("GetPersonalIncomeTax"); }

void TMiscService::readNotice(const QString& ANoticeId, const QString& ATaxpayerId) {
    GetPersister().ExecuteNoneQuery(QStringLiteral("UPDATE t_notices SET ydbz=:1 WHERE tzggid=:2 AND djxh=:3"),
                                    QVariantList{QStringLiteral("1"), ANoticeId, ATaxpayerId});
}

void TMiscService::readRiskMessage(const QString& ANoticeId, const QString& ATaxpayerId) {
    GetPersister().ExecuteNoneQuery(QStringLiteral("UPDATE t_riskMessage SET ydbz=:1 WHERE fxqbid=:2 AND djxh=:3"),
                                    QVariantList{QStringLiteral("1"), ANoticeId, ATaxpayerId});
}

QString TMiscService::RiskColumn(const QString& AColumn, const QString& ADjxh, const QString& AId) {
    return FirstValue(GetPersister(),
                      QStringLiteral("SELECT ") + AColumn + QStringLiteral(" FROM t_riskMessage WHERE djxh=:1 AND fxqbid=:2"),
                      QVariantList{ADjxh, AId});
}

QString TMiscService::NoticeType(THashMap& NoticeMap) {
    const QString djxh = TApp::GetContext().GetSession().GetCurrentTaxpayer().djxh;
    QString id = NoticeMap.GetString(QStringLiteral("fxqbid"));
    if (id.isEmpty())
        id = FirstValue(GetPersister(), QStringLiteral("SELECT fxqbid FROM t_riskMessage WHERE djxh=:1 AND YDBZ=:2"),
                        QVariantList{djxh, QStringLiteral("0")});
    else
        id = FirstValue(GetPersister(), QStringLiteral("SELECT fxqbid FROM t_riskMessage WHERE djxh=:1 AND fxqbid=:2"),
                        QVariantList{djxh, id});
    const QString fxbt = RiskColumn(QStringLiteral("fxbt"), djxh, id);
    const QString fbsj = RiskColumn(QStringLiteral("fbsj"), djxh, id);
    const QString fxnr = RiskColumn(QStringLiteral("fxnr"), djxh, id);
    const QString fsr = RiskColumn(QStringLiteral("fsr"), djxh, id);
    NoticeMap.Put(QStringLiteral("fxqbid"), id);
    NoticeMap.Put(QStringLiteral("fxbt"), fxbt);
    NoticeMap.Put(QStringLiteral("fbsj"), fbsj);
    NoticeMap.Put(QStringLiteral("fxnr"), fxnr);
    NoticeMap.Put(QStringLiteral("fsr"), fsr);
    return QString();
}

QString TMiscService::SendNoticeData(const QString& kzlx, const QString& ANoticeId) {
    QString result;
    try {
        const QString body = QStringLiteral("<fxqbid>") + TXmlUtils::Escape(ANoticeId) +
                             QStringLiteral("</fxqbid><ywxtDm>01</ywxtDm><ywhjDm></ywhjDm><kzlxDm>") +
                             TXmlUtils::Escape(kzlx) + QStringLiteral("</kzlxDm>");
        // The reply holds nothing to read, but a reply that is not taxML (a
        // web page from a wrong address, say) did not reach the platform.
        TXmlUtils::TaxMlFromBytes(ServiceLocator::GetService<ITaxRemoteService>()->CallServiceBytes(
            QStringLiteral("DZSWJ.ZHGLXT.XXFW.WDXX.SAVEFXQBXX"), body, false));
        result = QStringLiteral("risk_success");
    } catch (const ETambException& e) {
        result = e.Message();
    }
    if (kzlx == QLatin1String("02")) {
        const QString djxh = TApp::GetContext().GetSession().GetCurrentTaxpayer().djxh;
        GetPersister().ExecuteNoneQuery(QStringLiteral("DELETE FROM t_riskMessage WHERE fxqbid=:1 AND djxh=:2"),
                                        QVariantList{ANoticeId, djxh});
    }
    return result;
}
