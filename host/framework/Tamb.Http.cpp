/*
 * Sends HTTP requests with libcurl and reports the outcome as a TTransportReply.
 * TambTransportExchange builds each request from the TTransportRequest plus the settings for
 * time-outs, reply size, proxy and trust file, collects the body through a size-capped sink, lets
 * a quitting client abort, and turns libcurl's code into a failure kind and a user message.
 * THttpClient::PostJSON wraps it for JSON calls: it adds client certificates for https only,
 * traces redacted traffic when tracing is on, and throws ETambException for a transport failure, a
 * non-2xx status or a reply that is not a JSON object.
 */
#include "Tamb.Http.h"

#include "Tamb.App.h"
#include "Tamb.Log.h"
#include "Tamb.Log.Redact.h"
#include "Tamb.Remote.h"
#include "Tamb.Remote.Transport.h"
#include "Tamb.Task.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

#include <curl/curl.h>
#include <algorithm>
#include <mutex>

namespace {

// A transport failure in words a user understands.
QString CauseText(CURLcode rc) {
    // Only the codes listed get words; any other code is shown as its number.
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("找不到服务器地址，请检查系统设置中的服务地址");
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("找不到代理服务器地址，请检查代理服务器设置");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("服务器拒绝连接或无法到达");
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("连接被中断");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("安全连接建立失败，请检查证书设置");
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QStringLiteral("服务地址格式不正确");
    case CURLE_ABORTED_BY_CALLBACK:
        return QStringLiteral("操作已取消");
    default:
        return QStringLiteral("错误码%1").arg(int(rc));
    }
}

} // namespace

namespace {

void InitCurl() {
    static std::once_flag once;
    // curl_global_init is not thread-safe, so it runs once per process, before the first easy
    // handle is made.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

constexpr double DefaultTimeoutSeconds = 30;
constexpr double DefaultConnectTimeoutSeconds = 10;
constexpr double DefaultMaxReplyMb = 64;

// Max is the byte cap for the whole body; Overflow records that the cap, not the network, ended
// the transfer.
struct TSink {
    QByteArray* Body;
    qint64 Max;
    bool Overflow = false;
};

size_t OnData(char* ptr, size_t size, size_t nmemb, void* userdata) {
    auto* sink = static_cast<TSink*>(userdata);
    const size_t n = size * nmemb;
    // With Max 2 MiB (2,097,152), 2,000,000 bytes held and a 100,000-byte chunk, the sum passes
    // the cap and the chunk is refused.
    if (sink->Body->size() + qint64(n) > sink->Max) {
        sink->Overflow = true;
        return 0; // libcurl stops receiving
    }
    sink->Body->append(ptr, qsizetype(n));
    return n;
}

QString Setting(const char* key) {
    return TApp::GetContext().GetSettings().GetValue(QString::fromLatin1(key)).trimmed();
}

double NumberSetting(const QString& key, double fallback) {
    bool ok = false;
    const double v = TApp::GetContext().GetSettings().GetValue(key).trimmed().toDouble(&ok);
    // Non-numeric, zero and negative values all fall back, so a time-out or limit can never be set
    // to 0.
    return ok && v > 0 ? v : fallback;
}

// Seconds as a person reads them: "30", "1.5".
QString SecondsText(long ms) {
    // 30000 gives "30" and 1500 gives "1.5"; at most four significant digits.
    return QString::number(ms / 1000.0, 'g', 4);
}

// Case-insensitive after trimming; anything outside the four words, including empty, is off.
bool IsOn(const QString& v) {
    const QString s = v.trimmed().toLower();
    return s == QLatin1String("1") || s == QLatin1String("true") || s == QLatin1String("y") ||
           s == QLatin1String("yes");
}

} // namespace

QString TambGatewayUrl() {
    // The environment variable overrides the setting; any number of trailing '/' characters are
    // removed.
    QString url = qEnvironmentVariable("OVRA_TAX_GATEWAY").trimmed();
    if (url.isEmpty())
        url = Setting(TRemoteSettings::GatewayUrl);
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

double TambServiceSetting(const char* key, const QString& serviceId, double fallback) {
    const QString general = QString::fromLatin1(key);
    // A per-service key "key/serviceId" wins over the general key, which wins over fallback; each
    // level falls through when missing, non-numeric or not positive.
    return NumberSetting(general + QLatin1Char('/') + serviceId, NumberSetting(general, fallback));
}

TTransportReply TambTransportExchange(const TTransportRequest& request) {
    InitCurl();
    TTransportReply reply;
    // Each call uses its own easy handle, freed before returning.
    CURL* curl = curl_easy_init();
    if (!curl) {
        reply.Error = QStringLiteral("无法创建网络连接");
        return reply;
    }
    const QByteArray url = request.Url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // Stops libcurl from using signals for its time-outs, as a multi-threaded program needs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Only http and https are accepted and redirects are not followed; a 3xx reply comes back as
    // its own status.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    const long totalMs =
        request.TimeoutMs > 0
            ? request.TimeoutMs
            : long(NumberSetting(QString::fromLatin1(TRemoteSettings::Timeout), DefaultTimeoutSeconds) *
                   1000);
    // The connect time-out never exceeds the total: a 5 s total with the 10 s default connect
    // limit must connect within 5 s.
    const long connectMs =
        std::min(totalMs, long(NumberSetting(QString::fromLatin1(TRemoteSettings::ConnectTimeout),
                                             DefaultConnectTimeoutSeconds) *
                               1000));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, totalMs);
    // With no per-request limit, the 64 MB default gives 67,108,864 bytes.
    const qint64 maxBytes =
        request.MaxReplyBytes > 0
            ? request.MaxReplyBytes
            : qint64(NumberSetting(QString::fromLatin1(TRemoteSettings::MaxReplyMb), DefaultMaxReplyMb) *
                     1024 * 1024);
    // A reply that announces its size is refused before its body comes.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBytes));

    // Proxy of the settings form; without it no proxy at all, not even one
    // from the environment.
    QByteArray proxy, proxyUser, proxyPassword;
    if (IsOn(Setting(TRemoteSettings::UseProxy)) && !Setting(TRemoteSettings::ProxyAddr).isEmpty()) {
        proxy = Setting(TRemoteSettings::ProxyAddr).toUtf8();
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.constData());
        curl_easy_setopt(curl, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
        const long port = Setting(TRemoteSettings::ProxyPort).toLong();
        if (port > 0)
            curl_easy_setopt(curl, CURLOPT_PROXYPORT, port);
        proxyUser = Setting(TRemoteSettings::ProxyUser).toUtf8();
        proxyPassword = Setting(TRemoteSettings::ProxyPassword).toUtf8();
        if (!proxyUser.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxyUser.constData());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
        }
    } else {
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    }

    QString trust = Setting(TRemoteSettings::TlsTrustFile);
    // A relative trust file is taken from the installation root; without one libcurl's default CA
    // store applies.
    if (!trust.isEmpty() && QFileInfo(trust).isRelative())
        trust = TTambApp::GetRootPath() + QLatin1Char('/') + trust;
    const QByteArray trustFile = QFile::encodeName(trust);
    if (!trust.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, trustFile.constData());

    const QByteArray keyFile = QFile::encodeName(request.KeyFile);
    const QByteArray certFile = QFile::encodeName(request.CertFile);
    const QByteArray pass = request.PassPhrase.toUtf8();
    if (!request.CertFile.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_SSLCERT, certFile.constData());
        curl_easy_setopt(curl, CURLOPT_SSLCERTTYPE, "PEM");
    }
    if (!request.KeyFile.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_SSLKEY, keyFile.constData());
        curl_easy_setopt(curl, CURLOPT_SSLKEYTYPE, "PEM");
        if (!pass.isEmpty())
            curl_easy_setopt(curl, CURLOPT_KEYPASSWD, pass.constData());
    }

    curl_slist* headers = nullptr;
    const QByteArray contentType = "Content-Type: " + request.ContentType;
    if (!request.Get) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl does not copy POSTFIELDS, so request.Body must stay unchanged until
        // curl_easy_perform returns.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.Body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.Body.size()));
        // Content-Type is sent only with a POST; a GET sends no body.
        headers = curl_slist_append(headers, contentType.constData());
    }
    // An empty "Expect:" header stops libcurl from sending Expect: 100-continue for larger POST
    // bodies.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    TSink sink{&reply.Body, maxBytes};
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    // A client that is quitting does not wait for the server (called about
    // once a second even while nothing arrives).
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(
        curl, CURLOPT_XFERINFOFUNCTION, +[](void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
            return TTaskExecutor::StopRequested() ? 1 : 0;
        });

    const CURLcode rc = curl_easy_perform(curl);
    // The status is read even after a failure; it stays 0 when no response header arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.Status);
    // Whether a connection stood when the time ran out: a connect time-out
    // and a server that accepted and never answered need different advice.
    curl_off_t connectedAfter = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectedAfter);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    if (rc == CURLE_OK) {
        reply.Ok = true;
        return reply;
    }
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
        // An abort from the progress callback is reported without writing to the error log.
        reply.Body.clear();
        reply.Error = QStringLiteral("客户端正在退出，请求已取消");
        return reply;
    }
    // Partial data is dropped on every failure, so a caller never sees a truncated body.
    reply.Body.clear();
    reply.Detail = QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(rc));
    // Either the sink's cap or an announced size over CURLOPT_MAXFILESIZE counts as too large;
    // with the 64 MB default the message shows 64.
    if (sink.Overflow || rc == CURLE_FILESIZE_EXCEEDED) {
        reply.Failure = TTransportReply::TooLarge;
        reply.Error = QStringLiteral("服务器返回的数据超过%1MB的上限，已停止接收")
                          .arg(QString::number(maxBytes / 1048576.0, 'g', 4));
    } else if (rc == CURLE_OPERATION_TIMEDOUT && connectedAfter > 0) {
        // A time-out after a connection was made means the server accepted but did not finish
        // answering within totalMs.
        reply.Failure = TTransportReply::ReplyTimeout;
        reply.Error = QStringLiteral("服务器应答超时（已连接，%1秒内未收到完整应答），请稍后重试")
                          .arg(SecondsText(totalMs));
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
        // No connect time was recorded, so the time-out is reported against connectMs.
        reply.Failure = TTransportReply::ConnectTimeout;
        reply.Error = QStringLiteral("连接服务器超时（%1秒内未能建立连接），请检查网络和代理服务器设置")
                          .arg(SecondsText(connectMs));
    } else if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
               rc == CURLE_COULDNT_RESOLVE_PROXY) {
        reply.Failure = TTransportReply::CouldNotConnect;
        reply.Error = QStringLiteral("无法连接服务器(%1)").arg(CauseText(rc));
    } else {
        reply.Failure = TTransportReply::OtherFailure;
        reply.Error = QStringLiteral("网络通讯失败(%1)").arg(CauseText(rc));
    }
    // The user reads the cause in words; libcurl's own text is for the log.
    TLoggerUtils::Error(reply.Error + QStringLiteral(" | ") + reply.Detail);
    return reply;
}

THttpClient::THttpClient() = default;
THttpClient::~THttpClient() = default;

void THttpClient::SetPassPhrase(const QString& APassPhrase) {
    FPassPhrase = APassPhrase;
}
void THttpClient::SetKeyFile(const QString& APath) {
    FKeyFile = APath;
}
void THttpClient::SetCertFile(const QString& APath) {
    FCertFile = APath;
}

QJsonObject THttpClient::PostJSON(const QString& AUrl, const QString& AJson) {
    if (AUrl.trimmed().isEmpty())
        throw ETambException(QStringLiteral("未配置服务地址"));
    TTransportRequest req;
    req.Url = AUrl.trimmed();
    req.Body = AJson.toUtf8();
    req.ContentType = "application/json; charset=utf-8";
    // Credentials only go where TLS can use them; a missing file is not
    // sent at all rather than failing the whole exchange.
    if (req.Url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive)) {
        // A missing key or certificate file leaves out only that part; the passphrase is passed
        // regardless.
        if (QFileInfo::exists(FKeyFile))
            req.KeyFile = FKeyFile;
        if (QFileInfo::exists(FCertFile))
            req.CertFile = FCertFile;
        req.PassPhrase = FPassPhrase;
    }
    const bool trace = TDebugUtils::IsTraceEnabled();
    // Request and reply bodies reach the trace only through TambRedactForLog.
    if (trace)
        TDebugUtils::Trace(QStringLiteral("POST %1 请求:%2").arg(req.Url, TambRedactForLog(AJson)));
    const TTransportReply reply = TambTransportExchange(req);
    if (!reply.Ok) {
        if (trace)
            TDebugUtils::Trace(QStringLiteral("POST %1 失败:%2").arg(req.Url, reply.Detail));
        throw ETambException(QStringLiteral("调用服务[%1]失败：%2").arg(req.Url, reply.Error));
    }
    if (trace)
        TDebugUtils::Trace(QStringLiteral("POST %1 应答(HTTP %2):%3")
                               .arg(req.Url)
                               .arg(reply.Status)
                               .arg(TambRedactForLog(reply.Body)));
    // A transport success with a non-2xx status, including an unfollowed redirect, is still a
    // failure.
    if (reply.Status < 200 || reply.Status >= 300)
        throw ETambException(
            QStringLiteral("调用服务[%1]失败：服务器返回HTTP %2").arg(req.Url).arg(reply.Status));
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(reply.Body, &err);
    // A valid JSON array or scalar is refused as well; only an object is returned.
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw ETambException(QStringLiteral("调用服务[%1]失败：应答不是有效的JSON数据").arg(req.Url));
    return doc.object();
}
