/*
 * Carries out TCorvilTools' key operations. Every operation except Reset goes through WithKey,
 * which takes gLock, opens the configured key afresh through OpenKey, runs one step on it and
 * closes it, turning a thrown exception into a message. CA_KEY_PROVIDER chooses the back end: a
 * certificate file and key file (soft) or a PKCS#11 module. gCurrentSerial is the only state kept
 * between calls. InitClientCert and InitClientCertByCertSN set it, and Current reads it to choose
 * which certificate later calls use. Reset clears it together with the refused-PIN memory.
 */
#include "Tamb.Corvil.h"

#include "Tamb.App.h"
#include "Tamb.Corvil.Token.h"
#include "Tamb.Crypto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509_vfy.h>

#include <mutex>

namespace {

std::mutex gLock;
QString gCurrentSerial; // upper-case hex without leading zeros; empty: the first certificate

// Settings are trimmed; the PIN is read separately and keeps its spaces.
QString Setting(const char* key) {
    return TApp::GetContext().GetSettings().GetValue(QString::fromLatin1(key)).trimmed();
}

// A relative path is looked for under the local data directory first; otherwise it is taken under
// the root path, whether or not it exists there.
QString InDataOrRoot(const QString& path) {
    if (QDir::isAbsolutePath(path))
        return path;
    const QString data = QDir(TApp::GetLocalDataDir()).filePath(path);
    return QFileInfo::exists(data) ? data : QDir(TTambApp::GetRootPath()).filePath(path);
}

// An empty CA_KEY_PROVIDER means soft, with ukey/token.crt and ukey/token.key as the default
// files; a value other than soft or pkcs11 is rejected.
std::unique_ptr<TKeyToken> OpenKey() {
    const QString provider = Setting("CA_KEY_PROVIDER").toLower();
    if (provider.isEmpty() || provider == QLatin1String("soft")) {
        QString cert = Setting("CA_SOFT_CERT_FILE");
        QString key = Setting("CA_SOFT_KEY_FILE");
        return TambOpenSoftToken(InDataOrRoot(cert.isEmpty() ? QStringLiteral("ukey/token.crt") : cert),
                                 InDataOrRoot(key.isEmpty() ? QStringLiteral("ukey/token.key") : key));
    }
    if (provider == QLatin1String("pkcs11"))
        return TambOpenPkcs11Token(
            Setting("CA_PKCS11_MODULE"), Setting("CA_PKCS11_TOKEN"),
            TApp::GetContext().GetSettings().GetValue(QStringLiteral("CA_PKCS11_PIN")));
    throw ETambException(
        QStringLiteral("不支持的优Key类型：%1（CA_KEY_PROVIDER应为soft或pkcs11）").arg(provider));
}

// Example: ' 00ab12 ' becomes 'AB12', and '000' keeps one digit, giving '0'.
QString NormalSerial(QString hex) {
    hex = hex.trimmed().toUpper();
    while (hex.size() > 1 && hex.startsWith(QLatin1Char('0')))
        hex.remove(0, 1);
    return hex;
}

// Gives the certificate serial as hexadecimal text, or empty if either conversion fails; the
// result is not yet normalized.
QString SerialOf(X509* cert) {
    BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
    char* hex = bn ? BN_bn2hex(bn) : nullptr;
    const QString out = hex ? QString::fromLatin1(hex) : QString();
    OPENSSL_free(hex);
    BN_free(bn);
    return out;
}

// The current certificate: the one chosen, while it is on the key, else the first.
size_t Current(const TKeyToken& token) {
    const auto& certs = token.Certificates();
    if (!gCurrentSerial.isEmpty())
        for (size_t i = 0; i < certs.size(); ++i)
            if (NormalSerial(SerialOf(certs[i].get())) == gCurrentSerial)
                return i;
    return 0;
}

// Takes the first serialNumber entry of the subject name; gives empty when there is none or it
// cannot be converted to UTF-8.
QString SubjectSerialNumber(X509* cert) {
    X509_NAME* name = X509_get_subject_name(cert);
    const int at = X509_NAME_get_index_by_NID(name, NID_serialNumber, -1);
    if (at < 0)
        return {};
    unsigned char* utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
    const QString out =
        n > 0 ? QString::fromUtf8(reinterpret_cast<const char*>(utf8), n).trimmed() : QString();
    OPENSSL_free(utf8);
    return out;
}

// Without CA_TRUST_FILE only the validity period is checked. With it, the certificate must verify
// against the certificates in that file, and a relative path is resolved against the root path
// only.
void CheckChain(X509* cert) {
    const QString trust = Setting("CA_TRUST_FILE");
    if (trust.isEmpty()) {
        if (X509_cmp_current_time(X509_get0_notBefore(cert)) >= 0)
            throw ETambException(QStringLiteral("优Key证书尚未生效"));
        if (X509_cmp_current_time(X509_get0_notAfter(cert)) <= 0)
            throw ETambException(QStringLiteral("优Key证书已过期"));
        return;
    }
    const QString path = QDir::isAbsolutePath(trust) ? trust : QDir(TTambApp::GetRootPath()).filePath(trust);
    if (!QFileInfo::exists(path))
        throw ETambException(QStringLiteral("受信任的证书机构文件不存在：%1").arg(path));
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                        X509_STORE_CTX_free);
    const QByteArray native = QFile::encodeName(path);
    if (!store || !ctx || X509_STORE_load_file(store.get(), native.constData()) != 1 ||
        X509_STORE_CTX_init(ctx.get(), store.get(), cert, nullptr) != 1) {
        TambClearOpenSSLErrors();
        throw ETambException(QStringLiteral("受信任的证书机构文件无法读取：%1").arg(path));
    }
    const int ok = X509_verify_cert(ctx.get());
    const int error = X509_STORE_CTX_get_error(ctx.get());
    TambClearOpenSSLErrors();
    if (ok == 1)
        return;
    // Expiry and not-yet-valid get their own messages; other verification errors are reported with
    // OpenSSL's text for the error.
    if (error == X509_V_ERR_CERT_HAS_EXPIRED)
        throw ETambException(QStringLiteral("优Key证书已过期"));
    if (error == X509_V_ERR_CERT_NOT_YET_VALID)
        throw ETambException(QStringLiteral("优Key证书尚未生效"));
    throw ETambException(QStringLiteral("优Key证书不是受信任的证书机构签发的（%1）")
                             .arg(QString::fromUtf8(X509_verify_cert_error_string(error))));
}

// Runs one operation on the opened key; a failure becomes the message.
template <typename F> bool WithKey(QString& message, F&& body) {
    // The lock covers opening, the step and closing, because the token lives inside the try and is
    // destroyed before the lock is released. Only an ETambException passes its own message on;
    // other std::exception types get a generic message, and message is left untouched on success.
    std::lock_guard<std::mutex> l(gLock);
    try {
        std::unique_ptr<TKeyToken> token = OpenKey();
        body(*token);
        return true;
    } catch (const ETambException& e) {
        message = e.Message();
    } catch (const std::exception&) {
        message = QStringLiteral("优Key操作失败");
    }
    return false;
}

} // namespace

// ------------------------------------------------------------------ soft key

namespace {

class TSoftToken final : public TKeyToken {
public:
    // Holds a single certificate; the key file is read afresh, without a passphrase, on each
    // PrivateKey call.
    TSoftToken(TambX509Ptr cert, QString keyFile) : FKeyFile(std::move(keyFile)) {
        FCertificates.push_back(std::move(cert));
    }
    TambPKeyPtr PrivateKey(size_t index) override {
        TambPKeyPtr key = TambReadPrivateKey(FKeyFile, QString());
        if (X509_check_private_key(FCertificates.at(index).get(), key.get()) != 1) {
            TambClearOpenSSLErrors();
            throw ETambException(QStringLiteral("优Key私钥与证书不匹配"));
        }
        return key;
    }

private:
    QString FKeyFile;
};

} // namespace

std::unique_ptr<TKeyToken> TambOpenSoftToken(const QString& certFile, const QString& keyFile) {
    // Missing files give the same no-key message as an absent hardware key.
    if (!QFileInfo::exists(certFile) || !QFileInfo::exists(keyFile))
        throw ETambException(QStringLiteral("未检测到优Key设备，请插入CA优Key"));
    return std::make_unique<TSoftToken>(TambReadCertificate(certFile), keyFile);
}

// ------------------------------------------------------------------ operations

bool TCorvilTools::IsKeyPrepared() {
    QString ignored;
    return WithKey(ignored, [](TKeyToken&) {});
}

// Returns the unnormalized hex serial of the current certificate, or empty when the key cannot be
// opened.
QString TCorvilTools::GetCertSerialNo() {
    QString serial;
    QString ignored;
    WithKey(ignored,
            [&](TKeyToken& token) { serial = SerialOf(token.Certificates()[Current(token)].get()); });
    return serial;
}

bool TCorvilTools::InitClientCert(QString& AError) {
    AError.clear();
    return WithKey(AError, [](TKeyToken& token) {
        gCurrentSerial = NormalSerial(SerialOf(token.Certificates().front().get()));
    });
}

bool TCorvilTools::InitClientCertByCertSN(const QString& ASerialNo, QString& AError) {
    AError.clear();
    return WithKey(AError, [&](TKeyToken& token) {
        const QString wanted = NormalSerial(ASerialNo);
        for (const TambX509Ptr& cert : token.Certificates())
            if (!wanted.isEmpty() && NormalSerial(SerialOf(cert.get())) == wanted) {
                gCurrentSerial = wanted;
                return;
            }
        throw ETambException(QStringLiteral("优Key中没有序列号为[%1]的证书").arg(ASerialNo));
    });
}

bool TCorvilTools::Verify(QString& AError) {
    AError.clear();
    return WithKey(AError, [](TKeyToken& token) {
        // Proves the key is usable: after the chain check, it signs 32 random bytes with the
        // private key and verifies the signature with the certificate's public key.
        const size_t at = Current(token);
        X509* cert = token.Certificates()[at].get();
        CheckChain(cert);
        QByteArray challenge(32, Qt::Uninitialized);
        if (RAND_bytes(reinterpret_cast<unsigned char*>(challenge.data()), int(challenge.size())) != 1)
            throw ETambException(QStringLiteral("优Key校验失败：无法取得随机数"));
        TambPKeyPtr key = token.PrivateKey(at);
        QByteArray signature;
        if (!TambSignSha256(key.get(), challenge, signature))
            throw ETambException(QStringLiteral("优Key签名失败"));
        TambPKeyPtr pub(X509_get_pubkey(cert));
        if (!pub || !TambVerifySha256(pub.get(), challenge, signature))
            throw ETambException(QStringLiteral("优Key私钥与证书不匹配"));
    });
}

QString TCorvilTools::GetTaxpayerNo(QString& AError) {
    AError.clear();
    QString no;
    WithKey(AError,
            [&](TKeyToken& token) { no = SubjectSerialNumber(token.Certificates()[Current(token)].get()); });
    return no;
}

bool TCorvilTools::DecryptData(const QString& AData, QString& AResult) {
    QString result;
    // result serves as both WithKey's error message and the output, so on failure AResult receives
    // the error message.
    const bool ok = WithKey(result, [&](TKeyToken& token) {
        QByteArray data;
        try {
            data = TBase64Utils::DecodeBase64(AData);
        } catch (const ETambException&) {
            throw ETambException(QStringLiteral("优Key解密失败：密文格式不正确"));
        }
        TambPKeyPtr key = token.PrivateKey(Current(token));
        QByteArray clear;
        // Uses PKCS#1 v1.5 padding; the decrypted bytes are wiped once they have been copied into
        // the string.
        if (!TambRsaDecrypt(key.get(), data, RSA_PKCS1_PADDING, clear))
            throw ETambException(QStringLiteral("优Key解密失败：数据不是为本优Key的证书加密的"));
        result = QString::fromUtf8(clear);
        OPENSSL_cleanse(clear.data(), size_t(clear.size()));
    });
    AResult = result;
    return ok;
}

bool TCorvilTools::SignData(const QString& AData, QString& AResult) {
    QString result;
    // As in DecryptData, AResult gets either the Base64 signature over the UTF-8 text or the error
    // message.
    const bool ok = WithKey(result, [&](TKeyToken& token) {
        TambPKeyPtr key = token.PrivateKey(Current(token));
        QByteArray signature;
        if (!TambSignSha256(key.get(), AData.toUtf8(), signature))
            throw ETambException(QStringLiteral("优Key签名失败"));
        result = TBase64Utils::EncodeBase64(signature);
    });
    AResult = result;
    return ok;
}

void TCorvilTools::Reset() {
    // Takes the lock so the chosen serial is not cleared in the middle of an operation.
    std::lock_guard<std::mutex> l(gLock);
    gCurrentSerial.clear();
    TambResetPkcs11Pin();
}
