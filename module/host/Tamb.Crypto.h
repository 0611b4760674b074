#pragma once
// Symmetric and certificate encryption and base64, on OpenSSL 3.
//
// Every failure raises ETambException with a Chinese message for the user.
// Neither clear texts nor keys ever reach a message or a log.
#include "Tamb.Core.h"

#include <QByteArray>

// Key sizes of TAesUtils; the ordinal is what callers pass (2 = 256 bits).
enum class TAesKeySize : int { Bits128 = 0, Bits192 = 1, Bits256 = 2 };

// Authenticated AES encryption of texts under a key text.
//
// Format of the encrypted text (base64, standard alphabet, padded) of
//   salt (16 bytes) | IV (12 bytes) | ciphertext | GCM tag (16 bytes)
// where
//   - the AES key is PBKDF2-HMAC-SHA256 of the key text's UTF-8 bytes with
//     the salt, 10 000 iterations, 16/24/32 bytes for the three key sizes;
//   - the cipher is AES-GCM (128/192/256) with the random 12-byte IV and no
//     additional data; the ciphertext is the clear text's UTF-8 bytes.
// Salt and IV are fresh for every call, so one text encrypted twice under
// one key gives two different results. The key text is meant to be a
// high-entropy secret (callers pass a new GUID); it must not be empty.
class TAMB_API TAesUtils {
public:
    static QString EncryptString(const QString& AClearText, const QString& AKey,
                                 TAesKeySize AKeySize = TAesKeySize::Bits256);
    // Refuses a text that is not base64, too short, altered, made under
    // another key or key size.
    static QString DecryptString(const QString& AEncrypted, const QString& AKey,
                                 TAesKeySize AKeySize = TAesKeySize::Bits256);
};

// RSA with X.509 certificates (PEM or DER) and their private keys (PEM).
//
// Two directions, each with its pair:
//   - to the holder of the key: X509CertEncrypt (certificate, RSA-OAEP with
//     SHA-256 and MGF1-SHA-256, base64 out) and X509KeyDecrypt (private key);
//   - from the holder of the key: X509KeyEncrypt (private key, PKCS#1 v1.5
//     block type 1 without digest, "signs" the raw bytes) and X509CertDecrypt
//     (certificate, recovers the bytes), which is how the revocation service
//     proves its answers.
// Texts are UTF-8 on both sides.
class TAMB_API TOpenSSLUtils {
public:
    static QString X509CertEncrypt(const QString& ACertFilePath, const QString& AClearText);
    static QString X509CertDecrypt(const QString& ACertFilePath, const QByteArray& AData);
    static QString X509KeyDecrypt(const QString& AKeyFilePath, const QString& AEncrypted,
                                  const QString& APassPhrase = QString());
    static QByteArray X509KeyEncrypt(const QString& AKeyFilePath, const QString& AClearText,
                                     const QString& APassPhrase = QString());
};

class TAMB_API TBase64Utils {
public:
    static QString EncodeBase64(const QByteArray& AData);
    // Base64 of the text's UTF-8 bytes.
    static QString EncodeString(const QString& AText);
    // Standard alphabet; padding may be left out; ASCII white space (line
    // breaks of wrapped base64) is ignored. Anything else raises.
    static QByteArray DecodeBase64(const QString& AText);
    static QByteArray DecodeBase64(const QByteArray& AText);
    // The decoded bytes read as UTF-8.
    static QString DecodeString(const QString& AText);
};
