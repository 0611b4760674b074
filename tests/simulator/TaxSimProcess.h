#pragma once
// Starts taxsim from the installation folder on a free loopback port for a
// test and points the client's settings at it.
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>

class TTaxSimProcess {
public:
    ~TTaxSimProcess();
    // Before Start: also serve the bureau's web sites. They listen on fixed
    // ports, so each run takes loopback addresses of its own
    // (127.X.Y.2 and 127.X.Y.3).
    void ServeBureau() { FBureau = true; }
    // Empty seed: the seeded demo world. ATls also serves the revocation
    // service over TLS with client certificates. False with AError when it
    // did not start.
    bool Start(QString& AError, const QString& ASeed = QString(), bool ATls = false);
    // Sets TAX_GATEWAY_URL and CA_SUPPORT_URL to this simulator.
    void UseAsGateway() const;
    // Sets STB_INTERNAL_HOST and STB_PUBLIC_HOST to its bureau.
    void UseAsBureau() const;
    QString BureauInternalHost() const { return FBureauInternal; }
    QString BureauPublicHost() const { return FBureauPublic; }
    // The requests the bureau's sites have received, oldest first.
    QJsonArray BureauSeen() const;
    QString Url() const { return FUrl; }
    QString RevocationUrl() const { return FUrl + QStringLiteral("/ca/revocation"); }
    // Empty unless started with ATls.
    QString TlsRevocationUrl() const {
        return FTlsUrl.isEmpty() ? QString() : FTlsUrl + QStringLiteral("/ca/revocation");
    }

    // POST /_admin/fault with {serviceId, kind, ms, status, message, times}.
    bool Fault(const QJsonObject& AFault) const;
    bool ClearFaults() const;
    bool Reset() const;
    QJsonObject World() const;

    // SIGTERM; returns the exit code, -1 when it did not stop cleanly.
    int Stop();
    QString Output() const { return FOutput; }

private:
    QProcess FProcess;
    bool FBureau = false;
    QString FBureauInternal;
    QString FBureauPublic;
    QString FUrl;
    QString FTlsUrl;
    QString FOutput;
};
