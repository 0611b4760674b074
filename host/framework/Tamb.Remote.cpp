/*
 * Talks to the tax gateway through the shared transport. TRemoteService posts JSON parameters to
 * /remote/<service id>/<operation> and keeps the last call's outcome (success flag, error code,
 * message, reason, type and data) for its getters. The taxML service wraps a body in an XML
 * envelope carrying the current taxpayer and posts it to /service. The taxpayer service runs JSON
 * operations and folds any error into a JSON string, and the general service pings the gateway.
 * Each service serialises its calls with its own mutex, and the factory creates a new object for
 * every lookup.
 */
#include "Tamb.Remote.h"

#include "Tamb.App.h"
#include "Tamb.Log.h"
#include "Tamb.Log.Redact.h"
#include "Tamb.Remote.Transport.h"
#include "Tamb.Xml.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <functional>
#include <typeindex>

namespace {

constexpr const char* EnvelopeNs = "urn:ovra:envelope";

// What a person waits for one taxML service, unless the settings say otherwise.
constexpr double DefaultServiceTimeoutSeconds = 30;
// In megabytes; Call multiplies the value by 1024*1024, so 64 becomes 67108864 bytes.
constexpr double DefaultMaxReplyMb = 64;

QString RequireGateway() {
    const QString gw = TambGatewayUrl();
    if (gw.isEmpty())
        throw ETambException(QStringLiteral("未配置税务服务地址，请检查系统设置"));
    return gw;
}

// "<fault xmlns=...>" as the root of a reply; the gateway's way of saying no.
bool LooksLikeFault(const QByteArray& body) {
    // Skips leading whitespace and any number of "<?...?>" declarations, then compares the next
    // six bytes. "\n<?xml version="1.0"?><fault xmlns=...>" therefore matches, while an unclosed
    // "<?" gives false.
    qsizetype i = 0;
    const qsizetype n = body.size();
    for (;;) {
        while (i < n && (body[i] == ' ' || body[i] == '\n' || body[i] == '\r' || body[i] == '\t'))
            ++i;
        if (i + 1 < n && body[i] == '<' && body[i + 1] == '?') {
            const qsizetype end = body.indexOf("?>", i);
            if (end < 0)
                return false;
            i = end + 2;
            continue;
        }
        break;
    }
    return body.mid(i, 6) == "<fault";
}

struct TFault {
    QString Code;
    QString Message;
};

// A body that does not parse leaves Code and Message empty instead of raising, and the caller then
// falls back to a generic message.
TFault ReadFault(const QByteArray& body) {
    TFault f;
    try {
        const TXmlDocument doc = TXmlUtils::XmlDocumentFromBytes(body);
        const TXmlNode root = doc.DocumentElement();
        f.Code = TXmlUtils::CNT(root, QStringLiteral("code"));
        f.Message = TXmlUtils::CNT(root, QStringLiteral("message"));
    } catch (const ETambException&) {
    }
    return f;
}

} // namespace

// ---------------------------------------------------------------- TRemoteService

TRemoteService::TRemoteService() = default;
TRemoteService::~TRemoteService() = default;

QString TRemoteService::GetErrorMessage() {
    return FErrorMessage;
}
QString TRemoteService::GetErrorCode() {
    return FErrorCode;
}
QString TRemoteService::GetErrorReason() {
    return FErrorReason;
}
QString TRemoteService::GetErrorType() {
    return FErrorType;
}
bool TRemoteService::IsSuccess() {
    return FSuccess;
}
// These type tests hold only after a failed call; a matching type string alone is not enough.
bool TRemoteService::IsBusinessError() {
    return !FSuccess && FErrorType == QLatin1String("business");
}
bool TRemoteService::IsCustomError() {
    return !FSuccess && FErrorType == QLatin1String("custom");
}
bool TRemoteService::IsRuntimeError() {
    return !FSuccess && FErrorType == QLatin1String("runtime");
}
QJsonValue TRemoteService::GetData() {
    return FData;
}

// Runs at the start of every call, so the getters never report an earlier call's outcome.
void TRemoteService::ResetReply() {
    FSuccess = false;
    FErrorCode.clear();
    FErrorMessage.clear();
    FErrorReason.clear();
    FErrorType.clear();
    FData = QJsonValue();
}

// A runtime error always carries the code "-1", which Run turns back into errorCode -1.
void TRemoteService::SetRuntimeError(const QString& message, const QString& reason) {
    FSuccess = false;
    FErrorType = QStringLiteral("runtime");
    FErrorCode = QStringLiteral("-1");
    FErrorMessage = message;
    FErrorReason = reason;
}

// Numbers go through QString::number, so 3 gives "3" and 0.5 gives "0.5". Null or undefined data
// gives an empty string.
QString TRemoteService::GetDataAsString() {
    if (FData.isString())
        return FData.toString();
    if (FData.isObject())
        return QString::fromUtf8(QJsonDocument(FData.toObject()).toJson(QJsonDocument::Compact));
    if (FData.isArray())
        return QString::fromUtf8(QJsonDocument(FData.toArray()).toJson(QJsonDocument::Compact));
    if (FData.isDouble())
        return QString::number(FData.toDouble());
    if (FData.isBool())
        return FData.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

// Returns an empty string when no gateway is set or the exchange fails. Otherwise it returns the
// reply text as received, whatever its content, with the outcome recorded in the reply fields.
QString TRemoteService::Invoke(const QString& AOperationCode) {
    ResetReply();
    const QString sid = GetRemoteServiceId();
    const QString gw = TambGatewayUrl();
    if (gw.isEmpty()) {
        SetRuntimeError(QStringLiteral("未配置税务服务地址，请检查系统设置"));
        return QString();
    }
    TTransportRequest req;
    req.Url = gw + QStringLiteral("/remote/") + sid + QLatin1Char('/') + AOperationCode;
    // Sends whatever FParams holds at this point; Invoke itself never clears it.
    req.Body = QJsonDocument(FParams).toJson(QJsonDocument::Compact);
    req.ContentType = "application/json; charset=utf-8";
    const bool trace = TDebugUtils::IsTraceEnabled();
    if (trace)
        TDebugUtils::Trace(
            QStringLiteral("远程调用[%1/%2] 请求:%3").arg(sid, AOperationCode, TambRedactForLog(req.Body)));
    const TTransportReply reply = TambTransportExchange(req);
    if (!reply.Ok) {
        SetRuntimeError(QStringLiteral("调用远程服务[%1/%2]失败：%3").arg(sid, AOperationCode, reply.Error));
        if (trace)
            TDebugUtils::Trace(FErrorMessage + QStringLiteral(" | ") + reply.Detail);
        return QString();
    }
    const QString text = QString::fromUtf8(reply.Body);
    if (trace)
        TDebugUtils::Trace(QStringLiteral("远程调用[%1/%2] 应答(HTTP %3):%4")
                               .arg(sid, AOperationCode)
                               .arg(reply.Status)
                               .arg(TambRedactForLog(reply.Body)));
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(reply.Body, &err);
    // A body that is not a JSON object is judged by HTTP status first. A 500 page gives the HTTP
    // error, while a 200 with non-JSON content gives the invalid-data error.
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        if (reply.Status < 200 || reply.Status >= 300)
            SetRuntimeError(QStringLiteral("调用远程服务[%1/%2]失败：服务器返回HTTP %3")
                                .arg(sid, AOperationCode)
                                .arg(reply.Status));
        else
            SetRuntimeError(
                QStringLiteral("调用远程服务[%1/%2]失败：应答不是有效的JSON数据").arg(sid, AOperationCode));
        return text;
    }
    const QJsonObject o = doc.object();
    // data is kept even when the call fails, so a failing reply can still carry data.
    FData = o.value(QStringLiteral("data"));
    // Success needs both a true success field and a 2xx status, so {"success":true} with HTTP 500
    // is handled as an error.
    if (o.value(QStringLiteral("success")).toBool() && reply.Status >= 200 && reply.Status < 300) {
        FSuccess = true;
        return text;
    }
    const QJsonObject e = o.value(QStringLiteral("error")).toObject();
    FSuccess = false;
    const QJsonValue code = e.value(QStringLiteral("code"));
    // A numeric code such as 1002 becomes "1002", a string code is taken as it is, and a missing
    // code leaves the field empty.
    FErrorCode = code.isDouble() ? QString::number(code.toInteger()) : code.toString();
    FErrorMessage = e.value(QStringLiteral("message")).toString();
    FErrorReason = e.value(QStringLiteral("reason")).toString();
    // A missing type counts as business, so an error without a type makes IsBusinessError true.
    FErrorType = e.value(QStringLiteral("type")).toString(QStringLiteral("business"));
    if (FErrorMessage.isEmpty())
        FErrorMessage = QStringLiteral("远程服务[%1/%2]处理失败").arg(sid, AOperationCode);
    return text;
}

// ---------------------------------------------------------------- taxML services

namespace {

// Sends taxML bodies to the gateway's /service entry and reports failures as exceptions, while
// also filling the reply fields for the getters.
class TTaxRemoteService final : public TRemoteService, public ITaxRemoteService {
    RemoteServiceIdAttribute("TAXML") public
        : QByteArray CallServiceBytes(const QString& AServiceId, const QString& ABody, bool) override {
        // The lock spans the reset, the call and the recording of the error, so concurrent calls
        // on one object cannot mix their outcomes.
        std::lock_guard<std::mutex> l(FCallLock);
        ResetReply();
        try {
            QByteArray r = Call(AServiceId, ABody);
            FSuccess = true;
            return r;
        } catch (const EBizException& e) {
            FErrorType = QStringLiteral("business");
            FErrorMessage = e.Message();
            throw;
        } catch (const ETambException& e) {
            // For a non-2xx fault, Call has already set the runtime type and the fault's code and
            // reason, and they are kept. Other failures, such as a missing gateway or a transport
            // error, get the generic runtime code here.
            if (FErrorType.isEmpty())
                SetRuntimeError(e.Message());
            throw;
        }
    }
    // The text reply is also the call's data (GetData); the bytes are not
    // copied there, a reply can be tens of MB.
    QString CallService(const QString& AServiceId, const QString& ABody, bool AFlag) override {
        QString text = QString::fromUtf8(CallServiceBytes(AServiceId, ABody, AFlag));
        FData = text;
        return text;
    }
    QString CallServiceNoBody(const QString& AServiceId, bool AFlag) override {
        return CallService(AServiceId, QString(), AFlag);
    }

private:
    // Every text placed in the envelope is XML-escaped, so a body containing markup is sent as
    // text inside <body>. The taxpayer's djxh and nsrsbh are read from the current session on each
    // call.
    QByteArray Call(const QString& sid, const QString& body) {
        const QString gw = RequireGateway();
        const TSessionTaxpayer tp = TApp::GetContext().GetSession().GetCurrentTaxpayer();
        QString envelope =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><request xmlns=\"%1\"><sid>%2</sid>"
                           "<djxh>%3</djxh><nsrsbh>%4</nsrsbh><body>%5</body></request>")
                .arg(QLatin1String(EnvelopeNs), TXmlUtils::Escape(sid), TXmlUtils::Escape(tp.djxh),
                     TXmlUtils::Escape(tp.nsrsbh), TXmlUtils::Escape(body));
        TTransportRequest req;
        req.Url = gw + QStringLiteral("/service");
        req.Body = envelope.toUtf8();
        req.ContentType = "application/xml; charset=utf-8";
        // Settings are read per service id, in seconds and megabytes. A timeout of 45 gives 45000
        // ms, and the 64 MB default gives 67108864 bytes.
        req.TimeoutMs =
            long(TambServiceSetting(TRemoteSettings::Timeout, sid, DefaultServiceTimeoutSeconds) * 1000);
        req.MaxReplyBytes =
            qint64(TambServiceSetting(TRemoteSettings::MaxReplyMb, sid, DefaultMaxReplyMb) * 1024 * 1024);
        const bool trace = TDebugUtils::IsTraceEnabled();
        if (trace)
            TDebugUtils::Trace(QStringLiteral("税务服务[%1] 请求:%2").arg(sid, TambRedactForLog(body)));
        const TTransportReply reply = TambTransportExchange(req);
        if (!reply.Ok) {
            if (trace)
                TDebugUtils::Trace(
                    QStringLiteral("税务服务[%1] 失败:%2 | %3").arg(sid, reply.Error, reply.Detail));
            throw ETambException(QStringLiteral("调用税务服务[%1]失败：%2").arg(sid, reply.Error));
        }
        if (trace)
            TDebugUtils::Trace(QStringLiteral("税务服务[%1] 应答(HTTP %2):%3")
                                   .arg(sid)
                                   .arg(reply.Status)
                                   .arg(TambRedactForLog(reply.Body)));
        // A fault is checked before the status, so a fault body returned with HTTP 500 still
        // yields its own message.
        if (LooksLikeFault(reply.Body)) {
            const TFault f = ReadFault(reply.Body);
            FErrorCode = f.Code;
            FErrorReason = f.Message;
            const QString msg = f.Message.isEmpty()
                                    ? QStringLiteral("调用税务服务[%1]失败").arg(sid)
                                    : QStringLiteral("税务服务[%1]处理失败：%2").arg(sid, f.Message);
            // Only a fault with a 2xx status counts as a business refusal; with any other status
            // it is raised as a runtime failure.
            if (reply.Status >= 200 && reply.Status < 300)
                throw EBizException(msg);
            FErrorType = QStringLiteral("runtime");
            throw ETambException(msg);
        }
        if (reply.Status < 200 || reply.Status >= 300)
            throw ETambException(
                QStringLiteral("调用税务服务[%1]失败：服务器返回HTTP %2").arg(sid).arg(reply.Status));
        return reply.Body;
    }

    std::mutex FCallLock;
};

// Runs the taxpayer operations as JSON remote calls and returns a string in every outcome, a JSON
// error object when the call fails.
class TTaxpayerRemoteService final : public TRemoteService, public ITaxpayerRemoteService {
    RemoteServiceIdAttribute("TAXPAYER") public
        : QString FetchTaxpayer(const QString& ATaxpayerNo, const QString& ALoginId,
                                const QString& APassword) override {
        return Run(QStringLiteral("FetchTaxpayer"), {{QStringLiteral("nsrsbh"), ATaxpayerNo},
                                                     {QStringLiteral("loginId"), ALoginId},
                                                     {QStringLiteral("password"), APassword}});
    }
    QString VerifyAccount(const QString& ATaxpayerNo, const QString& ALoginId,
                          const QString& APassword) override {
        return Run(QStringLiteral("VerifyAccount"), {{QStringLiteral("nsrsbh"), ATaxpayerNo},
                                                     {QStringLiteral("loginId"), ALoginId},
                                                     {QStringLiteral("password"), APassword}});
    }
    QString FetchTaxpayerById(const QString& ATaxpayerId) override {
        return Run(QStringLiteral("FetchTaxpayerById"), {{QStringLiteral("djxh"), ATaxpayerId}});
    }
    QString Login(const QString& AUserName, const QString& ATaxpayerNo, const QString& ALoginId,
                  const QString& AEncryptedPassword, const QString& AEncryptedKey) override {
        return Run(QStringLiteral("Login"), {{QStringLiteral("userName"), AUserName},
                                             {QStringLiteral("nsrsbh"), ATaxpayerNo},
                                             {QStringLiteral("loginId"), ALoginId},
                                             {QStringLiteral("password"), AEncryptedPassword},
                                             {QStringLiteral("key"), AEncryptedKey}});
    }

private:
    // The data object on success; otherwise {"error":..,"errorCode":..}.
    QString Run(const QString& op, std::initializer_list<std::pair<QString, QString>> params) {
        // FParams is replaced on every run, so no parameter of an earlier operation is sent along.
        std::lock_guard<std::mutex> l(FCallLock);
        FParams = QJsonObject();
        for (const auto& p : params)
            SetParam(p.first, p.second);
        Invoke(op);
        if (IsSuccess())
            return GetDataAsString();
        bool ok = false;
        // A code that is not an integer, such as "E12" or an empty code, is sent as -1, the same
        // as the runtime code "-1".
        int code = FErrorCode.toInt(&ok);
        if (!ok)
            code = -1;
        QJsonObject e{{QStringLiteral("error"), FErrorMessage}, {QStringLiteral("errorCode"), code}};
        return QString::fromUtf8(QJsonDocument(e).toJson(QJsonDocument::Compact));
    }

    std::mutex FCallLock;
};

// Checks that the gateway answers a GET on /ping with a 2xx status; the reply text becomes the
// data.
class TGeneralRemoteService final : public TRemoteService, public IGeneralRemoteService {
    RemoteServiceIdAttribute("GENERAL") public : bool TestConnection() override {
        std::lock_guard<std::mutex> l(FCallLock);
        ResetReply();
        const QString gw = TambGatewayUrl();
        if (gw.isEmpty()) {
            SetRuntimeError(QStringLiteral("未配置税务服务地址，请检查系统设置"));
            return false;
        }
        TTransportRequest req;
        req.Url = gw + QStringLiteral("/ping");
        req.Get = true;
        const TTransportReply reply = TambTransportExchange(req);
        if (TDebugUtils::IsTraceEnabled())
            TDebugUtils::Trace(QStringLiteral("测试连接 %1:%2")
                                   .arg(req.Url, reply.Ok ? QString::number(reply.Status) : reply.Error));
        if (!reply.Ok) {
            SetRuntimeError(QStringLiteral("连接远程服务器失败：%1").arg(reply.Error), reply.Detail);
            return false;
        }
        // For a 503 reply, SetRuntimeError sets the message, and then the "-1" it stored is
        // replaced by the code "503", so the order of these two lines matters.
        if (reply.Status < 200 || reply.Status >= 300) {
            SetRuntimeError(QStringLiteral("远程服务器返回HTTP %1").arg(reply.Status));
            FErrorCode = QString::number(reply.Status);
            return false;
        }
        FSuccess = true;
        FData = QString::fromUtf8(reply.Body);
        return true;
    }

private:
    std::mutex FCallLock;
};

template <class I, class T> std::function<std::shared_ptr<void>()> Make() {
    return [] {
        std::shared_ptr<I> p = std::make_shared<T>();
        return std::static_pointer_cast<void>(p);
    };
}

} // namespace

// The online applications' service (Tamb.TaxApply.cpp).
std::function<std::shared_ptr<void>()> TambTaxApplyServiceFactory(std::type_index iface);

// A new object per lookup: remote-service objects keep the state of one call.
std::function<std::shared_ptr<void>()> TambHostServiceFactory(std::type_index iface) {
    // The online-application factory is asked first, so it takes precedence for any interface it
    // knows. An interface that nobody knows gives an empty function.
    if (auto f = TambTaxApplyServiceFactory(iface))
        return f;
    if (iface == std::type_index(typeid(ITaxRemoteService)))
        return Make<ITaxRemoteService, TTaxRemoteService>();
    if (iface == std::type_index(typeid(ITaxpayerRemoteService)))
        return Make<ITaxpayerRemoteService, TTaxpayerRemoteService>();
    if (iface == std::type_index(typeid(IGeneralRemoteService)))
        return Make<IGeneralRemoteService, TGeneralRemoteService>();
    return nullptr;
}
