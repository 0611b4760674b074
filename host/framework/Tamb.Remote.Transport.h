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
};

struct TTransportReply {
    bool Ok = false; // an HTTP answer came back
    long Status = 0;
    QByteArray Body;
    QString Error; // what failed, for the user, when !Ok
    bool TimedOut = false;
};

// Uses the time-out and proxy settings. Never raises.
TTransportReply TambTransportExchange(const TTransportRequest& request);

// The gateway address from the settings (OVRA_TAX_GATEWAY overrides it),
// without a trailing slash.
QString TambGatewayUrl();

// Text for the trace log with passwords, secrets and signatures blanked.
QString TambRedactForLog(const QString& text);
