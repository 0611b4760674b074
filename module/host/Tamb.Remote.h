#pragma once
// Remote services of the tax platform and of the operator's back end.
//
// Wire format (ours; the gateway address is the setting TAX_GATEWAY_URL):
//  - taxML services: POST <gateway>/service with the envelope
//      <request xmlns="urn:ovra:envelope"><sid>SERVICE.ID</sid><djxh>..</djxh>
//        <nsrsbh>..</nsrsbh><body>escaped body fragment</body></request>
//    The reply body is the taxML document itself (namespace urn:ovra:taxml,
//    bound to the prefix "x"), an empty body when there is no data, or a
//    fault <fault xmlns="urn:ovra:envelope"><code/><message/></fault>.
//  - JSON operations: POST <gateway>/remote/<service id>/<operation code>
//    with the request parameters as a JSON object; the reply is
//    {"success":true,"data":...} or
//    {"success":false,"error":{"code":..,"message":..,"reason":..,"type":..}}
//    with type "business", "custom" or "runtime".
//  - connection test: GET <gateway>/ping.
#include "Tamb.Container.h"
#include "Tamb.Core.h"

#include <QJsonObject>
#include <QJsonValue>
#include <memory>
#include <mutex>

// The nine status operations every remote interface begins with. Derive
// interfaces from it virtually so one TRemoteService serves them all.
class TAMB_API IRemoteService {
    TAMB_INTERFACE(IRemoteService)
public:
    virtual ~IRemoteService() = default;
    virtual QString GetErrorMessage() = 0;
    virtual QString GetErrorCode() = 0;
    virtual QString GetErrorReason() = 0;
    virtual QString GetErrorType() = 0;
    virtual bool IsSuccess() = 0;
    virtual bool IsBusinessError() = 0;
    virtual bool IsCustomError() = 0;
    virtual bool IsRuntimeError() = 0;
    virtual QJsonValue GetData() = 0;
};

// Names the remote service a TRemoteService subclass calls:
//   class TLambdaRemoteService : public TRemoteService, ... {
//       RemoteServiceIdAttribute("00000")
//   };
#define RemoteServiceIdAttribute(ID)                                                                         \
public:                                                                                                      \
    QString GetRemoteServiceId() const override {                                                            \
        return QStringLiteral(ID);                                                                           \
    }

// Base of the JSON remote-service objects: owns the request parameters, the
// transport, the success test and the reply. One call at a time per object.
class TAMB_API TRemoteService : public virtual IRemoteService {
public:
    TRemoteService();
    ~TRemoteService() override;

    QString GetErrorMessage() override;
    QString GetErrorCode() override;
    QString GetErrorReason() override;
    QString GetErrorType() override;
    bool IsSuccess() override;
    bool IsBusinessError() override;
    bool IsCustomError() override;
    bool IsRuntimeError() override;
    QJsonValue GetData() override;

    // Request parameters of the next Invoke, sent as JSON members.
    QJsonObject& GetParams() { return FParams; }
    void SetParam(const QString& name, const QString& value) { FParams.insert(name, value); }

    // Sends the parameters with the operation code to the service this class
    // names and keeps the reply. Returns the reply text as received (empty
    // when the call failed). Never raises: a transport failure is recorded
    // as a runtime error and IsSuccess is then false.
    QString Invoke(const QString& AOperationCode);

    // The reply data as text: the JSON text of an object or array, the plain
    // text of a string, empty when there is none.
    QString GetDataAsString();

    virtual QString GetRemoteServiceId() const = 0;

protected:
    void ResetReply();
    void SetRuntimeError(const QString& message, const QString& reason = QString());

    QJsonObject FParams;
    bool FSuccess = false;
    QString FErrorCode;
    QString FErrorMessage;
    QString FErrorReason;
    QString FErrorType;
    QJsonValue FData;
};

// The tax platform's taxML services.
class TAMB_API ITaxRemoteService : public virtual IRemoteService {
    TAMB_INTERFACE(ITaxRemoteService)
public:
    // The reply exactly as received, for TXmlUtils::TaxMlFromBytes; empty
    // when the platform has no data. Every reader of a taxML reply uses this:
    // the reply's own encoding declaration decides how its bytes are read. A
    // failed call raises ETambException with a message for the user.
    virtual QByteArray CallServiceBytes(const QString& AServiceId, const QString& ABody, bool AFlag) = 0;
    // The reply as text (its bytes read as UTF-8); empty when the platform
    // has no data. Raises as CallServiceBytes.
    virtual QString CallService(const QString& AServiceId, const QString& ABody, bool AFlag) = 0;
    virtual QString CallServiceNoBody(const QString& AServiceId, bool AFlag) = 0;
};

// The platform's taxpayer account service. Each call returns a JSON object
// text; on failure it carries "error" (message) and the integer "errorCode".
class TAMB_API ITaxpayerRemoteService : public virtual IRemoteService {
    TAMB_INTERFACE(ITaxpayerRemoteService)
public:
    virtual QString FetchTaxpayer(const QString& ATaxpayerNo, const QString& ALoginId,
                                  const QString& APassword) = 0;
    virtual QString VerifyAccount(const QString& ATaxpayerNo, const QString& ALoginId,
                                  const QString& APassword) = 0;
    virtual QString FetchTaxpayerById(const QString& ATaxpayerId) = 0;
    virtual QString Login(const QString& AUserName, const QString& ATaxpayerNo, const QString& ALoginId,
                          const QString& AEncryptedPassword, const QString& AEncryptedKey) = 0;
};

// The gateway itself. After TestConnection the status operations tell how
// the test went: a failure is a runtime error with the transport's words.
class TAMB_API IGeneralRemoteService : public virtual IRemoteService {
    TAMB_INTERFACE(IGeneralRemoteService)
public:
    // True when the gateway answers.
    virtual bool TestConnection() = 0;
};

// Setting keys of the transport.
namespace TRemoteSettings {
inline constexpr const char* GatewayUrl = "TAX_GATEWAY_URL";                 // e.g. http://127.0.0.1:8600
inline constexpr const char* ConnectTimeout = "TAX_GATEWAY_CONNECT_TIMEOUT"; // seconds
// Seconds for the whole exchange (default 30); a taxML service may have its
// own value under "TAX_GATEWAY_TIMEOUT/<service id>".
inline constexpr const char* Timeout = "TAX_GATEWAY_TIMEOUT";
// The largest reply of a taxML service in MB (default 64); a service may have
// its own value under "TAX_REPLY_MAX_MB/<service id>". Receiving stops there.
inline constexpr const char* MaxReplyMb = "TAX_REPLY_MAX_MB";
inline constexpr const char* UseProxy = "PROXY_ENABLED"; // "1"/"true"/"Y" = on
inline constexpr const char* ProxyAddr = "PROXY_SERVER_ADDR";
inline constexpr const char* ProxyPort = "PROXY_SERVER_PORT";
inline constexpr const char* ProxyUser = "PROXY_USER_NAME";
inline constexpr const char* ProxyPassword = "PROXY_PASSWORD";
// PEM file of the certificates trusted for HTTPS, relative to the
// installation folder unless absolute; empty: the system's store.
inline constexpr const char* TlsTrustFile = "TLS_TRUST_FILE";
} // namespace TRemoteSettings

// The namespace the prefix "x" stands for in taxML replies.
inline constexpr const char* TAXML_NAMESPACE = "urn:ovra:taxml";
