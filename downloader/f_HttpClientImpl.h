/*
 * Declares the concrete client behind IHttpClient. Every setting the interface exposes is a plain
 * field with inline accessors, and its default comes from the field initializer. The setters only
 * store the value; nothing is checked or applied until a later call reads the field. The public
 * transfer methods pass bodies and responses as QIODevice pointers, and the private helpers take
 * the connect, header and send steps of a request as separate calls.
 */
#pragma once
// THttpClient: IHttpClient on libcurl, driven step by step (open, connect,
// request with added headers, send, status and header queries, reads).
#include "f_HttpClientIntf.h"

#include <memory>

// Only forward-declared, because the private helpers take these classes by reference or through
// unique_ptr parameters and never need their definitions here.
class TInetSession;
class TInetConnection;
class TInetRequest;

class THttpClient : public IHttpClient {
public:
    THttpClient();
    ~THttpClient() override;

    // Each getter returns a copy of its field, so changing the result does not change the client.
    QString GetAgent() const override { return FAgent; }
    quint8 GetAccessType() const override { return FAccessType; }
    qint32 GetTimeOut() const override { return FTimeOut; }
    QString GetProxyServer() const override { return FProxyServer; }
    QString GetProxyUserName() const override { return FProxyUserName; }
    QString GetProxyPassword() const override { return FProxyPassword; }
    qint64 GetMaxFileSize() const override { return FMaxFileSize; }
    quint32 GetBufferSize() const override { return FBufferSize; }
    qint32 GetRetryCount() const override { return FRetryCount; }
    bool GetResumeEnabled() const override { return FResumeEnabled; }
    TBeforeDownloadEvent GetOnBeforeDownload() const override { return FOnBeforeDownload; }
    // There is no setter for this one, so only the class's own methods can change the error text.
    QString GetLastErrorText() const override { return FLastErrorText; }
    TWaitEvent GetOnWait() const override { return FOnWait; }

    void SetAgent(const QString& AValue) override { FAgent = AValue; }
    void SetAccessType(quint8 AValue) override { FAccessType = AValue; }
    void SetTimeOut(qint32 AValue) override { FTimeOut = AValue; }
    void SetProxyServer(const QString& AValue) override { FProxyServer = AValue; }
    void SetProxyUserName(const QString& AValue) override { FProxyUserName = AValue; }
    void SetProxyPassword(const QString& AValue) override { FProxyPassword = AValue; }
    void SetMaxFileSize(qint64 AValue) override { FMaxFileSize = AValue; }
    void SetBufferSize(quint32 AValue) override { FBufferSize = AValue; }
    void SetRetryCount(qint32 AValue) override { FRetryCount = AValue; }
    void SetResumeEnabled(bool AValue) override { FResumeEnabled = AValue; }
    void SetOnBeforeDownload(const TBeforeDownloadEvent& AValue) override { FOnBeforeDownload = AValue; }
    void SetOnWait(const TWaitEvent& AValue) override { FOnWait = AValue; }

    std::shared_ptr<IHttpClient> Clone() const override;
    void ResetDefaults() override;
    bool TestUrl(const QString& AUrl) override;
    bool ParseURL(const QString& AUrl, TURLParts& AParts) override;
    // AUrl and ASavePath are non-const references because the call may rewrite them, for example
    // through the before-download event, which takes both by reference.
    qint32 Download(QString& AUrl, QString& ASavePath, const TDownloadProgressEvent& AOnProgress, qint32 ATag,
                    const QString& AVerb, const QString& AExtraHeaders) override;
    QString GetTempFileName(const QString& APath) override;
    qint64 GetLocalFileSize(const QString& APath) override;
    bool GetText(const QString& AUrl, const QString& AExtraHeaders, bool ADecodeUtf8,
                 QString& AText) override;
    bool GetToStream(const QString& AUrl, const QString& AExtraHeaders, QIODevice* AResponse) override;
    bool PostText(const QString& AUrl, const QString& AExtraHeaders, bool ADecodeUtf8, QString& AResponseText,
                  const QString& ABody, QString& AResponseHeaders) override;
    bool PostStreamForText(const QString& AUrl, const QString& AExtraHeaders, bool ADecodeUtf8,
                           QString& AResponseText, QIODevice* ABody, QString& AResponseHeaders) override;
    bool PostTextToStream(const QString& AUrl, const QString& AExtraHeaders, QIODevice* AResponse,
                          const QString& ABody, QString& AResponseHeaders) override;
    bool PostStream(const QString& AUrl, const QString& AExtraHeaders, QIODevice* AResponse, QIODevice* ABody,
                    QString& AResponseHeaders) override;

private:
    // Fills both unique_ptr out-parameters and reports the reason in AError; AUrl is a non-const
    // reference, so it may come back changed.
    bool _CreateInternetConnect(QString& AUrl, std::unique_ptr<TInetSession>& AInternet,
                                std::unique_ptr<TInetConnection>& AConnect, QString& AError);
    // AResume and ALocalSize together describe a partial local file; AIfRange defaults to an empty
    // array when the caller has no value for it.
    bool AddRequestHeaders(TInetRequest& ARequest, const QString& AExtraHeaders, bool AResume,
                           qint64 ALocalSize, const QByteArray& AIfRange = QByteArray());
    // AAttempts caps how often the send is tried, and ASystemText receives the failure text.
    bool SendWithRetry(TInetRequest& ARequest, qint32 AAttempts, QIODevice* ABody, QString& ASystemText);
    bool _HttpRequest(const QString& AVerb, const QString& AUrl, QIODevice* AResponse, QIODevice* ABody,
                      const QString& AExtraHeaders, QString& AResponseHeaders);

    QString FAgent;
    quint8 FAccessType = 1;
    qint32 FTimeOut = 60000;
    QString FProxyServer;
    QString FProxyUserName;
    QString FProxyPassword;
    // 2097152000 is 2000 × 1024 × 1024, that is 2000 MiB.
    qint64 FMaxFileSize = 2097152000;
    // 524288 is 512 × 1024, that is 512 KiB.
    quint32 FBufferSize = 524288;
    qint32 FRetryCount = 3;
    bool FResumeEnabled = false;
    TBeforeDownloadEvent FOnBeforeDownload;
    TWaitEvent FOnWait;
    QString FLastErrorText;
};
