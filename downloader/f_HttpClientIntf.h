#pragma once
// The downloader's HTTP client interface, its records and the shared instance.
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

class QIODevice;

// Components of a URL as ParseURL cracks it.
struct TURLParts {
    qint32 Scheme = 0; // 3 = http, 4 = https, -1 = unknown
    QString SchemeName;
    QString HostName;
    quint16 Port = 0;
    QString UserName;
    QString Password;
    QString UrlPath;   // without query
    QString ExtraInfo; // query and fragment with their leading "?" or "#"
};

enum THttpDownloadKind : quint8 { dsBegin = 0, dsProgress = 1, dsFinish = 2, dsFail = 3, dsError = 4 };

// What the progress event of Download is told.
struct THttpDownloadInfo {
    quint8 Valid = 1;
    quint8 Kind = dsBegin;
    qint64 Position = 0; // resumed part + this transfer
    qint64 Total = 0;    // Content-Length, 0 when unknown
    qint32 Tag = 0;
    QString Message; // dsFail / dsError only
    qint64 RemainingMs = 0;
    QString RemainingText;
    qint64 Speed = 0; // bytes per second
    QString SpeedText;
    qint32 ResultSoFar = -1;
};

class IHttpClient;

// Cancel starts false on every call; setting it stops the transfer where that is allowed.
using TDownloadProgressEvent = std::function<void(const THttpDownloadInfo& AInfo, bool& Cancel)>;

// Called after the probe; when it sets AHandled its URL (object name), resume, size and length stand.
using TBeforeDownloadEvent = std::function<void(
    IHttpClient* AClient, QString& AUrl, QString& ASavePath, qint32& ATag, const QString& AVerb,
    QString& AExtraHeaders, qint64& ALocalSize, qint64& AContentLength, bool& AResume, bool& AHandled)>;

// Called about every 50 ms while a request waits on the network (connecting,
// sending, a slow or stalled answer), so that the caller's window stays alive.
// Setting Cancel stops the request: Download then returns 1 (cancelled), the
// single requests fail.
using TWaitEvent = std::function<void(bool& Cancel)>;

class IHttpClient {
public:
    virtual ~IHttpClient() = default;

    virtual QString GetAgent() const = 0;
    virtual quint8 GetAccessType() const = 0;
    virtual qint32 GetTimeOut() const = 0;
    virtual QString GetProxyServer() const = 0;
    virtual QString GetProxyUserName() const = 0;
    virtual QString GetProxyPassword() const = 0;
    virtual qint64 GetMaxFileSize() const = 0;
    virtual quint32 GetBufferSize() const = 0;
    virtual qint32 GetRetryCount() const = 0;
    virtual bool GetResumeEnabled() const = 0;
    virtual TBeforeDownloadEvent GetOnBeforeDownload() const = 0;
    virtual QString GetLastErrorText() const = 0;
    virtual TWaitEvent GetOnWait() const = 0;

    virtual void SetAgent(const QString& AValue) = 0;
    virtual void SetAccessType(quint8 AValue) = 0;
    virtual void SetTimeOut(qint32 AValue) = 0;
    virtual void SetProxyServer(const QString& AValue) = 0;
    virtual void SetProxyUserName(const QString& AValue) = 0;
    virtual void SetProxyPassword(const QString& AValue) = 0;
    virtual void SetMaxFileSize(qint64 AValue) = 0;
    virtual void SetBufferSize(quint32 AValue) = 0;
    virtual void SetRetryCount(qint32 AValue) = 0;
    virtual void SetResumeEnabled(bool AValue) = 0;
    virtual void SetOnBeforeDownload(const TBeforeDownloadEvent& AValue) = 0;
    virtual void SetOnWait(const TWaitEvent& AValue) = 0;

    virtual std::shared_ptr<IHttpClient> Clone() const = 0;
    virtual void ResetDefaults() = 0;
    virtual bool TestUrl(const QString& AUrl) = 0;
    virtual bool ParseURL(const QString& AUrl, TURLParts& AParts) = 0;
    // 0 complete, 1 cancelled, -1 failed. AUrl comes back as the request's object name.
    virtual qint32 Download(QString& AUrl, QString& ASavePath, const TDownloadProgressEvent& AOnProgress,
                            qint32 ATag, const QString& AVerb, const QString& AExtraHeaders) = 0;
    virtual QString GetTempFileName(const QString& APath) = 0;
    virtual qint64 GetLocalFileSize(const QString& APath) = 0;
    virtual bool GetText(const QString& AUrl, const QString& AExtraHeaders, bool ADecodeUtf8,
                         QString& AText) = 0;
    virtual bool GetToStream(const QString& AUrl, const QString& AExtraHeaders, QIODevice* AResponse) = 0;
    virtual bool PostText(const QString& AUrl, const QString& AExtraHeaders, bool ADecodeUtf8,
                          QString& AResponseText, const QString& ABody, QString& AResponseHeaders) = 0;
    virtual bool PostStreamForText(const QString& AUrl, const QString& AExtraHeaders, bool ADecodeUtf8,
                                   QString& AResponseText, QIODevice* ABody, QString& AResponseHeaders) = 0;
    virtual bool PostTextToStream(const QString& AUrl, const QString& AExtraHeaders, QIODevice* AResponse,
                                  const QString& ABody, QString& AResponseHeaders) = 0;
    virtual bool PostStream(const QString& AUrl, const QString& AExtraHeaders, QIODevice* AResponse,
                            QIODevice* ABody, QString& AResponseHeaders) = 0;
};

using IHttpClientPtr = std::shared_ptr<IHttpClient>;

// The process-wide client: created on first use, the same one afterwards.
IHttpClientPtr GetHttpClient();

// Non-ASCII runs become percent-escaped UTF-8 (upper-case hex); everything else is left alone.
QString EncodeUrl(const QString& AUrl);

QString FormatSpeed(double ABytesPerSecond);
QString FormatRemainingTime(qint64 AMilliseconds);
