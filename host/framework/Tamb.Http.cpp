#include "Tamb.Http.h"

#include "Tamb.App.h"
#include "Tamb.Log.h"
#include "Tamb.Remote.h"
#include "Tamb.Remote.Transport.h"
#include "Tamb.Task.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <curl/curl.h>
#include <mutex>

namespace {

void InitCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A reply larger than this is not a reply of ours.
constexpr qsizetype MaxReplyBytes = qsizetype(512) * 1024 * 1024;

struct TSink {
    QByteArray* Body;
    bool Overflow = false;
};

size_t OnData(char* ptr, size_t size, size_t nmemb, void* userdata) {
    auto* sink = static_cast<TSink*>(userdata);
    const size_t n = size * nmemb;
    if (sink->Body->size() + qsizetype(n) > MaxReplyBytes) {
        sink->Overflow = true;
        return 0;
    }
    sink->Body->append(ptr, qsizetype(n));
    return n;
}

QString Setting(const char* key) {
    return TApp::GetContext().GetSettings().GetValue(QString::fromLatin1(key)).trimmed();
}

long SecondsSetting(const char* key, long fallback) {
    bool ok = false;
    const double v = Setting(key).toDouble(&ok);
    return ok && v > 0 ? long(v * 1000) : fallback * 1000;
}

bool IsOn(const QString& v) {
    const QString s = v.trimmed().toLower();
    return s == QLatin1String("1") || s == QLatin1String("true") || s == QLatin1String("y") ||
           s == QLatin1String("yes");
}

} // namespace

QString TambGatewayUrl() {
    QString url = qEnvironmentVariable("OVRA_TAX_GATEWAY").trimmed();
    if (url.isEmpty())
        url = Setting(TRemoteSettings::GatewayUrl);
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

QString TambRedactForLog(const QString& text) {
    static const QRegularExpression xmlSecret(
        QStringLiteral("<((?:[A-Za-z]+:)?[A-Za-z_]*(?:[Pp]assword|[Pp]wd|[Pp]asswd|[Ss]ecret|signedRnd|[Kk]"
                       "ey)[A-Za-z_]*)>[^<]*</"));
    static const QRegularExpression jsonSecret(
        QStringLiteral("\"([A-Za-z_]*(?:[Pp]assword|[Pp]wd|[Pp]asswd|[Ss]ecret|[Kk]ey|token)[A-Za-z_]*)\"\\s*"
                       ":\\s*\"[^\"]*\""));
    QString s = text;
    s.replace(xmlSecret, QStringLiteral("<\\1>***</"));
    s.replace(jsonSecret, QStringLiteral("\"\\1\":\"***\""));
    constexpr int MaxLogged = 4000;
    if (s.size() > MaxLogged)
        s = s.left(MaxLogged) + QStringLiteral("…(%1字符)").arg(text.size());
    return s;
}

TTransportReply TambTransportExchange(const TTransportRequest& request) {
    InitCurl();
    TTransportReply reply;
    CURL* curl = curl_easy_init();
    if (!curl) {
        reply.Error = QStringLiteral("无法创建网络连接");
        return reply;
    }
    const QByteArray url = request.Url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, SecondsSetting(TRemoteSettings::ConnectTimeout, 10));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, SecondsSetting(TRemoteSettings::Timeout, 60));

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
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.Body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.Body.size()));
        headers = curl_slist_append(headers, contentType.constData());
    }
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    TSink sink{&reply.Body};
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
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.Status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    if (rc == CURLE_OK) {
        reply.Ok = true;
        return reply;
    }
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
        reply.Body.clear();
        reply.Error = QStringLiteral("客户端正在退出，请求已取消");
        return reply;
    }
    reply.Body.clear();
    const QString detail = QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(rc));
    if (sink.Overflow)
        reply.Error = QStringLiteral("服务器返回的数据过大");
    else if (rc == CURLE_OPERATION_TIMEDOUT) {
        reply.TimedOut = true;
        reply.Error = QStringLiteral("连接服务器超时(%1)").arg(detail);
    } else if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
               rc == CURLE_COULDNT_RESOLVE_PROXY)
        reply.Error = QStringLiteral("无法连接服务器(%1)").arg(detail);
    else
        reply.Error = QStringLiteral("网络通讯失败(%1)").arg(detail);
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
        if (QFileInfo::exists(FKeyFile))
            req.KeyFile = FKeyFile;
        if (QFileInfo::exists(FCertFile))
            req.CertFile = FCertFile;
        req.PassPhrase = FPassPhrase;
    }
    TDebugUtils::Trace(QStringLiteral("POST %1 请求:%2").arg(req.Url, TambRedactForLog(AJson)));
    const TTransportReply reply = TambTransportExchange(req);
    if (!reply.Ok)
        throw ETambException(QStringLiteral("调用服务[%1]失败：%2").arg(req.Url, reply.Error));
    const QString text = QString::fromUtf8(reply.Body);
    TDebugUtils::Trace(QStringLiteral("POST %1 应答(HTTP %2):%3")
                           .arg(req.Url)
                           .arg(reply.Status)
                           .arg(TambRedactForLog(text)));
    if (reply.Status < 200 || reply.Status >= 300)
        throw ETambException(
            QStringLiteral("调用服务[%1]失败：服务器返回HTTP %2").arg(req.Url).arg(reply.Status));
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(reply.Body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw ETambException(QStringLiteral("调用服务[%1]失败：应答不是有效的JSON数据").arg(req.Url));
    return doc.object();
}
