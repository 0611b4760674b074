/*
 * Tests the crypto helpers from the outside: symmetric AES strings, RSA encryption against a
 * certificate and its private key, and strict Base64 decoding. Each group checks a round trip
 * first, then feeds altered, truncated or mismatched input and requires a refusal. A refusal must
 * be an ETambException whose message contains Chinese text and leaks neither the plaintext nor the
 * key. The helpers in the anonymous namespace find the test files, catch refusals and read the AES
 * layout independently of the helper under test.
 */
#include "Tamb.Crypto.h"

#include "TestSupport.h"

#include <QFile>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace {

// Joins a file name onto the test root folder; the certificate and key files used below are
// resolved through this.
QString Root(const char* file) {
    return TestSupport::RootDir() + QLatin1Char('/') + QLatin1String(file);
}
// The directory comes from the OVRA_TAXSIM_KEYS_DIR macro, which the build must define or this
// file does not compile.
QString SollentKey() {
    return QStringLiteral(OVRA_TAXSIM_KEYS_DIR "/sollent.key");
}

// Runs the body and returns the message of the ETambException it raises.
template <typename F> QString Refusal(F&& body) {
    // Only ETambException is caught, so any other exception escapes and fails the test on its own;
    // "<accepted>" marks a call that raised nothing.
    try {
        body();
    } catch (const ETambException& e) {
        return e.Message();
    }
    return QStringLiteral("<accepted>");
}

// True only for a real refusal with at least one character in the CJK Unified Ideographs block
// (U+4E00 to U+9FFF), so the "<accepted>" sentinel and English-only messages both fail.
bool IsChineseMessage(const QString& m) {
    return m != QLatin1String("<accepted>") && std::any_of(m.begin(), m.end(), [](QChar c) {
               return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF;
           });
}

// Decrypts by the format written in Tamb.Crypto.h, without TAesUtils, so
// another party (the platform) can rely on that description.
QString DecryptByTheDocumentedFormat(const QString& encrypted, const QString& keyText) {
    // The layout read here is salt (bytes 0 to 15), IV (16 to 27), ciphertext, then a 16-byte GCM
    // tag at the end.
    const QByteArray d = QByteArray::fromBase64(encrypted.toLatin1());
    const QByteArray pass = keyText.toUtf8();
    unsigned char key[32];
    // The 32-byte AES-256 key is PBKDF2-HMAC-SHA256 over the key text, salted with the first 16
    // bytes, at 10000 iterations.
    PKCS5_PBKDF2_HMAC(pass.constData(), int(pass.size()),
                      reinterpret_cast<const unsigned char*>(d.constData()), 16, 10000, EVP_sha256(), 32,
                      key);
    const auto* iv = reinterpret_cast<const unsigned char*>(d.constData()) + 16;
    // Ciphertext length is the total minus salt, IV and tag; for example, 55 decoded bytes leave
    // 55 - 16 - 12 - 16 = 11.
    const int bodySize = int(d.size()) - 16 - 12 - 16;
    QByteArray tag = d.right(16);
    QByteArray out(bodySize + 16, '\0');
    int n = 0;
    int fin = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The expected tag must be set before the final call, because the final call is where GCM
    // compares it; a wrong tag makes ok false instead of returning altered text.
    const bool ok =
        EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv) == 1 &&
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                          reinterpret_cast<const unsigned char*>(d.constData()) + 28, bodySize) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &fin) == 1;
    EVP_CIPHER_CTX_free(ctx);
    // Only the n + fin bytes actually produced are converted; the extra 16 bytes of out are slack.
    return ok ? QString::fromUtf8(out.left(n + fin)) : QStringLiteral("<refused>");
}

} // namespace

TEST(Aes, RoundTripsEveryKeySizeAndNeverRepeatsItself) {
    const QString key = QStringLiteral("{0F8D2C1A-6B7E-4A19-9C3D-5E2F1A7B8C90}");
    const QString texts[] = {QString(), QStringLiteral("d9573mzqrbh"), QStringLiteral("密码&<>'\" 🙂"),
                             QString(1000, QLatin1Char('x'))};
    for (const TAesKeySize size : {TAesKeySize::Bits128, TAesKeySize::Bits192, TAesKeySize::Bits256})
        for (const QString& text : texts) {
            // The same text, key and size are encrypted twice so the two results can be compared.
            const QString a = TAesUtils::EncryptString(text, key, size);
            const QString b = TAesUtils::EncryptString(text, key, size);
            EXPECT_NE(a, b) << "salt and IV must be new every time";
            EXPECT_EQ(TAesUtils::DecryptString(a, key, size), text);
            // The length must be exactly salt + IV + UTF-8 text + tag, e.g. "d9573mzqrbh" gives 16
            // + 12 + 11 + 16 = 55 bytes, so no padding is allowed.
            EXPECT_EQ(QByteArray::fromBase64(a.toLatin1()).size(), 16 + 12 + text.toUtf8().size() + 16);
        }
}

TEST(Aes, MatchesTheDocumentedFormat) {
    const QString key = QStringLiteral("{AB7C1F00-0000-4000-8000-000000000001}");
    const QString text = QStringLiteral("网报密码 Yf2026");
    // The helper above always uses AES-256 with a 32-byte key, so this only passes if size value 2
    // selects a 256-bit key.
    EXPECT_EQ(
        DecryptByTheDocumentedFormat(TAesUtils::EncryptString(text, key, static_cast<TAesKeySize>(2)), key),
        text);
}

TEST(Aes, RefusesWhatItDidNotMake) {
    const QString key = QStringLiteral("key-1");
    const QString good = TAesUtils::EncryptString(QStringLiteral("secret"), key);
    const QByteArray raw = QByteArray::fromBase64(good.toLatin1());
    // Flips the lowest bit of one decoded byte and re-encodes it, giving valid Base64 with one
    // altered byte.
    auto flipped = [&](int at) {
        QByteArray b = raw;
        b[at] = char(b[at] ^ 0x01);
        return QString::fromLatin1(b.toBase64());
    };
    // With "secret" the decoded blob is 16 + 12 + 6 + 16 = 50 bytes, so offset 0 lies in the salt,
    // 20 in the IV, 30 in the ciphertext and 49 in the tag; 40 bytes is less than the 44 needed
    // for salt, IV and tag alone.
    const struct {
        const char* what;
        QString text;
        QString key;
        TAesKeySize size;
    } cases[] = {
        {"salt changed", flipped(0), key, TAesKeySize::Bits256},
        {"IV changed", flipped(20), key, TAesKeySize::Bits256},
        {"ciphertext changed", flipped(30), key, TAesKeySize::Bits256},
        {"tag changed", flipped(int(raw.size()) - 1), key, TAesKeySize::Bits256},
        {"cut short", QString::fromLatin1(raw.left(raw.size() - 1).toBase64()), key, TAesKeySize::Bits256},
        {"too short to hold a tag", QString::fromLatin1(raw.left(40).toBase64()), key, TAesKeySize::Bits256},
        {"another key", good, QStringLiteral("key-2"), TAesKeySize::Bits256},
        {"another key size", good, key, TAesKeySize::Bits128},
        {"not base64", QStringLiteral("这不是密文"), key, TAesKeySize::Bits256},
        {"empty", QString(), key, TAesKeySize::Bits256},
        {"empty key", good, QString(), TAesKeySize::Bits256},
        {"unknown key size", good, key, static_cast<TAesKeySize>(3)},
    };
    for (const auto& c : cases) {
        const QString m = Refusal([&] { TAesUtils::DecryptString(c.text, c.key, c.size); });
        EXPECT_TRUE(IsChineseMessage(m)) << c.what << ": " << m.toStdString();
        // The key check is skipped for the empty key, since every string contains the empty
        // string.
        EXPECT_FALSE(m.contains(QLatin1String("secret")) || (!c.key.isEmpty() && m.contains(c.key)))
            << c.what;
    }
    // An empty key is refused when encrypting too, not only when decrypting.
    EXPECT_TRUE(IsChineseMessage(Refusal([] { TAesUtils::EncryptString(QStringLiteral("x"), QString()); })));
}

TEST(Certificate, EncryptsForTheKeyHolderOnly) {
    const QString key = QStringLiteral("{5A1C7E2B-3D4F-4B6A-8C9D-0E1F2A3B4C5D}");
    const QString a = TOpenSSLUtils::X509CertEncrypt(Root("sollent.dll"), key);
    // Two encryptions of the same key text must differ, so equal output would mean the padding is
    // not random.
    EXPECT_NE(a, TOpenSSLUtils::X509CertEncrypt(Root("sollent.dll"), key)) << "OAEP is randomized";
    EXPECT_EQ(TOpenSSLUtils::X509KeyDecrypt(SollentKey(), a), key);

    // The client's TLS key is kept encrypted with its pass phrase.
    const QString b = TOpenSSLUtils::X509CertEncrypt(Root("dremmick.dll"), QStringLiteral("明文"));
    // Decrypting this result needs the pass phrase given as the third argument; the refusal cases
    // below leave it out or give a wrong one.
    EXPECT_EQ(TOpenSSLUtils::X509KeyDecrypt(Root("halvern.dll"), b, QStringLiteral("8pqtt5mm^K2771")),
              QStringLiteral("明文"));

    const QByteArray raw = QByteArray::fromBase64(a.toLatin1());
    QByteArray altered = raw;
    // XOR with 0x40 changes one bit of the RSA ciphertext, and padding checks must then reject it.
    altered[10] = char(altered[10] ^ 0x40);
    const struct {
        const char* what;
        std::function<void()> call;
    } refused[] = {
        {"another key", [&] { TOpenSSLUtils::X509KeyDecrypt(Root("ukey/token.key"), a); }},
        {"altered",
         [&] { TOpenSSLUtils::X509KeyDecrypt(SollentKey(), QString::fromLatin1(altered.toBase64())); }},
        {"garbage", [&] { TOpenSSLUtils::X509KeyDecrypt(SollentKey(), QStringLiteral("AAAA")); }},
        {"not base64", [&] { TOpenSSLUtils::X509KeyDecrypt(SollentKey(), QStringLiteral("%%%")); }},
        {"pass phrase missing", [&] { TOpenSSLUtils::X509KeyDecrypt(Root("halvern.dll"), b); }},
        {"pass phrase wrong",
         [&] { TOpenSSLUtils::X509KeyDecrypt(Root("halvern.dll"), b, QStringLiteral("x")); }},
        {"too long for RSA", [&] { TOpenSSLUtils::X509CertEncrypt(Root("sollent.dll"), QString(191, 'x')); }},
        {"no such certificate", [&] { TOpenSSLUtils::X509CertEncrypt(Root("nothing.dll"), key); }},
        {"not a certificate", [&] { TOpenSSLUtils::X509CertEncrypt(Root("ukey/token.key"), key); }},
    };
    // Each case is run through Refusal, must yield a Chinese message, and must not echo the key
    // text.
    for (const auto& c : refused) {
        const QString m = Refusal(c.call);
        EXPECT_TRUE(IsChineseMessage(m)) << c.what << ": " << m.toStdString();
        EXPECT_FALSE(m.contains(key)) << c.what;
    }
}

TEST(Certificate, ReadsWhatTheKeyHolderProved) {
    // The reverse direction: the private key produces the data and the certificate's public key
    // reads it back.
    const QByteArray proof = TOpenSSLUtils::X509KeyEncrypt(SollentKey(), QStringLiteral("5F3A9C"));
    EXPECT_EQ(TOpenSSLUtils::X509CertDecrypt(Root("sollent.dll"), proof), QStringLiteral("5F3A9C"));

    QByteArray altered = proof;
    altered[100] = char(altered[100] ^ 0x01);
    // The inputs are one flipped byte, one byte cut off, 256 bytes of a constant, and empty input;
    // all must be refused.
    const QByteArray cases[] = {altered, proof.left(proof.size() - 1), QByteArray(256, '\x5a'), QByteArray()};
    for (const QByteArray& data : cases)
        EXPECT_TRUE(
            IsChineseMessage(Refusal([&] { TOpenSSLUtils::X509CertDecrypt(Root("sollent.dll"), data); })));
    // A certificate that does not belong to the signing key must not read the proof.
    EXPECT_TRUE(IsChineseMessage(Refusal([&] {
        TOpenSSLUtils::X509CertDecrypt(Root("ukey/token.crt"), proof);
    }))) << "a proof of another key";
}

TEST(Base64, DecodesStrictly) {
    // "税" is three UTF-8 bytes, which encode to exactly four Base64 characters with no padding.
    EXPECT_EQ(TBase64Utils::EncodeString(QStringLiteral("税")), QStringLiteral("56iO"));
    EXPECT_EQ(TBase64Utils::DecodeString(QStringLiteral("56iO")), QStringLiteral("税"));
    // Accepted forms are empty input, padded and unpadded tails, embedded CR/LF that are skipped,
    // and the standard alphabet's '+' and '/'.
    const struct {
        const char* text;
        const char* bytes;
    } good[] = {{"", ""}, {"QQ==", "A"}, {"QQ", "A"}, {"QUJD\r\nREVG\n", "ABCDEF"}, {"+/8=", "\xfb\xff"}};
    for (const auto& c : good)
        EXPECT_EQ(TBase64Utils::DecodeBase64(QString::fromLatin1(c.text)), QByteArray(c.bytes)) << c.text;
    // Rejected forms are a lone character (length 1 mod 4), padding followed by data, surplus
    // padding, characters outside the alphabet, two padded blocks joined, and the URL-safe '-' and
    // '_'.
    for (const char* bad : {"Q", "QQ=Q", "QUJD=", "@@@@", "QQ==QQ==", "-_8="})
        EXPECT_TRUE(IsChineseMessage(Refusal([&] { TBase64Utils::DecodeBase64(QString::fromLatin1(bad)); })))
            << bad;
    // A full-width digit is outside the alphabet even though it looks like a digit, so it must be
    // refused rather than skipped.
    EXPECT_TRUE(IsChineseMessage(Refusal([] { TBase64Utils::DecodeBase64(QStringLiteral("5Lit５")); })));
}
