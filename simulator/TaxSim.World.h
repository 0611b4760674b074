#pragma once
// The simulated tax platform: a world of taxpayers and their data, seeded
// from a JSON file and changed by the client's requests.
#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <mutex>

struct TSimReply {
    int Status = 200;
    QByteArray Body;
    QByteArray ContentType = "application/xml; charset=utf-8";
};

class TSimWorld {
public:
    // Reads the seed; false with a message when it cannot be used.
    bool Load(const QString& seedFile, const QString& keysDir, const QString& rootDir, QString& error);
    void Reset();
    // Replaces "{base}" in every text of the seed by the simulator's own
    // address, so links it hands out (courseware, thumbnails) lead back to it.
    void SetBaseUrl(const QString& url);
    // The same for "{bureau}": the bureau's internal server ("http://host").
    void SetBureauUrl(const QString& url);
    QString SeedDir() const { return FSeedDir; }
    // The taxpayer with this identification number; empty when none.
    QJsonObject TaxpayerByNsrsbh(const QString& nsrsbh) const;
    // The taxpayer a single sign-on token of the social-insurance site was
    // given to; empty for an unknown token.
    QJsonObject TaxpayerBySbfToken(const QString& token) const;
    // The courseware record with this uuid; empty when there is none.
    QJsonObject Courseware(const QString& uuid) const;
    // The notice with this id (of whichever taxpayer has it); empty when
    // there is none.
    QJsonObject Notice(const QString& id) const;
    QJsonObject Dump();

    // taxML service: the envelope's service id, the caller's djxh and nsrsbh
    // and the raw body fragment. An unknown service gives a fault.
    TSimReply CallService(const QString& sid, const QString& djxh, const QString& nsrsbh,
                          const QString& body);
    // JSON operation of /remote/<sid>/<op>.
    TSimReply Invoke(const QString& sid, const QString& op, const QJsonObject& params);
    // The certificate-revocation service.
    TSimReply Revocation(const QJsonObject& request);

    static bool KnownService(const QString& sid);

    // taxML helpers
    static QByteArray TaxMl(const QString& inner);
    static QString El(const QString& name, const QString& value);
    static QString Row(const QString& name, const QJsonObject& o, const QStringList& children);
    static QString Status(const QString& code, const QString& msg, const QString& extra = QString(),
                          const QString& msgName = QStringLiteral("err_msg"));
    static QString Field(const QString& body, const QString& name);
    static QString Now();

private:
    // Questions whose review time has come are approved.
    void Review();

    QByteArray Rsa(const QString& pemFile, const QByteArray& data, bool privateEncrypt, bool& ok) const;
    bool VerifySignature(const QString& certFile, const QByteArray& data, const QByteArray& signature) const;

    mutable std::mutex FLock;
    QJsonObject FSeed;
    QJsonObject FWorld;
    QString FKeysDir;
    QString FSeedDir;
    QString FRootDir;
    QHash<QString, QString> FPendingRnd; // djxh -> random text of the key check
    QHash<QString, QString> FSbfTokens;  // social-insurance token -> djxh
    int FCounter = 0;
};
