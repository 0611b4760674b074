#pragma once
// libcurl exchange shared by the remote services and THttpClient. Private to
// the host library.
#include <QByteArray>
#include <QString>

struct TTransportRequest {
    QString Url;
    QByteArray Body; // empty with Get
    QByteArray ContentType;
    bool Get = false;
    // TLS client credentials (empty: none).
    QString KeyFile;
    QString CertFile;
    QString PassPhrase;
    // Whole exchange; 0: the setting TAX_GATEWAY_TIMEOUT (default 30 s).
    long TimeoutMs = 0;
    // Receiving stops past this; 0: the setting TAX_REPLY_MAX_MB (default 64).
    qint64 MaxReplyBytes = 0;
};

struct TTransportReply {
    enum TFailure {
        NoFailure,
        ConnectTimeout, // no connection within the time
        ReplyTimeout,   // connected, but the reply did not arrive in time
        TooLarge,       // the reply passed MaxReplyBytes
        CouldNotConnect,
        OtherFailure,
    };
    bool Ok = false; // an HTTP answer came back
    long Status = 0;
    QByteArray Body;
    QString Error; // what failed, for the user, when !Ok
    TFailure Failure = NoFailure;
    QString Detail; // libcurl's own words, for the trace log
};

// Uses the time-out and proxy settings. Never raises.
TTransportReply TambTransportExchange(const TTransportRequest& request);

// The gateway address from the settings (OVRA_TAX_GATEWAY overrides it),
// without a trailing slash.
QString TambGatewayUrl();

// A number of the settings: the value under "KEY/<service id>" when there is
// one, else KEY's, else the fallback. Non-positive values count as unset.
double TambServiceSetting(const char* key, const QString& serviceId, double fallback);
