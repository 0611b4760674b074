/*
 * Reads certificates and private keys from small files, and wraps OpenSSL's RSA decryption and its
 * SHA-256 signing and verifying behind owned handles and boolean results. Every path that reaches
 * OpenSSL ends by clearing the thread's error queue, on success and on failure alike. Certificate
 * bytes are tried as PEM, then as DER. Private keys are read as PEM, with the pass phrase passed
 * through a callback, and the read buffers are wiped afterwards.
 */
#include "Tamb.OpenSSL.h"

#include "Tamb.Core.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace {

// Certificates and keys are a few kilobytes; anything far larger is not one.
constexpr qint64 MaxPemFile = 1024 * 1024;

// found reports only whether the path exists. A file that cannot be opened, or one larger than
// MaxPemFile, still sets it true but returns empty bytes, so the callers report it as unreadable
// rather than missing.
QByteArray ReadSmallFile(const QString& path, bool& found) {
    QFile f(path);
    found = QFileInfo::exists(path);
    if (!found || !f.open(QIODevice::ReadOnly) || f.size() > MaxPemFile)
        return {};
    return f.read(MaxPemFile);
}

struct TBioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};

// Copies the pass phrase into OpenSSL's buffer, cut to the size OpenSSL offers. With size 1024 and
// a 12-byte phrase, 12 bytes are copied and 12 is returned; an empty phrase copies nothing and
// returns 0.
int PassPhraseCallback(char* buf, int size, int, void* u) {
    const QByteArray* pass = static_cast<const QByteArray*>(u);
    const int n = std::min<int>(size, int(pass->size()));
    memcpy(buf, pass->constData(), size_t(n));
    return n;
}

} // namespace

// Empty input gives nullptr without calling OpenSSL. When PEM fails, the same bytes are read as
// DER from their start; d2i_X509 advances only the local pointer p, so data itself is untouched.
TambX509Ptr TambParseCertificate(const QByteArray& data) {
    if (data.isEmpty())
        return nullptr;
    std::unique_ptr<BIO, TBioFree> bio(BIO_new_mem_buf(data.constData(), int(data.size())));
    TambX509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(data.constData());
        cert.reset(d2i_X509(nullptr, &p, long(data.size())));
    }
    TambClearOpenSSLErrors();
    return cert;
}

TambX509Ptr TambReadCertificate(const QString& path) {
    bool found = false;
    const QByteArray data = ReadSmallFile(path, found);
    if (!found)
        throw ETambException(QStringLiteral("证书文件不存在：%1").arg(path));
    TambX509Ptr cert = TambParseCertificate(data);
    if (!cert)
        throw ETambException(QStringLiteral("证书文件无法读取或格式不正确：%1").arg(path));
    return cert;
}

TambPKeyPtr TambReadPrivateKey(const QString& path, const QString& passPhrase) {
    bool found = false;
    QByteArray data = ReadSmallFile(path, found);
    if (!found)
        throw ETambException(QStringLiteral("私钥文件不存在：%1").arg(path));
    // A mutable copy of the phrase, so it can be wiped once OpenSSL has used it.
    QByteArray pass = passPhrase.toUtf8();
    std::unique_ptr<BIO, TBioFree> bio(BIO_new_mem_buf(data.constData(), int(data.size())));
    // An empty pass phrase must not make OpenSSL prompt on the terminal.
    TambPKeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, PassPhraseCallback, &pass));
    // Both the file bytes and the phrase copy are wiped before the key is checked, so they are
    // cleared on failure as well.
    OPENSSL_cleanse(data.data(), size_t(data.size()));
    OPENSSL_cleanse(pass.data(), size_t(pass.size()));
    TambClearOpenSSLErrors();
    if (!key)
        throw ETambException(QStringLiteral("私钥文件无法读取、格式不正确或口令错误：%1").arg(path));
    return key;
}

// For OAEP, both the OAEP digest and the MGF1 digest are SHA-256, so the sender must encrypt with
// the same digests. The first EVP_PKEY_decrypt call has no output buffer and only yields an upper
// bound for len. The second call writes the plaintext and sets the real length, and out is cut to
// that length. Empty input, a context that cannot be made, or any failing step returns false with
// out empty.
bool TambRsaDecrypt(EVP_PKEY* key, const QByteArray& in, int padding, QByteArray& out) {
    out.clear();
    TambPKeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    size_t len = 0;
    const auto* src = reinterpret_cast<const unsigned char*>(in.constData());
    bool ok = ctx && !in.isEmpty() && EVP_PKEY_decrypt_init(ctx.get()) > 0 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) > 0;
    if (ok && padding == RSA_PKCS1_OAEP_PADDING)
        ok = EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) > 0 &&
             EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) > 0;
    ok = ok && EVP_PKEY_decrypt(ctx.get(), nullptr, &len, src, size_t(in.size())) > 0;
    if (ok) {
        out.resize(qsizetype(len));
        ok = EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, src,
                              size_t(in.size())) > 0;
        out.resize(ok ? qsizetype(len) : 0);
    }
    TambClearOpenSSLErrors();
    return ok;
}

// Signs with PKCS#1 v1.5 padding over SHA-256. The first EVP_DigestSign call sizes the signature
// and the second fills it; signature is trimmed to the written length, or left empty on failure.
// pctx belongs to md and is freed with it.
bool TambSignSha256(EVP_PKEY* key, const QByteArray& data, QByteArray& signature) {
    signature.clear();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_PKEY_CTX* pctx = nullptr;
    size_t len = 0;
    const auto* src = reinterpret_cast<const unsigned char*>(data.constData());
    bool ok = md && EVP_DigestSignInit(md.get(), &pctx, EVP_sha256(), nullptr, key) > 0 &&
              EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) > 0 &&
              EVP_DigestSign(md.get(), nullptr, &len, src, size_t(data.size())) > 0;
    if (ok) {
        signature.resize(qsizetype(len));
        ok = EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(signature.data()), &len, src,
                            size_t(data.size())) > 0;
        signature.resize(ok ? qsizetype(len) : 0);
    }
    TambClearOpenSSLErrors();
    return ok;
}

// Only a result of exactly 1 counts as valid, so both a mismatch (0) and an error (negative) give
// false.
bool TambVerifySha256(EVP_PKEY* key, const QByteArray& data, const QByteArray& signature) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_PKEY_CTX* pctx = nullptr;
    const bool ok =
        md && EVP_DigestVerifyInit(md.get(), &pctx, EVP_sha256(), nullptr, key) > 0 &&
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) > 0 &&
        EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                         size_t(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
                         size_t(data.size())) == 1;
    TambClearOpenSSLErrors();
    return ok;
}

void TambClearOpenSSLErrors() {
    ERR_clear_error();
}
