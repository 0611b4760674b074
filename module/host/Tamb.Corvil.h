#pragma once
// The user's certificate key ("优Key"): the certificate that ties a user to
// a taxpayer, and the RSA private key beside it that answers the platform's
// challenges.
//
// Two kinds of key, chosen in the settings:
//   CA_KEY_PROVIDER   "soft" (also when empty): a certificate file and a PEM
//                     private key file;
//                     "pkcs11": a hardware key through its PKCS#11 module.
//   CA_SOFT_CERT_FILE, CA_SOFT_KEY_FILE
//                     the soft key's files (default ukey/token.crt and
//                     ukey/token.key). A relative path is looked up in the
//                     data folder first, then in the installation folder,
//                     which holds the demo key.
//   CA_PKCS11_MODULE  path of the vendor's PKCS#11 module (.so).
//   CA_PKCS11_TOKEN   label of the token to use; empty: the first token
//                     that holds a certificate.
//   CA_PKCS11_PIN     user PIN, needed for decrypting and signing. A PIN the
//                     key refused is not offered again until the setting
//                     changes, so a wrong setting cannot lock the key.
//   CA_TRUST_FILE     PEM file of the authorities that issue keys, relative
//                     to the installation folder; Verify checks the chain
//                     against it. Empty: only the validity dates are checked.
// A missing key is not an error of the call that finds it missing: every
// operation answers false (or an empty text) and leaves a Chinese message.
// The settings are read on every call, so a key plugged in or out, or a
// change of the settings, counts at once. Calls are serialized; any thread
// may make them. Neither the PIN nor any decrypted or signed data is logged.
#include "Tamb.Core.h"

class TAMB_API TCorvilTools {
public:
    // True when a key with at least one certificate is there.
    static bool IsKeyPrepared();
    // Serial number of the current certificate as upper-case hex
    // ("4F5652410001"); empty when there is no key.
    static QString GetCertSerialNo();
    // Makes the key's first certificate current.
    static bool InitClientCert(QString& AError);
    // Makes the certificate with this serial number current (hex, any case).
    static bool InitClientCertByCertSN(const QString& ASerialNo, QString& AError);
    // Checks the current certificate: within its validity, issued by a
    // trusted authority (CA_TRUST_FILE), and the key really holds its
    // private key (a signature made on the key verifies with it).
    static bool Verify(QString& AError);
    // Taxpayer identification number in the certificate's subject (the
    // serialNumber attribute); empty when it has none or on failure.
    static QString GetTaxpayerNo(QString& AError);
    // AData is base64 of RSA PKCS#1 v1.5 encrypted bytes for the current
    // certificate; AResult receives the clear text (UTF-8), or the message.
    static bool DecryptData(const QString& AData, QString& AResult);
    // AResult receives base64 of the SHA-256 RSA PKCS#1 v1.5 signature of
    // AData's UTF-8 bytes, or the message.
    static bool SignData(const QString& AData, QString& AResult);

    // Forgets the current certificate and the refused PIN.
    static void Reset();
};
