/*
 * Answers the UI's questions about the user's certificate key, notices, risk messages, practice
 * data and personal income tax declarations, each method standing alone. Local lookups go through
 * GetPersister, with FirstValue reading the first column of the first row. Platform requests go
 * through Ask, which sends a taxML body to a service id and parses the reply bytes. Key checks
 * combine the local certificate tools (CheckLocalKey), a challenge-response with the platform
 * (VerifyCA with a serial number) and an HTTP revocation query whose reply ReadRevocationAnswer
 * checks. Many methods turn exceptions into a returned message or an error out-parameter instead
 * of letting them escape.
 */
#include "TambApp.Biz.Impl.MiscService.h"

#include "Tamb.App.h"
#include "Tamb.Corvil.h"
#include "Tamb.Crypto.h"
#include "Tamb.Data.Dicts.h"
#include "Tamb.Http.h"
#include "Tamb.Log.h"
#include "Tamb.Remote.h"
#include "Tamb.Xml.h"
#include "TambApp.Biz.XmlText.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Service ids passed through Ask, one for each platform request this file makes.
const QString SidDjxhBySerialNo = QStringLiteral("SWZJ.DZSWJ.JSPT.XTKJ.QUERYDJXHBYXLH");
const QString SidKeyCheck = QStringLiteral("SWZJ.DZSWJ.JSPT.XTKJ.LNUSERKEYCHECK");
const QString SidKeyVerify = QStringLiteral("SWZJ.DZSWJ.JSPT.XTKJ.LNUSERKEYVERIFY");
const QString SidNaturalPerson = QStringLiteral("SWZJ.GSGL.SB.CXZRRDJXXWBXT");
const QString SidDeclarations = QStringLiteral("SWZJ.GSGL.SB.CXSBQK");

// Returned when the key in use is bound to a taxpayer other than the expected one; used both by
// CheckLocalKey and by VerifyCA when the serial numbers differ.
const QString KeyOfAnotherTaxpayer =
    QStringLiteral("您插入的优Key不是当前纳税人所绑定的Key不一致,请插入正确的优Key");

// Credentials of the revocation service's connection, in the installation
// folder; the reply is proven with the service's certificate.
const QString RevocationPassPhrase = QStringLiteral("8pqtt5mm^K2771");
// File names joined to the application root path in IsCaRevoked: the first two set up the client
// side of the connection, and the third is the certificate passed to ReadRevocationAnswer.
const QString RevocationKeyFile = QStringLiteral("halvern.dll");
const QString RevocationCertFile = QStringLiteral("dremmick.dll");
const QString RevocationServiceCert = QStringLiteral("sollent.dll");

// Bodies filled by XmlFormat, whose %s slots take the listed values in order: certificate kind,
// number and name for the person query; registration number and date range for the declaration
// query.
const QString NaturalPersonTemplate =
    QStringLiteral("<djxh></djxh><zjzlDm>%s</zjzlDm><zjhm>%s</zjhm><xm>%s</xm><nsrsbh></nsrsbh>");
const QString DeclarationsTemplate = QStringLiteral("<djxh>%s</djxh><sbrqq>%s</sbrqq><sbrqz>%s</sbrqz>");

// Reads at most one row (the 1 passed to Query) and returns its first column as text. An empty
// result also gives an empty string, so callers cannot tell a missing row from an empty value.
QString FirstValue(TPersister& p, const QString& sql, const QVariantList& args) {
    auto ds = p.Query(sql, args, 1);
    return ds->IsEmpty() ? QString() : ds->Fields(0).AsString();
}

// The reply of a taxML service read from its bytes as received. A reply that
// is not taxML (a web page, a broken document) raises; it is never read as
// an answer without values.
TXmlDocument Ask(const QString& AServiceId, const QString& ABody) {
    return TXmlUtils::TaxMlFromBytes(
        ServiceLocator::GetService<ITaxRemoteService>()->CallServiceBytes(AServiceId, ABody, false));
}

// Looks AName up under the reply's root element through CNT, so a name that lies deeper in the
// reply is not reached from here.
QString RootText(const TXmlDocument& ADoc, const QString& AName) {
    return TXmlUtils::CNT(ADoc.DocumentElement(), AName);
}

// A text for JSON: the value quoted and escaped.
QString JsonString(const QString& AText) {
    // Wraps the text in a one-element array and serializes it compactly, so a"b becomes ["a\"b"];
    // mid(1, size-2) strips the brackets and leaves "a\"b", with its quotes.
    const QByteArray a = QJsonDocument(QJsonArray{AText}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(a.mid(1, a.size() - 2));
}

// A member of the page's conditions as text; a number sent unquoted (a
// document kind code) reads as its digits.
QString ConditionText(const QJsonObject& AObject, const char* AName) {
    const QJsonValue v = AObject.value(QLatin1String(AName));
    if (v.isDouble()) {
        const double d = v.toDouble();
        // A whole number prints without a fraction, so 4.0 reads as "4", while 4.5 keeps "4.5".
        // Anything that is neither a number nor a string (null, missing, bool) gives empty text.
        return d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d);
    }
    return v.isString() ? v.toString() : QString();
}

// The text of the revocation service's "error" member. An error the service
// sent without words must still read as a failure, never as "not revoked".
QString ErrorText(const QJsonValue& AError) {
    QString text;
    if (AError.isString())
        text = AError.toString();
    else if (AError.isObject())
        text = AError.toObject().value(QStringLiteral("message")).toString();
    else if (AError.isDouble())
        text = QString::number(AError.toDouble());
    // Emptiness is judged after trimming: an error of only spaces, or an object without a message,
    // falls back to the fixed failure text. Any other text is returned untrimmed.
    return text.trimmed().isEmpty() ? QStringLiteral("证书吊销状态查询失败,服务端返回了错误") : text;
}

// Tax period of a declaration made on ADate: the year up to the end of the
// month before (a declaration in January covers the whole previous year).
void TaxPeriodOf(const QString& ADate, QString& AFrom, QString& ATo) {
    TDateTime when;
    // Only the first 19 characters (a date and a time to the second) are parsed, so a trailing
    // fraction is ignored. Text that does not parse raises rather than giving an empty period.
    if (!TDateTime::TryParse(ADate.trimmed().left(19), when))
        throw ETambException(QStringLiteral("税务机关返回的申报日期[%1]格式不正确").arg(ADate));
    const QDate d = when.Date();
    // For a date in March of year Y, p is the first of February, ATo becomes the day before the
    // first of March, and AFrom becomes the first of January of Y. For a date in January, p falls
    // in December of the previous year, which yields that whole year.
    const QDate p = QDate(d.year(), d.month(), 1).addMonths(-1);
    ATo = p.addMonths(1).addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
    AFrom = QDate(p.year(), 1, 1).toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

// Splits the fixed list on each call, trimming each name and dropping empty pieces, so a stray
// comma adds no table. Only the joined text is static.
QStringList TMiscService::TrialBusinessTables() {
    static const QString names = QStringLiteral(
        "t_notices,t_tax_declare_duty_infos,t_tax_declare_infos,t_tax_declare_payment_vouchers,"
        "xt_persister_session_data,t_tax_tripartite_agreements,"
        "t_tax_declare_source_bdcjbxx,t_tax_declare_source_bdcxmdjbgdjmx,t_tax_declare_source_cbqkxx,"
        "t_tax_declare_source_cjjzsymx,t_tax_declare_source_clqkxx,t_tax_declare_source_czjzsymx,"
        "t_tax_declare_source_dczwxx,t_tax_declare_source_dwjzxx,t_tax_declare_source_fbgcqk,"
        "t_tax_declare_source_fwsyxx,t_tax_declare_source_grsds_jmssx,t_tax_declare_source_grsds_kjgrsdsbgb,"
        "t_tax_declare_source_grsds_ssxd,t_tax_declare_source_jsqxmxx,t_tax_declare_source_jzghxkz,"
        "t_tax_declare_source_jzygcxm,t_tax_declare_source_sgxkzxx,t_tax_declare_source_syjfbfqk,"
        "t_tax_declare_source_tdsyxx,t_tax_declare_source_tdsyysxx,t_tax_declare_source_tdxx_jzbdc,"
        "t_tax_declare_source_thjjfgqk,t_tax_declare_source_wcjyhdssglzm,t_tax_declare_source_xsxkz,"
        "t_tax_declare_source_ydghxx,t_tax_declare_source_ysjmxx,"
        "t_tax_declare_tydkdjmx_infos,t_tax_declare_unpaid_infos,t_tax_declare_vehicle_ship_dkdszy,"
        "t_tax_declare_vehicle_ship_infos,t_tax_declare_vehicle_ship_nsrjbxx,"
        "t_tax_declare_vehicle_ship_yhjszy,t_tax_declare_wtdz_mxxx,t_tax_declare_wtdz_nsrjbxx,"
        "t_tax_declare_wtdz_swsxzy,t_tax_declare_wtdz_yhzszy");
    QStringList out;
    for (const QString& name : names.split(QLatin1Char(',')))
        if (!name.trimmed().isEmpty())
            out << name.trimmed();
    return out;
}

// Checks the local cache first: a stored t_taxpayer_ca row answers without asking the platform. A
// failing local query returns its message and never reaches the platform; only an empty result
// asks the platform, whose answer is then stored.
QString TMiscService::GetTaxpayerIdByCertSerialNo(const QString& ASerialNo, QString& AErrorMessage) {
    AErrorMessage.clear();
    QString djxh;
    try {
        djxh = FirstValue(GetPersister(),
                          QStringLiteral("SELECT taxpayer_id FROM t_taxpayer_ca WHERE ca_serial_no=:1"),
                          QVariantList{ASerialNo});
    } catch (const ETambException& e) {
        AErrorMessage = e.Message();
        return QString();
    }
    if (!djxh.isEmpty())
        return djxh;

    TXmlDocument reply;
    try {
        reply =
            Ask(SidDjxhBySerialNo, QStringLiteral("<xlh>") + XmlEscape(ASerialNo) + QStringLiteral("</xlh>"));
    } catch (const ETambException& e) {
        // A failing call or an unreadable reply shows the user the generic unbound-or-invalid-key
        // message, while the real cause goes only to the log.
        AErrorMessage = QStringLiteral("优Key未绑定纳税人或者插入的是无效的优Key");
        TDebugUtils::TraceAndLog(QStringLiteral("通过证书序列号获取登记序号失败,") + e.Message());
        return QString();
    }
    // Any ret_code other than "0", a missing one included, counts as a rejection, and its message
    // carries the platform's ret_msg.
    if (RootText(reply, QStringLiteral("x:ret_code")) != QLatin1String("0")) {
        AErrorMessage =
            QStringLiteral("插入的优Key设备不正确,") + RootText(reply, QStringLiteral("x:ret_msg"));
        return QString();
    }
    djxh = RootText(reply, QStringLiteral("x:djxh"));
    // A success without a registration number binds the key to nobody; a
    // cached empty number would only make every later lookup fail.
    if (djxh.isEmpty()) {
        AErrorMessage = QStringLiteral("优Key未绑定纳税人或者插入的是无效的优Key");
        return QString();
    }
    try {
        GetPersister().ExecuteNoneQuery(
            QStringLiteral("INSERT INTO t_taxpayer_ca (ca_serial_no,taxpayer_id) VALUES(:1,:2)"),
            QVariantList{ASerialNo, djxh});
    } catch (const ETambException& e) {
        // The answer stands without the cache (another task may have stored
        // the same key a moment ago); the next call asks the platform again.
        TLoggerUtils::Error(QStringLiteral("保存优Key与纳税人的对应关系失败,") + e.Message());
    }
    return djxh;
}

// Each tool call leaves its message in result when it fails, so the first failing step's text is
// returned. A key without a number returns whatever GetTaxpayerNo left in result, with no
// comparison. AExpectedNo runs only after the key has passed, so VerifyCA's database lookup is
// skipped when no usable key is present.
QString TMiscService::CheckLocalKey(const std::function<QString()>& AExpectedNo) {
    QString result;
    if (!TCorvilTools::InitClientCert(result) || !TCorvilTools::Verify(result))
        return result;
    const QString no = TCorvilTools::GetTaxpayerNo(result);
    if (no.isEmpty())
        return result;
    // The comparison is exact: an expected number that is empty (no t_taxpayers row for the id)
    // never matches a non-empty key number.
    return AExpectedNo() == no ? QString() : KeyOfAnotherTaxpayer;
}

QString TMiscService::VerifyCA(const QString& ATaxpayerId) {
    // The lambda captures ATaxpayerId by reference, which holds because CheckLocalKey calls it
    // before this call returns.
    return CheckLocalKey([&] {
        return FirstValue(GetPersister(), QStringLiteral("SELECT nsrsbh FROM t_taxpayers WHERE djxh=:1"),
                          QVariantList{ATaxpayerId});
    });
}

QString TMiscService::VerifyCAByTaxpayerNo(const QString& ATaxpayerNo) {
    return CheckLocalKey([&] { return ATaxpayerNo; });
}

// Runs a challenge-response in two platform calls. KeyCheck returns a random text, its sealed form
// and the serial number registered for the taxpayer. The local key must decrypt the sealed form
// back to the random text and sign it, and KeyVerify must then answer true for that signature. The
// result is empty on success and a message otherwise; exceptions from either call become their
// message.
QString TMiscService::VerifyCA(const QString& ASerialNo, const QString& ATaxpayerId) {
    try {
        const QString djxh = XmlEscape(ATaxpayerId);
        const TXmlDocument check =
            Ask(SidKeyCheck, QStringLiteral("<djxh>") + djxh + QStringLiteral("</djxh>"));
        if (RootText(check, QStringLiteral("x:ret_code")) != QLatin1String("0"))
            return QStringLiteral("您插入的优Key设备不正确,") + RootText(check, QStringLiteral("x:ret_msg"));
        const QString strRnd = RootText(check, QStringLiteral("x:strRnd"));
        const QString strEncRnd = RootText(check, QStringLiteral("x:strEncRnd"));
        // The serial number is compared before any local key operation, so a key of another
        // taxpayer is reported without decrypting anything.
        if (ASerialNo != RootText(check, QStringLiteral("x:xlh")))
            return KeyOfAnotherTaxpayer;

        QString plain;
        // When a step fails, DecryptData and SignData leave their message in the output text, and
        // that text is returned as is.
        if (!TCorvilTools::DecryptData(strEncRnd, plain))
            return plain;
        if (plain != strRnd)
            return QStringLiteral("您插入的优Key设备不正确");
        QString signedRnd;
        if (!TCorvilTools::SignData(plain, signedRnd))
            return signedRnd;

        const TXmlDocument verify =
            Ask(SidKeyVerify, QStringLiteral("<djxh>") + djxh + QStringLiteral("</djxh><strRnd>") +
                                  XmlEscape(strRnd) + QStringLiteral("</strRnd><signedRnd>") +
                                  XmlEscape(signedRnd) + QStringLiteral("</signedRnd>"));
        // The check ignores case, so "True" and "TRUE" both pass, while a missing x:value fails.
        if (RootText(verify, QStringLiteral("x:value")).toLower() != QLatin1String("true"))
            return QStringLiteral("CA校验不通过，请确认是否插入了正确的优Key设备");
        return QString();
    } catch (const ETambException& e) {
        return e.Message();
    }
}

// The question is asked only when the session's PRODUCTION_MODE is PROD; in any other mode the key
// counts as not revoked, with no message. A false result therefore means "not revoked" only when
// AErrorMessage stays empty.
bool TMiscService::IsCaRevoked(QString& AErrorMessage) {
    AErrorMessage.clear();
    if (TApp::GetContext().GetSession().GetValue(QStringLiteral("PRODUCTION_MODE")).toString() !=
        QLatin1String("PROD"))
        return false;
    try {
        const QString sn = TCorvilTools::GetCertSerialNo();
        // Without a key there is nothing to ask about; an answer for an empty
        // serial number must not pass for "not revoked".
        if (sn.isEmpty()) {
            AErrorMessage = QStringLiteral("请插入CA优Key设备");
            return false;
        }
        const QString url = TApp::GetContext().GetSettings().GetValue(QStringLiteral("CA_SUPPORT_URL"));
        const QString root = TTambApp::GetRootPath() + QLatin1Char('/');
        THttpClient http;
        http.SetPassPhrase(RevocationPassPhrase);
        http.SetKeyFile(root + RevocationKeyFile);
        http.SetCertFile(root + RevocationCertFile);
        // The serial number goes through JsonString, so quotes inside it cannot break the request.
        // The body reads {"sid":1,"data":{"sn":"<sn>"}}.
        const QJsonObject reply = http.PostJSON(url, QStringLiteral("{\"sid\":1,\"data\":{\"sn\":") +
                                                         JsonString(sn) + QStringLiteral("}}"));
        return ReadRevocationAnswer(reply, root + RevocationServiceCert, AErrorMessage);
    } catch (const ETambException& e) {
        AErrorMessage = e.Message();
        return false;
    }
}

bool TMiscService::ReadRevocationAnswer(const QJsonObject& AReply, const QString& AServiceCert,
                                        QString& AErrorMessage) {
    AErrorMessage.clear();
    try {
        // An "error" member decides the outcome even when a "result" member is also present.
        if (AReply.contains(QStringLiteral("error"))) {
            AErrorMessage = ErrorText(AReply.value(QStringLiteral("error")));
            return false;
        }
        const QJsonObject result = AReply.value(QStringLiteral("result")).toObject();
        const QString rnd = result.value(QStringLiteral("rnd")).toString();
        const QByteArray sealed =
            TBase64Utils::DecodeBase64(result.value(QStringLiteral("encryptRnd")).toString().toLatin1());
        // The random text proves the answer's origin: the base64 encryptRnd is opened with the
        // certificate at AServiceCert and must equal rnd exactly. An empty rnd or empty decoded
        // bytes fail before decryption is even tried.
        if (rnd.isEmpty() || sealed.isEmpty() ||
            TOpenSSLUtils::X509CertDecrypt(AServiceCert, sealed) != rnd) {
            AErrorMessage = QStringLiteral("服务端返回的数据不可信任");
            return false;
        }
        // A missing or non-boolean "revoked" member reads as false.
        return result.value(QStringLiteral("revoked")).toBool();
    } catch (const ETambException& e) {
        AErrorMessage = e.Message();
        return false;
    }
}

// An unknown taxpayer number returns empty text with no message; only a database failure sets
// AErrorMessage.
QString TMiscService::GetTaxpayerIdByNo(const QString& ATaxpayerNo, QString& AErrorMessage) {
    AErrorMessage.clear();
    try {
        return FirstValue(GetPersister(), QStringLiteral("SELECT djxh FROM t_taxpayers WHERE nsrsbh=:1"),
                          QVariantList{ATaxpayerNo});
    } catch (const ETambException& e) {
        AErrorMessage = QStringLiteral("查询登记序号失败,") + e.Message();
        return QString();
    }
}

// Only the exact value "Y" counts; a missing row and a failing query both read as not in trial
// mode.
bool TMiscService::IsTrialMode() {
    try {
        return FirstValue(GetPersister(), QStringLiteral("SELECT val FROM xt_helper_data WHERE id=:1"),
                          QVariantList{QStringLiteral("IS_TRIAL_MODE")}) == QLatin1String("Y");
    } catch (const ETambException&) {
        return false;
    }
}

// Returns 300 both when practice data were cleared and when there was nothing to clear (not in
// trial mode). It returns 999 on failure, with AErrorMessage set and logged.
int TMiscService::CleanTrialBusinessData(QString& AErrorMessage) {
    AErrorMessage.clear();
    if (!IsTrialMode())
        return 300;
    try {
        TPersister& p = GetPersister();
        // A single transaction covers every delete and the flag reset; Commit is reached only once
        // every statement has succeeded.
        TTransaction tx(p);
        for (const QString& table : TrialBusinessTables())
            p.ExecuteNoneQuery(QStringLiteral("DELETE FROM ") + table);
        // Resetting IS_TRIAL_MODE to N makes any later call return 300 without deleting again.
        p.ExecuteNoneQuery(QStringLiteral("UPDATE xt_helper_data SET val=:1 WHERE id=:2"),
                           QVariantList{QStringLiteral("N"), QStringLiteral("IS_TRIAL_MODE")});
        tx.Commit();
        return 300;
    } catch (const ETambException& e) {
        AErrorMessage = QStringLiteral("清理练习数据失败,") + e.Message();
        TLoggerUtils::Error(AErrorMessage);
        return 999;
    }
}

// Looks up in two steps. The natural-person query by certificate kind, number and name yields the
// person's registration number, which then drives the declaration query between DJRQQ and DJRQZ.
// The result is a JSON array as text, or an exception's message as plain text. Adjxh is not used.
QString TMiscService::GetPersonalIncomeTax(const QString& Adjxh, const QString& AConditions) {
    Q_UNUSED(Adjxh)
    try {
        QJsonParseError pe;
        const QJsonDocument doc = QJsonDocument::fromJson(AConditions.toUtf8(), &pe);
        if (pe.error != QJsonParseError::NoError || !doc.isObject())
            throw ETambException(QStringLiteral("个人所得税申报查询条件格式不正确"));
        const QJsonObject c = doc.object();
        const QString xm = ConditionText(c, "XM");
        const QString zjhm = ConditionText(c, "ZJHM");
        const QString zjzldm = ConditionText(c, "ZJZLDM");
        const QString djrqq = ConditionText(c, "DJRQQ");
        const QString djrqz = ConditionText(c, "DJRQZ");
        const QString sbbd = ConditionText(c, "SBBD");

        TXmlDocument reply = Ask(SidNaturalPerson, XmlFormat(NaturalPersonTemplate, {zjzldm, zjhm, xm}));
        const TXmlNode person = reply.SelectSingleNode(QStringLiteral("//x:zrrxxgrid/x:zrrxxlb"));
        const QString personDjxh = TXmlUtils::CNT(person, QStringLiteral("x:djxh"));
        // When no person or no number comes back, reply stays the person query's own reply, and
        // the declaration rows below are searched for in it.
        if (!person.IsNull() && !personDjxh.isEmpty())
            reply = Ask(SidDeclarations, XmlFormat(DeclarationsTemplate, {personDjxh, djrqq, djrqz}));

        const QString nsrmc = TApp::GetContext().GetSession().GetCurrentTaxpayer().nsrmc;
        // Members in a fixed order, as the pages have always received them.
        QStringList rows;
        for (const TXmlNode& node : reply.SelectNodes(QStringLiteral("//x:sbqkxx/x:sbqkxxmx"))) {
            const TXmlChildTexts row(node);
            const QString kind = row.Value(QStringLiteral("x:yzpzzlDm"));
            // SBBD filters by document kind code; an empty SBBD keeps every row.
            if (!sbbd.isEmpty() && kind != sbbd)
                continue;
            const QString sbrq = row.Value(QStringLiteral("x:sbrq1"));
            // Without a declaration date, the period falls back to the query's own range. With
            // one, TaxPeriodOf derives the period, and an unparsable date raises, ending the whole
            // query with that message.
            QString from = djrqq, to = djrqz;
            if (!sbrq.isEmpty())
                TaxPeriodOf(sbrq, from, to);
            // YZPZZLDM carries the dictionary text for the kind, not the code itself, while
            // TZFZJZLHM carries the certificate kind code.
            const std::pair<const char*, QString> members[] = {
                {"YZPZXH", row.Value(QStringLiteral("x:yzpzxh"))},
                {"YZPZZLDM", TDicts::GetItemText(QStringLiteral("dm_ex_gssbbd"), kind)},
                {"TZFXM", xm},
                {"TZFZJZLHM", zjzldm},
                {"TZFZJHM", zjhm},
                {"SSQJQ_1", from},
                {"SSQJZ_1", to},
                {"SBRQ1", sbrq},
                {"YBTSEHJ", row.Value(QStringLiteral("x:ybtsehj"))},
                {"NSRMC", nsrmc},
            };
            QStringList fields;
            for (const auto& [name, value] : members)
                fields << QLatin1Char('"') + QLatin1String(name) + QStringLiteral("\":") + JsonString(value);
            rows << QLatin1Char('{') + fields.join(QLatin1Char(',')) + QLatin1Char('}');
        }
        // When no row matches, the result is "[]".
        return QLatin1Char('[') + rows.join(QLatin1Char(',')) + QLatin1Char(']');
    } catch (const ETambException& e) {
        return e.Message();
    }
}

// Marks a notice read by setting ydbz to "1" only for that id and taxpayer; a pair that matches no
// row changes nothing.
void TMiscService::readNotice(const QString& ANoticeId, const QString& ATaxpayerId) {
    GetPersister().ExecuteNoneQuery(
        QStringLiteral("UPDATE t_notices SET ydbz=:1 WHERE tzggid=:2 AND djxh=:3"),
        QVariantList{QStringLiteral("1"), ANoticeId, ATaxpayerId});
}

// Works the same way for risk messages, keyed on fxqbid and djxh.
void TMiscService::readRiskMessage(const QString& ANoticeId, const QString& ATaxpayerId) {
    GetPersister().ExecuteNoneQuery(
        QStringLiteral("UPDATE t_riskMessage SET ydbz=:1 WHERE fxqbid=:2 AND djxh=:3"),
        QVariantList{QStringLiteral("1"), ANoticeId, ATaxpayerId});
}

// Reads one column of the risk message row that matches taxpayer and id; when no row matches, the
// result is empty text.
QString TMiscService::RiskColumn(const QString& AColumn, const QString& ADjxh, const QString& AId) {
    return FirstValue(GetPersister(),
                      QStringLiteral("SELECT ") + AColumn +
                          QStringLiteral(" FROM t_riskMessage WHERE djxh=:1 AND fxqbid=:2"),
                      QVariantList{ADjxh, AId});
}

// Fills NoticeMap with the fields of one risk message of the current taxpayer. It uses the map's
// fxqbid when the map has one, and an unread message (YDBZ 0) otherwise. Each field is a separate
// query; when no row matches, id becomes empty and every field is written as empty. The return
// value is always an empty string.
QString TMiscService::NoticeType(THashMap& NoticeMap) {
    const QString djxh = TApp::GetContext().GetSession().GetCurrentTaxpayer().djxh;
    QString id = NoticeMap.GetString(QStringLiteral("fxqbid"));
    // When several messages are unread, FirstValue takes the first row the query returns, and the
    // SQL sets no order.
    if (id.isEmpty())
        id = FirstValue(GetPersister(),
                        QStringLiteral("SELECT fxqbid FROM t_riskMessage WHERE djxh=:1 AND YDBZ=:2"),
                        QVariantList{djxh, QStringLiteral("0")});
    else
        id = FirstValue(GetPersister(),
                        QStringLiteral("SELECT fxqbid FROM t_riskMessage WHERE djxh=:1 AND fxqbid=:2"),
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

// Reports to the platform how the user handled a risk message (kzlx), returning "risk_success" or
// the error message.
QString TMiscService::SendNoticeData(const QString& kzlx, const QString& ANoticeId) {
    QString result;
    try {
        const QString body = QStringLiteral("<fxqbid>") + XmlEscape(ANoticeId) +
                             QStringLiteral("</fxqbid><ywxtDm>01</ywxtDm><ywhjDm></ywhjDm><kzlxDm>") +
                             XmlEscape(kzlx) + QStringLiteral("</kzlxDm>");
        // The reply holds nothing to read, but a reply that is not taxML (a
        // web page from a wrong address, say) did not reach the platform.
        TXmlUtils::TaxMlFromBytes(ServiceLocator::GetService<ITaxRemoteService>()->CallServiceBytes(
            QStringLiteral("DZSWJ.ZHGLXT.XXFW.WDXX.SAVEFXQBXX"), body, false));
        result = QStringLiteral("risk_success");
    } catch (const ETambException& e) {
        result = e.Message();
    }
    // For kzlx "02", the current taxpayer's local row is deleted whether or not the report reached
    // the platform. A database error here escapes, unlike the report's error.
    if (kzlx == QLatin1String("02")) {
        const QString djxh = TApp::GetContext().GetSession().GetCurrentTaxpayer().djxh;
        GetPersister().ExecuteNoneQuery(
            QStringLiteral("DELETE FROM t_riskMessage WHERE fxqbid=:1 AND djxh=:2"),
            QVariantList{ANoticeId, djxh});
    }
    return result;
}
