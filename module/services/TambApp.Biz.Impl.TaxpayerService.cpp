/*
 * Keeps local taxpayer records in step with the tax platform: imports them, stores their platform
 * credentials and changes those accounts. Each import fetches a JSON answer from the taxpayer
 * remote service, finds or creates the local record by its registration number (djxh) inside one
 * transaction, fills it from the answer, encrypts the password and saves it with SaveTaxpayer. The
 * login and account methods send stored or freshly encrypted credentials to the platform and
 * change local rows only after the platform accepts them. Both remote services are taken from the
 * service locator on first use and kept in fields.
 */
#include "TambApp.Biz.Impl.TaxpayerService.h"

#include "Tamb.App.h"
#include "Tamb.Crypto.h"
#include "Tamb.PinYin.h"
#include "Tamb.Utils.h"
#include "Tamb.Xml.h"
#include "TambApp.Data.EntityPersister.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// kFetchFailed is thrown by the import that raises exceptions; kUnreadableAnswer is reported by
// the paths that return their error through an out-parameter.
const QString kFetchFailed = QStringLiteral("获取信息失败，请检查纳税人识别号、注册用户名和密码是否输入正确");
const QString kUnreadableAnswer = QStringLiteral("税务服务的应答无法识别，请稍候再试");

// The platform's account is called the registered user name on our pages.
QString RegisteredName(QString AText) {
    AText.replace(QStringLiteral("网报用户名"), QStringLiteral("注册用户名"));
    return AText;
}

// False when the text is not a JSON object.
bool ParseObject(const QString& AText, QJsonObject& AObject) {
    // A top-level array or scalar fails the object test just as malformed text does, so callers
    // only ever read members of an object.
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(AText.toUtf8(), &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    AObject = doc.object();
    return true;
}

// A member as text, whatever kind the platform sent it as.
QString MemberText(const QJsonObject& AObject, const QString& AName) {
    const QJsonValue v = AObject.value(AName);
    // JSON numbers arrive as doubles; converting to an integer first gives "12" for 12, not
    // "12.0". An absent member falls through to toString and gives an empty text, which callers
    // treat as missing.
    if (v.isDouble())
        return QString::number(v.toInteger());
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return v.toString();
}

QString CertificatePath() {
    return TTambApp::GetRootPath() + QStringLiteral("/sollent.dll");
}

// Each call starts a new query over TTaxpayer entities, so the Eq conditions of one lookup never
// reach another.
std::shared_ptr<IEntityFetcher<TTaxpayer>> Taxpayers(const std::shared_ptr<IPersisterProxy>& AProxy) {
    return TEntityFetcher<TTaxpayer>::Create(AProxy);
}

} // namespace

// The service is fetched once and cached, so overriding the locator after the first call has no
// effect on this instance.
ITaxpayerRemoteService& TTaxpayerService::TaxpayerRemoteService() {
    if (!FTaxpayerRemoteService)
        FTaxpayerRemoteService = ServiceLocator::GetService<ITaxpayerRemoteService>();
    return *FTaxpayerRemoteService;
}

ITaxRemoteService& TTaxpayerService::TaxRemoteService() {
    if (!FTaxRemoteService)
        FTaxRemoteService = ServiceLocator::GetService<ITaxRemoteService>();
    return *FTaxRemoteService;
}

// ---------------------------------------------------------------- local security information

void TTaxpayerService::EncryptPassword(const QString& APassword, QString& AEncryptedPassword,
                                       QString& AEncryptedKey) {
    // Every call makes a new GUID as the AES key, so two encryptions of one password give
    // different texts. Only the certificate-encrypted form of the key is returned for storing.
    const QString key = TUtils::CreateGUID();
    AEncryptedPassword = TAesUtils::EncryptString(APassword, key, TAesKeySize(2));
    AEncryptedKey = TOpenSSLUtils::X509CertEncrypt(CertificatePath(), key);
}

void TTaxpayerService::SetupLocalSecurityInfo(TTaxpayer& ATaxpayerItem, const QString& APassword) {
    // Both texts are made before either is set: a failure leaves the record
    // as it was.
    QString password, key;
    EncryptPassword(APassword, password, key);
    ATaxpayerItem.SecurityPassword = password;
    ATaxpayerItem.SecurityKey = key;
}

// The ampersand is replaced first: done later, it would turn the "&lt;" made for "a<b" into
// "&amp;lt;".
QString TTaxpayerService::EscapePassword(const QString& APassword) {
    QString s = APassword;
    s.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    s.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    s.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    s.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
    s.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return s;
}

// ---------------------------------------------------------------- import

QJsonObject TTaxpayerService::ImportTaxpayer(const QString& ATaxpayerNo, const QString& ALoginId,
                                             const QString& APassword) {
    QJsonObject answer;
    // Unparseable text, an error member and an empty djxh all end in an exception before the
    // transaction opens, so nothing is written.
    if (!ParseObject(TaxpayerRemoteService().FetchTaxpayer(ATaxpayerNo, ALoginId, APassword), answer))
        ThrowBizException(kFetchFailed);
    if (answer.contains(QStringLiteral("error"))) {
        const QString error = MemberText(answer, QStringLiteral("error"));
        ThrowBizException(error.isEmpty() ? kFetchFailed : RegisteredName(error));
    }
    // Without its registration number the answer names no taxpayer; a record
    // keyed by an empty text would be unreachable.
    const QString djxh = MemberText(answer, QStringLiteral("djxh"));
    if (djxh.isEmpty())
        ThrowBizException(kFetchFailed);

    // The duplicate test and the write go together: two imports of one
    // taxpayer at the same time store it once, and a failure stores nothing.
    TTransaction tx(GetPersister());
    // A disabled record with this djxh is reused, so re-importing a taxpayer that was switched off
    // brings back the same row instead of adding one.
    std::unique_ptr<TTaxpayer> record = Taxpayers(GetPersisterProxy())
                                            ->Eq(QStringLiteral("djxh"), djxh)
                                            ->Eq(QStringLiteral("Enabled"), false)
                                            ->GetOne();
    if (!record)
        record = std::make_unique<TTaxpayer>();
    TAssembler::FillEntityByJSONObject(*record, answer);
    // The duplicate test runs after the fill, on the djxh the answer wrote into the record.
    // Throwing here leaves the transaction uncommitted.
    if (Taxpayers(GetPersisterProxy())
            ->Eq(QStringLiteral("djxh"), record->djxh)
            ->Eq(QStringLiteral("Enabled"), true)
            ->GetCount() > 0)
        ThrowBizException(QStringLiteral("纳税人基础信息已经存在，不能重复导入"));
    // Taken through MemberText, which also stores a numeric member as text.
    record->zgswskfjDm = MemberText(answer, QStringLiteral("zgswskfjDm"));
    record->Enabled = true;
    record->NsrmcPinyin = TPinYinUtils::GetCapPinYin(record->nsrmc);
    record->SecurityLoginId = ALoginId;
    SetupLocalSecurityInfo(*record, APassword);
    SaveTaxpayer(*record);
    // Nothing reaches the store unless every step above succeeded.
    tx.Commit();
    return answer;
}

QJsonObject TTaxpayerService::ImportTaxpayer(const QString& ATaxpayerId, QString& AErrorMessage) {
    AErrorMessage.clear();
    QJsonObject answer;
    // Failures raised during the remote call are caught below and reported through AErrorMessage
    // with an empty object, so this overload never throws for them.
    try {
        if (!ParseObject(TaxpayerRemoteService().FetchTaxpayerById(ATaxpayerId), answer)) {
            AErrorMessage = kUnreadableAnswer;
            return {};
        }
        if (answer.contains(QStringLiteral("error")))
            ThrowBizException(MemberText(answer, QStringLiteral("error")));
    } catch (const ETambException& e) {
        AErrorMessage = RegisteredName(e.Message());
        if (AErrorMessage.isEmpty())
            AErrorMessage = kUnreadableAnswer;
        return {};
    }
    const QString djxh = MemberText(answer, QStringLiteral("djxh"));
    if (djxh.isEmpty()) {
        AErrorMessage = kUnreadableAnswer;
        return {};
    }

    TTransaction tx(GetPersister());
    std::unique_ptr<TTaxpayer> record = Taxpayers(GetPersisterProxy())
                                            ->Eq(QStringLiteral("djxh"), djxh)
                                            ->Eq(QStringLiteral("Enabled"), false)
                                            ->GetOne();
    // A taxpayer already kept here is refreshed, not replaced: replacing it
    // would throw away its bureau login, its password and its alternative
    // name.
    bool kept = false;
    // Lookup order: a disabled record first, then an enabled one. Only an enabled match sets kept,
    // so a disabled record is refreshed like a new one and loses its old credentials.
    if (!record) {
        record = Taxpayers(GetPersisterProxy())
                     ->Eq(QStringLiteral("djxh"), djxh)
                     ->Eq(QStringLiteral("Enabled"), true)
                     ->GetOne();
        kept = record != nullptr;
    }
    if (!record)
        record = std::make_unique<TTaxpayer>();
    // Copied before the fill so the kept values survive whatever the answer writes into the
    // record.
    const QString loginId = record->SecurityLoginId;
    const QString password = record->SecurityPassword;
    const QString key = record->SecurityKey;
    TAssembler::FillEntityByJSONObject(*record, answer);
    record->zgswskfjDm = MemberText(answer, QStringLiteral("zgswskfjDm"));
    record->Enabled = true;
    record->NsrmcPinyin = TPinYinUtils::GetCapPinYin(record->nsrmc);
    // Example: a kept record with login "u1" keeps "u1"; a new or disabled record, or a kept one
    // with an empty login, gets the taxpayer number nsrsbh instead.
    record->SecurityLoginId = kept && !loginId.isEmpty() ? loginId : record->nsrsbh;
    if (kept && !password.isEmpty()) {
        record->SecurityPassword = password;
        record->SecurityKey = key;
    } else {
        // Records without a usable stored password get the default local password, encrypted like
        // any other.
        SetupLocalSecurityInfo(*record, kDefaultLocalPassword);
    }
    SaveTaxpayer(*record);
    tx.Commit();
    return answer;
}

// ---------------------------------------------------------------- saving

void TTaxpayerService::SaveTaxpayer(const TTaxpayer& ATaxpayer) {
    // Insert or update chosen by whether a row with this djxh exists. The Id is set to the djxh,
    // so the lookup by Id in ModifyWebUserNameAndPassword finds the same row.
    std::unique_ptr<TTaxpayer> record =
        Taxpayers(GetPersisterProxy())->Eq(QStringLiteral("djxh"), ATaxpayer.djxh)->GetOne();
    const bool exists = record != nullptr;
    if (!record)
        record = std::make_unique<TTaxpayer>();
    TAssembler::CopyProperties(ATaxpayer, *record);
    record->Id = ATaxpayer.djxh;
    SaveEntity(*record, exists);
}

// Returns false and changes nothing when no record matches; otherwise only the alternative name is
// updated.
bool TTaxpayerService::SaveTaxpayerEx(const QString& djxh, const QString& nsrmcEx) {
    std::unique_ptr<TTaxpayer> record =
        Taxpayers(GetPersisterProxy())->Eq(QStringLiteral("Djxh"), djxh)->GetOne();
    if (!record)
        return false;
    record->nsrmcEx = nsrmcEx;
    UpdateEntity(*record);
    return true;
}

// ---------------------------------------------------------------- remote login

QJsonObject TTaxpayerService::LoginWith(const QString& AUserName, const TTaxpayer& ATaxpayer,
                                        const QString& ALoginId, const QString& AEncryptedPassword,
                                        const QString& AEncryptedKey) {
    ITaxpayerRemoteService& remote = TaxpayerRemoteService();
    const QString answer =
        remote.Login(AUserName, ATaxpayer.nsrsbh, ALoginId, AEncryptedPassword, AEncryptedKey);
    // Success is read from the remote service after the call. An empty error message is replaced
    // by a generic login failure.
    if (!remote.IsSuccess()) {
        const QString error = remote.GetErrorMessage();
        ThrowBizException(error.isEmpty() ? QStringLiteral("登录电子税务局失败") : error);
    }
    QJsonObject o;
    // The parse result is not checked: an answer that is not a JSON object returns an empty
    // object.
    ParseObject(answer, o);
    return o;
}

QJsonObject TTaxpayerService::RemoteLogin(const QString& AUserName, const TTaxpayer& ATaxpayer) {
    // Passes the stored login and the already encrypted password and key unchanged, so nothing is
    // re-encrypted here.
    return LoginWith(AUserName, ATaxpayer, ATaxpayer.SecurityLoginId, ATaxpayer.SecurityPassword,
                     ATaxpayer.SecurityKey);
}

QJsonObject TTaxpayerService::RemoteLogin(const TTaxpayer& ATaxpayer, const QString& APassword,
                                          const QString& AUserName) {
    QString password, key;
    // The plain password is encrypted with a new key for this call only; the record is not
    // changed.
    EncryptPassword(APassword, password, key);
    // AUserName is used as the login id, falling back to the stored one when empty, while the
    // fixed name "admin" goes in as the user name.
    const QString loginId = AUserName.isEmpty() ? ATaxpayer.SecurityLoginId : AUserName;
    return LoginWith(QStringLiteral("admin"), ATaxpayer, loginId, password, key);
}

// ---------------------------------------------------------------- account changes

void TTaxpayerService::ModifyWebUserNameAndPassword(const QString& ATaxpayerId, const QString& AWebUserName,
                                                    const QString& APassword) {
    std::unique_ptr<TTaxpayer> record = Taxpayers(GetPersisterProxy())->GetById(ATaxpayerId);
    if (!record)
        ThrowBizException(QStringLiteral("纳税人[%1]不存在").arg(ATaxpayerId));
    ITaxpayerRemoteService& remote = TaxpayerRemoteService();
    const QString text = remote.VerifyAccount(record->nsrsbh, AWebUserName, APassword);
    QJsonObject answer;
    ParseObject(text, answer);
    // The error text is taken from the answer's error member first, then from the remote service,
    // then a generic message.
    if (!remote.IsSuccess()) {
        // A rejected account must not look like a saved one.
        QString error = MemberText(answer, QStringLiteral("error"));
        if (error.isEmpty())
            error = remote.GetErrorMessage();
        ThrowBizException(error.isEmpty() ? QStringLiteral("验证注册用户名和密码失败")
                                          : RegisteredName(error));
    }
    // An accepted call whose answer still carries an error member is treated as a rejection.
    if (answer.contains(QStringLiteral("error")))
        ThrowBizException(MemberText(answer, QStringLiteral("error")));
    // Credentials change only after the platform has verified them, and are stored encrypted.
    record->SecurityLoginId = AWebUserName;
    SetupLocalSecurityInfo(*record, APassword);
    SaveTaxpayer(*record);
}

bool TTaxpayerService::ModifyRemoteWebUserPassword(const QString& ATaxpayerId, const QString& AOldPassword,
                                                   const QString& ANewPassword, QString& AErrorMessage) {
    AErrorMessage.clear();
    // Without a record here the new password could not be kept: the
    // platform is not asked to change it.
    std::unique_ptr<TTaxpayer> record =
        Taxpayers(GetPersisterProxy())->Eq(QStringLiteral("djxh"), ATaxpayerId)->GetOne();
    if (!record) {
        AErrorMessage = QStringLiteral("纳税人[%1]不存在").arg(ATaxpayerId);
        return false;
    }
    // The djxh and both passwords are escaped before being placed in the XML body.
    const QString body =
        QStringLiteral("<djxh>%1</djxh><oldpassword>%2</oldpassword><newpassword>%3</newpassword>")
            .arg(TXmlUtils::Escape(ATaxpayerId), EscapePassword(AOldPassword), EscapePassword(ANewPassword));
    TXmlDocument doc;
    try {
        doc = TXmlUtils::TaxMlFromBytes(
            TaxRemoteService().CallServiceBytes(kUpdatePasswordService, body, false));
    } catch (const ETambException& e) {
        AErrorMessage = e.Message();
        return false;
    }
    const TXmlNode root = doc.DocumentElement();
    // Any ret_code other than "0", including a missing node that gives empty text, counts as a
    // failure.
    if (TXmlUtils::GetChildNodeText(root, QStringLiteral("x:ret_code")) != QLatin1String("0")) {
        const QString message = TXmlUtils::GetChildNodeText(root, QStringLiteral("x:err_msg"));
        if (message.isEmpty()) {
            AErrorMessage = QStringLiteral("未知错误，需联系系统运维人员具体分析解决");
        } else {
            AErrorMessage = message;
            AErrorMessage.replace(QStringLiteral("原始口令错误!"), QStringLiteral("原密码错误"));
        }
        return false;
    }
    // The local copy is re-encrypted with the new password only after the platform accepted the
    // change, keeping both sides in step.
    SetupLocalSecurityInfo(*record, ANewPassword);
    SaveTaxpayer(*record);
    return true;
}

// Returns 0 on success, 1 for a wrong taxpayer number, 2 for a wrong password and 999 for any
// other failure, with AErrorMessage set for every non-zero result.
int TTaxpayerService::ModifyTaxpayerNoAndWebUserName(const QString& ATaxpayerId, const QString& ATaxpayerNo,
                                                     const QString& ALoginId, const QString& APassword,
                                                     QString& AErrorMessage) {
    AErrorMessage.clear();
    try {
        ITaxpayerRemoteService& remote = TaxpayerRemoteService();
        const QString text = remote.VerifyAccount(ATaxpayerNo, ALoginId, APassword);
        QJsonObject answer;
        if (!ParseObject(text, answer)) {
            AErrorMessage = kUnreadableAnswer;
            return 999;
        }
        if (answer.contains(QStringLiteral("error"))) {
            const QString error = MemberText(answer, QStringLiteral("error"));
            // The call itself failed (no answer, an unreadable one): a
            // failure inside, like any other raised on the way.
            if (remote.IsRuntimeError()) {
                AErrorMessage = error.isEmpty() ? kUnreadableAnswer : error;
                return 999;
            }
            // A missing or non-numeric errorCode reads as 0, which the return below turns into
            // 999.
            const int code = answer.value(QStringLiteral("errorCode")).toInt();
            if (code == 1)
                AErrorMessage = QStringLiteral("纳税人识别号输入错误");
            else if (code == 2)
                AErrorMessage = QStringLiteral("密码输入错误");
            else
                AErrorMessage = error.isEmpty() ? QStringLiteral("验证纳税人信息失败") : error;
            // 0 tells the page that all went well; a rejection without a
            // code must not.
            return code == 0 ? 999 : code;
        }
        // The verified account must belong to this taxpayer; a valid account of another taxpayer
        // is reported as a wrong number (1).
        if (MemberText(answer, QStringLiteral("taxpayerId")) != ATaxpayerId) {
            AErrorMessage = QStringLiteral("纳税人识别号输入错误");
            return 1;
        }
        // Only the taxpayer number and login id columns change; the stored encrypted password is
        // left as it was.
        GetPersister().ExecuteNoneQuery(
            QStringLiteral("UPDATE t_taxpayers SET nsrsbh=:1,security_login_id=:2 WHERE djxh=:3"),
            QVariantList{ATaxpayerNo, ALoginId, ATaxpayerId});
        return 0;
    } catch (const ETambException& e) {
        AErrorMessage = e.Message();
        return 999;
    } catch (const std::exception& e) {
        AErrorMessage = QString::fromUtf8(e.what());
        return 999;
    }
}
