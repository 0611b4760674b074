#pragma once
// The host's HTTP client for JSON services that authenticate the client with
// a TLS certificate (the certificate-revocation service). The proxy and
// time-out settings of the remote transport apply.
#include "Tamb.Core.h"

#include <QJsonObject>

class TAMB_API THttpClient {
public:
    THttpClient();
    ~THttpClient();

    // Pass phrase of the client key file.
    void SetPassPhrase(const QString& APassPhrase);
    // The client's private key (PEM, encrypted with the pass phrase).
    void SetKeyFile(const QString& APath);
    // The client's certificate (PEM).
    void SetCertFile(const QString& APath);

    // Posts the JSON text and returns the reply parsed as an object. A
    // transport failure, an HTTP error status or a reply that is not a JSON
    // object raises ETambException with a message for the user.
    QJsonObject PostJSON(const QString& AUrl, const QString& AJson);

private:
    QString FPassPhrase;
    QString FKeyFile;
    QString FCertFile;
};
