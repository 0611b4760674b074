/*
 * Provides symmetric and RSA helpers that report failures as ETambException with a message for the
 * user. TAesUtils encrypts UTF-8 text with AES-GCM, using a key derived by PBKDF2-HMAC-SHA256 from
 * the passphrase and a fresh salt. It packs salt, IV, ciphertext and tag into one Base64 text,
 * which DecryptString unpacks in the same order. TOpenSSLUtils reads RSA keys from certificate or
 * key files. Its certificate encryption uses OAEP with SHA-256, while its private-key encrypt and
 * public-key decrypt pair is a PKCS#1 v1.5 sign and recover. TBase64Utils serves all the text
 * forms, and its strict decoder turns malformed input into the format errors raised here.
 */
#include "Tamb.Crypto.h"

#include "Tamb.OpenSSL.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <array>

namespace {

// Encrypted layout: a 16-byte salt, a 12-byte IV, the ciphertext (as long as the clear text), then
// the 16-byte GCM tag.
constexpr int SaltSize = 16;
constexpr int IvSize = 12;
constexpr int TagSize = 16;
constexpr int Pbkdf2Rounds = 10000;

// Sets keyBytes to match the chosen cipher; an enum value other than the three throws.
const EVP_CIPHER* GcmCipher(TAesKeySize size, int& keyBytes) {
    switch (size) {
    case TAesKeySize::Bits128:
        keyBytes = 16;
        return EVP_aes_128_gcm();
    case TAesKeySize::Bits192:
        keyBytes = 24;
        return EVP_aes_192_gcm();
    case TAesKeySize::Bits256:
        keyBytes = 32;
        return EVP_aes_256_gcm();
    }
    throw ETambException(QStringLiteral("不支持的AES密钥长度选项：%1").arg(int(size)));
}

// The derived key wiped when it goes out of scope.
struct TDerivedKey {
    // Sized for the largest key; 128- and 192-bit keys use only the first 16 or 24 bytes.
    std::array<unsigned char, 32> Bytes{};
    ~TDerivedKey() { OPENSSL_cleanse(Bytes.data(), Bytes.size()); }
};

void DeriveKey(const QString& keyText, const unsigned char* salt, int keyBytes, TDerivedKey& out) {
    QByteArray pass = keyText.toUtf8();
    const int ok = PKCS5_PBKDF2_HMAC(pass.constData(), int(pass.size()), salt, SaltSize, Pbkdf2Rounds,
                                     EVP_sha256(), keyBytes, out.Bytes.data());
    // The passphrase copy is wiped before the result is checked, so it is wiped on failure too.
    OPENSSL_cleanse(pass.data(), size_t(pass.size()));
    if (ok != 1)
        throw ETambException(QStringLiteral("生成加密密钥失败"));
}

using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

} // namespace

QString TAesUtils::EncryptString(const QString& AClearText, const QString& AKey, TAesKeySize AKeySize) {
    int keyBytes = 0;
    const EVP_CIPHER* cipher = GcmCipher(AKeySize, keyBytes);
    if (AKey.isEmpty())
        throw ETambException(QStringLiteral("加密密钥不能为空"));
    QByteArray clear = AClearText.toUtf8();
    // Example: 5 bytes of clear text give 16+12+5+16 = 49 bytes, which become 68 Base64
    // characters.
    QByteArray out(SaltSize + IvSize + clear.size() + TagSize, Qt::Uninitialized);
    auto* salt = reinterpret_cast<unsigned char*>(out.data());
    auto* iv = salt + SaltSize;
    auto* body = iv + IvSize;
    // Salt and IV lie next to each other, so one call fills both.
    if (RAND_bytes(salt, SaltSize + IvSize) != 1)
        throw ETambException(QStringLiteral("加密失败：无法取得随机数"));
    TDerivedKey key;
    DeriveKey(AKey, salt, keyBytes, key);
    TCipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int n = 0;
    int fin = 0;
    // The IV length is set between choosing the cipher and supplying key and IV; the tag is
    // written directly after the ciphertext.
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, IvSize, nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.Bytes.data(), iv) == 1 &&
        EVP_EncryptUpdate(ctx.get(), body, &n, reinterpret_cast<const unsigned char*>(clear.constData()),
                          int(clear.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), body + n, &fin) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagSize, body + n + fin) == 1;
    // The clear bytes are wiped whether or not encryption worked.
    OPENSSL_cleanse(clear.data(), size_t(clear.size()));
    TambClearOpenSSLErrors();
    if (!ok)
        throw ETambException(QStringLiteral("加密失败"));
    return QString::fromLatin1(out.toBase64());
}

QString TAesUtils::DecryptString(const QString& AEncrypted, const QString& AKey, TAesKeySize AKeySize) {
    int keyBytes = 0;
    const EVP_CIPHER* cipher = GcmCipher(AKeySize, keyBytes);
    QByteArray data;
    try {
        data = TBase64Utils::DecodeBase64(AEncrypted);
    } catch (const ETambException&) {
        throw ETambException(QStringLiteral("解密失败：密文格式不正确"));
    }
    // 44 bytes is the shortest valid text, holding an empty clear text.
    if (data.size() < SaltSize + IvSize + TagSize)
        throw ETambException(QStringLiteral("解密失败：密文格式不正确"));
    // Format is checked before the key, so a malformed text reports the format error even when the
    // key is empty.
    if (AKey.isEmpty())
        throw ETambException(QStringLiteral("解密失败：密钥不能为空"));
    const auto* salt = reinterpret_cast<const unsigned char*>(data.constData());
    const auto* iv = salt + SaltSize;
    const auto* body = iv + IvSize;
    const int bodySize = int(data.size()) - SaltSize - IvSize - TagSize;
    QByteArray tag(reinterpret_cast<const char*>(body + bodySize), TagSize);
    TDerivedKey key;
    DeriveKey(AKey, salt, keyBytes, key);
    // 16 spare bytes leave room for anything the final step writes; the buffer is cut to n + fin
    // afterwards.
    QByteArray clear(bodySize + 16, Qt::Uninitialized);
    auto* dst = reinterpret_cast<unsigned char*>(clear.data());
    TCipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int n = 0;
    int fin = 0;
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, IvSize, nullptr) == 1 &&
                    EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.Bytes.data(), iv) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), dst, &n, body, bodySize) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), dst + n, &fin) == 1;
    TambClearOpenSSLErrors();
    if (!ok) {
        OPENSSL_cleanse(clear.data(), size_t(clear.size()));
        throw ETambException(QStringLiteral("解密失败：密文已损坏或密钥不正确"));
    }
    clear.resize(n + fin);
    const QString text = QString::fromUtf8(clear);
    OPENSSL_cleanse(clear.data(), size_t(clear.size()));
    return text;
}

// ------------------------------------------------------------------ RSA

namespace {

TambPKeyPtr RsaPublicKey(const QString& certFile) {
    TambX509Ptr cert = TambReadCertificate(certFile);
    TambPKeyPtr key(X509_get_pubkey(cert.get()));
    // Rejects a certificate with no readable public key or with a key type other than RSA.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        throw ETambException(QStringLiteral("证书的公钥不是RSA密钥：%1").arg(certFile));
    return key;
}

TambPKeyPtr RsaPrivateKey(const QString& keyFile, const QString& passPhrase) {
    TambPKeyPtr key = TambReadPrivateKey(keyFile, passPhrase);
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        throw ETambException(QStringLiteral("私钥不是RSA密钥：%1").arg(keyFile));
    return key;
}

// OAEP with SHA-256 leaves 2*32+2 bytes of the modulus for padding.
int OaepCapacity(EVP_PKEY* key) {
    return EVP_PKEY_get_size(key) - 2 * 32 - 2;
}

} // namespace

QString TOpenSSLUtils::X509CertEncrypt(const QString& ACertFilePath, const QString& AClearText) {
    TambPKeyPtr key = RsaPublicKey(ACertFilePath);
    QByteArray clear = AClearText.toUtf8();
    if (clear.size() > OaepCapacity(key.get()))
        throw ETambException(
            QStringLiteral("待加密的数据过长，证书加密最多%1字节").arg(OaepCapacity(key.get())));
    TambPKeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    size_t len = 0;
    const auto* src = reinterpret_cast<const unsigned char*>(clear.constData());
    // The EVP call is made twice: first with no output buffer to learn the largest length, then to
    // write, after which len holds the actual length.
    bool ok = ctx && EVP_PKEY_encrypt_init(ctx.get()) > 0 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) > 0 &&
              EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) > 0 &&
              EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) > 0 &&
              EVP_PKEY_encrypt(ctx.get(), nullptr, &len, src, size_t(clear.size())) > 0;
    QByteArray out;
    if (ok) {
        out.resize(qsizetype(len));
        ok = EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, src,
                              size_t(clear.size())) > 0;
        out.resize(qsizetype(len));
    }
    OPENSSL_cleanse(clear.data(), size_t(clear.size()));
    TambClearOpenSSLErrors();
    if (!ok)
        throw ETambException(QStringLiteral("证书加密失败"));
    return QString::fromLatin1(out.toBase64());
}

// Recovers data that a private key signed with PKCS#1 v1.5, as X509KeyEncrypt produces; AData is
// raw bytes and must be exactly the modulus size.
QString TOpenSSLUtils::X509CertDecrypt(const QString& ACertFilePath, const QByteArray& AData) {
    TambPKeyPtr key = RsaPublicKey(ACertFilePath);
    TambPKeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    const auto* src = reinterpret_cast<const unsigned char*>(AData.constData());
    size_t len = 0;
    bool ok = ctx && AData.size() == EVP_PKEY_get_size(key.get()) &&
              EVP_PKEY_verify_recover_init(ctx.get()) > 0 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) > 0 &&
              EVP_PKEY_verify_recover(ctx.get(), nullptr, &len, src, size_t(AData.size())) > 0;
    QByteArray out;
    if (ok) {
        out.resize(qsizetype(len));
        ok = EVP_PKEY_verify_recover(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, src,
                                     size_t(AData.size())) > 0;
        out.resize(qsizetype(len));
    }
    TambClearOpenSSLErrors();
    if (!ok)
        throw ETambException(QStringLiteral("证书解密失败：数据不是该证书的私钥加密的"));
    return QString::fromUtf8(out);
}

QString TOpenSSLUtils::X509KeyDecrypt(const QString& AKeyFilePath, const QString& AEncrypted,
                                      const QString& APassPhrase) {
    // Takes Base64 text, decrypts it with OAEP padding through TambRsaDecrypt and wipes the clear
    // bytes after copying them.
    TambPKeyPtr key = RsaPrivateKey(AKeyFilePath, APassPhrase);
    QByteArray data;
    try {
        data = TBase64Utils::DecodeBase64(AEncrypted);
    } catch (const ETambException&) {
        throw ETambException(QStringLiteral("私钥解密失败：密文格式不正确"));
    }
    QByteArray out;
    if (!TambRsaDecrypt(key.get(), data, RSA_PKCS1_OAEP_PADDING, out))
        throw ETambException(QStringLiteral("私钥解密失败：数据已损坏或不是为该证书加密的"));
    const QString text = QString::fromUtf8(out);
    OPENSSL_cleanse(out.data(), size_t(out.size()));
    return text;
}

QByteArray TOpenSSLUtils::X509KeyEncrypt(const QString& AKeyFilePath, const QString& AClearText,
                                         const QString& APassPhrase) {
    // Runs a PKCS#1 v1.5 private-key operation on the clear bytes with no digest set, and returns
    // the raw result rather than Base64.
    TambPKeyPtr key = RsaPrivateKey(AKeyFilePath, APassPhrase);
    const QByteArray clear = AClearText.toUtf8();
    // PKCS#1 v1.5 type 1 needs 11 bytes of the modulus.
    if (clear.size() > EVP_PKEY_get_size(key.get()) - 11)
        throw ETambException(QStringLiteral("待加密的数据过长"));
    TambPKeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    const auto* src = reinterpret_cast<const unsigned char*>(clear.constData());
    size_t len = 0;
    bool ok = ctx && EVP_PKEY_sign_init(ctx.get()) > 0 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) > 0 &&
              EVP_PKEY_sign(ctx.get(), nullptr, &len, src, size_t(clear.size())) > 0;
    QByteArray out;
    if (ok) {
        out.resize(qsizetype(len));
        ok = EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, src,
                           size_t(clear.size())) > 0;
        out.resize(qsizetype(len));
    }
    TambClearOpenSSLErrors();
    if (!ok)
        throw ETambException(QStringLiteral("私钥加密失败"));
    return out;
}

// ------------------------------------------------------------------ base64

QString TBase64Utils::EncodeBase64(const QByteArray& AData) {
    return QString::fromLatin1(AData.toBase64());
}

// Encodes the UTF-8 bytes of the text; DecodeString reverses it.
QString TBase64Utils::EncodeString(const QString& AText) {
    return EncodeBase64(AText.toUtf8());
}

// Spaces, tabs and line breaks are dropped first, so wrapped Base64 decodes; any other stray
// character makes decoding fail.
QByteArray TBase64Utils::DecodeBase64(const QByteArray& AText) {
    QByteArray compact;
    compact.reserve(AText.size());
    for (const char c : AText)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            compact.append(c);
    const auto result = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    // A single character left over after whole groups carries no byte: it
    // is a cut-off text, not a short one.
    if (!result || compact.size() % 4 == 1)
        throw ETambException(QStringLiteral("Base64数据格式不正确"));
    return *result;
}

QByteArray TBase64Utils::DecodeBase64(const QString& AText) {
    // Characters above 0x7F are rejected here, so no non-ASCII character reaches the byte decoder
    // through toLatin1.
    for (const QChar c : AText)
        if (c.unicode() > 0x7F)
            throw ETambException(QStringLiteral("Base64数据格式不正确"));
    return DecodeBase64(AText.toLatin1());
}

QString TBase64Utils::DecodeString(const QString& AText) {
    return QString::fromUtf8(DecodeBase64(AText));
}
