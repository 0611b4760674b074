#pragma once
// OpenSSL handles with owners, and the certificate and key readers shared by
// the crypto utilities and the certificate key. Private to the host library.
#include <QByteArray>
#include <QString>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

struct TambX509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct TambPKeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct TambPKeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
using TambX509Ptr = std::unique_ptr<X509, TambX509Free>;
using TambPKeyPtr = std::unique_ptr<EVP_PKEY, TambPKeyFree>;
using TambPKeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, TambPKeyCtxFree>;

// Reads a certificate file, PEM or DER. Raises ETambException.
TambX509Ptr TambReadCertificate(const QString& path);
// Parses a certificate, PEM or DER; nullptr when it is neither.
TambX509Ptr TambParseCertificate(const QByteArray& data);
// Reads a PEM private key, encrypted with the pass phrase when one is given.
// Raises ETambException.
TambPKeyPtr TambReadPrivateKey(const QString& path, const QString& passPhrase);

// RSA PKCS#1 v1.5 decryption and SHA-256 signature with any RSA key, also
// one whose private half lives on a token. False on any failure.
bool TambRsaDecrypt(EVP_PKEY* key, const QByteArray& in, int padding, QByteArray& out);
bool TambSignSha256(EVP_PKEY* key, const QByteArray& data, QByteArray& signature);
bool TambVerifySha256(EVP_PKEY* key, const QByteArray& data, const QByteArray& signature);
// Drops OpenSSL's error queue of this thread (messages never leak secrets,
// but a stale entry would confuse the next caller).
void TambClearOpenSSLErrors();
