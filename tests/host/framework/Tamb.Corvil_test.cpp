// The certificate key against the demo soft key and against a PKCS#11 token
// that SoftHSM2 keeps in a temporary folder: the suite initializes the token
// with softhsm2-util, imports the demo key's certificate and private key
// through libp11, and removes the folder when it ends.
#include "Tamb.App.h"
#include "Tamb.Corvil.h"
#include "Tamb.Crypto.h"
#include "Tamb.Log.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <libp11.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <functional>
#include <memory>

namespace {

// The serial and taxpayer numbers the tests expect to read from ukey/token.crt.
const QString DemoSerial = QStringLiteral("4F5652410001");
const QString DemoTaxpayerNo = QStringLiteral("91440300MA5F8Q1K2X");
// TokenLabel names the token softhsm2-util creates and Import searches for; UserPin is its user
// PIN, which the pkcs11 back end sets and no logged line may contain.
const char* const TokenLabel = "ovra-key";
const char* const UserPin = "246810";

QString Root(const QString& file) {
    return TestSupport::RootDir() + QLatin1Char('/') + file;
}

// Writes one application setting; the tests change the key provider, files and PIN this way
// between calls.
void Set(const char* key, const QString& value) {
    TApp::GetContext().GetSettings().SetValue(QString::fromLatin1(key), value);
}

// Deleter calling F, so the OpenSSL objects below are freed when their unique_ptr goes out of
// scope.
template <typename T, void (*F)(T*)> struct TFree {
    void operator()(T* p) const { F(p); }
};
using TX509 = std::unique_ptr<X509, TFree<X509, X509_free>>;
using TPKey = std::unique_ptr<EVP_PKEY, TFree<EVP_PKEY, EVP_PKEY_free>>;

// Reads the first PEM certificate of a file; a missing or unreadable file gives a null pointer.
TX509 ReadCert(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray pem = f.readAll();
    // The BIO reads pem's bytes without copying them, and it is freed while pem still exists.
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    TX509 cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return cert;
}

// Same as ReadCert for a PEM private key, read without a passphrase.
TPKey ReadKey(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray pem = f.readAll();
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    TPKey key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return key;
}

// The platform's challenge: the random text encrypted for the key's
// certificate with RSA PKCS#1 v1.5, in base64.
QString Challenge(const QString& certFile, const QString& rnd) {
    // X509_get_pubkey takes its own reference to the key, so the temporary certificate may be
    // freed at the end of this statement.
    TPKey pub(X509_get_pubkey(ReadCert(certFile).get()));
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pub.get(), nullptr);
    const QByteArray in = rnd.toUtf8();
    // 512 bytes hold the ciphertext of RSA keys up to 4096 bits; EVP_PKEY_encrypt sets len to the
    // real length, which trims out.
    size_t len = 512;
    QByteArray out(int(len), '\0');
    EVP_PKEY_encrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    EVP_PKEY_encrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                     reinterpret_cast<const unsigned char*>(in.constData()), size_t(in.size()));
    EVP_PKEY_CTX_free(ctx);
    return QString::fromLatin1(out.left(int(len)).toBase64());
}

// Checks a base64 SHA-256 signature over the UTF-8 data with the certificate's public key; a
// failure at any step gives false.
bool SignedBy(const QString& certFile, const QString& data, const QString& signature) {
    TPKey pub(X509_get_pubkey(ReadCert(certFile).get()));
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    const QByteArray sig = QByteArray::fromBase64(signature.toLatin1());
    const QByteArray in = data.toUtf8();
    const bool ok =
        EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, pub.get()) == 1 &&
        EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(sig.constData()), size_t(sig.size()),
                         reinterpret_cast<const unsigned char*>(in.constData()), size_t(in.size())) == 1;
    EVP_MD_CTX_free(md);
    return ok;
}

// A SoftHSM2 token holding the demo key, in a folder of its own.
class TSoftHsm {
public:
    // Two configurations are written: one whose token folder receives the initialized token and
    // one with an empty token folder, standing for an unplugged key. SOFTHSM2_CONF must point at
    // the first before softhsm2-util and Import run, as SoftHSM2 takes its token folder from it.
    TSoftHsm() {
        FEmptyConf = WriteConf(QStringLiteral("empty"));
        FConf = WriteConf(QStringLiteral("token"));
        qputenv("SOFTHSM2_CONF", FConf.toUtf8());
        QProcess init;
        init.start(QStringLiteral(OVRA_SOFTHSM2_UTIL),
                   {QStringLiteral("--init-token"), QStringLiteral("--free"), QStringLiteral("--label"),
                    QString::fromLatin1(TokenLabel), QStringLiteral("--so-pin"), QStringLiteral("13572468"),
                    QStringLiteral("--pin"), QString::fromLatin1(UserPin)});
        // The tool is given 30 seconds; a failure keeps its error output in FError and skips the
        // import.
        if (!init.waitForFinished(30000) || init.exitCode() != 0) {
            FError =
                QStringLiteral("softhsm2-util failed: ") + QString::fromUtf8(init.readAllStandardError());
            return;
        }
        FError = Import();
    }
    // Clearing the variable keeps a later test from finding a path into the removed folder.
    ~TSoftHsm() { qunsetenv("SOFTHSM2_CONF"); }

    const QString& Error() const { return FError; }
    // Points SoftHSM2 at the folder with the token, or at one without any
    // (the key pulled out).
    void Plug(bool in) const { qputenv("SOFTHSM2_CONF", (in ? FConf : FEmptyConf).toUtf8()); }

private:
    // Each configuration lives in its own subfolder of FDir, with a file object store and only
    // errors logged.
    QString WriteConf(const QString& name) {
        QDir(FDir.path()).mkpath(name + QStringLiteral("/tokens"));
        const QString conf = FDir.filePath(name + QStringLiteral("/softhsm2.conf"));
        QFile f(conf);
        f.open(QIODevice::WriteOnly);
        f.write("directories.tokendir = " + FDir.filePath(name + QStringLiteral("/tokens")).toUtf8() +
                "\nobjectstore.backend = file\nlog.level = ERROR\n");
        return conf;
    }

    // Stores the demo key's private key and certificate under one id.
    static QString Import() {
        PKCS11_CTX* ctx = PKCS11_CTX_new();
        // The module path is fixed at build time; when it cannot be loaded the error names it and
        // no token is searched.
        if (PKCS11_CTX_load(ctx, OVRA_SOFTHSM2_MODULE) != 0) {
            PKCS11_CTX_free(ctx);
            return QStringLiteral("cannot load " OVRA_SOFTHSM2_MODULE);
        }
        PKCS11_SLOT* slotList = nullptr;
        unsigned count = 0;
        QString error = QStringLiteral("token not found");
        // PKCS#11 pads token labels with spaces, hence the trim before comparing with TokenLabel.
        if (PKCS11_enumerate_slots(ctx, &slotList, &count) == 0) {
            for (unsigned i = 0; i < count; ++i) {
                PKCS11_SLOT* slot = slotList + i;
                if (!slot->token || QByteArray(slot->token->label).trimmed() != TokenLabel)
                    continue;
                TPKey key = ReadKey(Root(QStringLiteral("ukey/token.key")));
                TX509 cert = ReadCert(Root(QStringLiteral("ukey/token.crt")));
                // Key and certificate are stored under the same id and label, which pairs them on
                // the token.
                unsigned char id[] = {0x4F, 0x01};
                char label[] = "ukey";
                // The session is opened read-write (1) and the login is as a normal user (0), both
                // needed to store a private key.
                const bool ok =
                    key && cert && PKCS11_open_session(slot, 1) == 0 && PKCS11_login(slot, 0, UserPin) == 0 &&
                    PKCS11_store_private_key(slot->token, key.get(), label, id, sizeof id) == 0 &&
                    PKCS11_store_certificate(slot->token, cert.get(), label, id, sizeof id, nullptr) == 0;
                error = ok ? QString() : QStringLiteral("import into the token failed");
                break;
            }
            // Slots are released whether or not the token was found; an empty error means the
            // import succeeded.
            PKCS11_release_all_slots(ctx, slotList, count);
        }
        PKCS11_CTX_unload(ctx);
        PKCS11_CTX_free(ctx);
        return error;
    }

    // FDir deletes both configurations and the token when the object goes.
    QTemporaryDir FDir;
    QString FConf;
    QString FEmptyConf;
    QString FError;
};

// A key back end for the parameterized tests: Use selects it in the settings, Plug(false) takes
// the key away and Plug(true) gives it back.
struct TBackEnd {
    const char* Name;
    std::function<void()> Use;
    std::function<void(bool)> Plug;
};

// One token serves every test of the CorvilKey suite; the soft back end does not read it, but
// SetUp still plugs it in.
std::unique_ptr<TSoftHsm> gHsm;

void UseSoftKey(const QString& cert = QStringLiteral("ukey/token.crt"),
                const QString& key = QStringLiteral("ukey/token.key")) {
    Set("CA_KEY_PROVIDER", QStringLiteral("soft"));
    Set("CA_TRUST_FILE", QStringLiteral("ukey/ca.crt"));
    Set("CA_SOFT_CERT_FILE", cert);
    Set("CA_SOFT_KEY_FILE", key);
}

// An empty CA_PKCS11_TOKEN names no token; a label must match one, as the module test shows with
// another-key.
void UsePkcs11(const QString& pin = QString::fromLatin1(UserPin)) {
    Set("CA_KEY_PROVIDER", QStringLiteral("pkcs11"));
    Set("CA_TRUST_FILE", QStringLiteral("ukey/ca.crt"));
    Set("CA_PKCS11_MODULE", QStringLiteral(OVRA_SOFTHSM2_MODULE));
    Set("CA_PKCS11_TOKEN", QString());
    Set("CA_PKCS11_PIN", pin);
}

const TBackEnd BackEnds[] = {
    {"soft", [] { UseSoftKey(); },
     [](bool in) {
         // For the soft key, pointing at a certificate file that does not exist stands for the key
         // being pulled out.
         Set("CA_SOFT_CERT_FILE", in ? QStringLiteral("ukey/token.crt") : QStringLiteral("ukey/none.crt"));
     }},
    {"pkcs11", [] { UsePkcs11(); }, [](bool in) { gHsm->Plug(in); }},
};

class CorvilKey : public ::testing::TestWithParam<TBackEnd> {
protected:
    // The token is created once before the first test of the suite and freed after the last.
    static void SetUpTestSuite() { gHsm = std::make_unique<TSoftHsm>(); }
    static void TearDownTestSuite() { gHsm.reset(); }
    // Each test starts from a reset TCorvilTools with the key plugged in, so an unplugging test
    // leaves nothing for the next; a failed token setup stops every test here.
    void SetUp() override {
        ASSERT_TRUE(gHsm->Error().isEmpty()) << gHsm->Error().toStdString();
        TCorvilTools::Reset();
        gHsm->Plug(true);
        GetParam().Use();
    }
};

// True if any character lies in the CJK Unified Ideographs block, which is how the tests tell that
// a message is the user-facing text.
bool Chinese(const QString& m) {
    return std::any_of(m.begin(), m.end(),
                       [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

} // namespace

// The round trip a login needs: a random text encrypted for the certificate is decrypted by the
// key, and the key's signature over it must verify with the certificate and fail for altered data.
TEST_P(CorvilKey, AnswersThePlatformsChallengeWithTheKey) {
    QString error;
    EXPECT_TRUE(TCorvilTools::IsKeyPrepared());
    EXPECT_EQ(TCorvilTools::GetCertSerialNo(), DemoSerial);
    EXPECT_TRUE(TCorvilTools::InitClientCert(error)) << error.toStdString();
    EXPECT_TRUE(TCorvilTools::Verify(error)) << error.toStdString();
    EXPECT_EQ(TCorvilTools::GetTaxpayerNo(error), DemoTaxpayerNo);
    EXPECT_TRUE(error.isEmpty());

    const QString rnd = QStringLiteral("9F2C4A17B3E0D865");
    QString plain;
    ASSERT_TRUE(TCorvilTools::DecryptData(Challenge(Root(QStringLiteral("ukey/token.crt")), rnd), plain))
        << plain.toStdString();
    EXPECT_EQ(plain, rnd);
    QString signature;
    ASSERT_TRUE(TCorvilTools::SignData(plain, signature)) << signature.toStdString();
    EXPECT_TRUE(SignedBy(Root(QStringLiteral("ukey/token.crt")), rnd, signature));
    EXPECT_FALSE(SignedBy(Root(QStringLiteral("ukey/token.crt")), rnd + QLatin1Char('0'), signature));

    const struct {
        const char* what;
        QString data;
    } refused[] = {
        {"a challenge for another key", Challenge(Root(QStringLiteral("ukey/token2.crt")), rnd)},
        {"garbage", QString::fromLatin1(QByteArray(256, '\x33').toBase64())},
        {"not base64", QStringLiteral("@@@")},
        {"empty", QString()},
    };
    // Each refused input must still leave a user-facing message in the output, not an empty one.
    for (const auto& c : refused) {
        QString out;
        EXPECT_FALSE(TCorvilTools::DecryptData(c.data, out)) << c.what;
        EXPECT_TRUE(Chinese(out)) << c.what << ": " << out.toStdString();
    }
}

// Leading zeros and letter case of the serial number do not matter: 004f5652410001 selects the
// demo certificate.
TEST_P(CorvilKey, ChoosesTheCertificateBySerialNumber) {
    QString error;
    EXPECT_TRUE(TCorvilTools::InitClientCertByCertSN(QStringLiteral("004f5652410001"), error))
        << error.toStdString();
    EXPECT_EQ(TCorvilTools::GetCertSerialNo(), DemoSerial);
    // A serial no certificate has fails with a message naming that serial.
    EXPECT_FALSE(TCorvilTools::InitClientCertByCertSN(QStringLiteral("4F5652410002"), error));
    EXPECT_TRUE(error.contains(QStringLiteral("4F5652410002")) && Chinese(error)) << error.toStdString();
}

// sollent.dll is a certificate of another issuer, here used as the only authority, so the chain
// check fails; with no trust file Verify checks only the validity dates.
TEST_P(CorvilKey, VerifyRefusesAKeyOfAnotherIssuer) {
    QString error;
    Set("CA_TRUST_FILE", QStringLiteral("sollent.dll"));
    EXPECT_FALSE(TCorvilTools::Verify(error));
    EXPECT_TRUE(error.contains(QStringLiteral("受信任"))) << error.toStdString();
    Set("CA_TRUST_FILE", QString());
    EXPECT_TRUE(TCorvilTools::Verify(error)) << "without authorities only the dates count";
}

// While the key is out every call fails with the same not-detected message, and once plugged in
// again the serial comes back without a Reset.
TEST_P(CorvilKey, UnpluggedKeyAnswersNoWithAMessage) {
    GetParam().Plug(false);
    EXPECT_FALSE(TCorvilTools::IsKeyPrepared());
    EXPECT_TRUE(TCorvilTools::GetCertSerialNo().isEmpty());
    const struct {
        const char* what;
        std::function<bool(QString&)> call;
    } calls[] = {
        {"InitClientCert", [](QString& m) { return TCorvilTools::InitClientCert(m); }},
        {"InitClientCertByCertSN",
         [](QString& m) { return TCorvilTools::InitClientCertByCertSN(DemoSerial, m); }},
        {"Verify", [](QString& m) { return TCorvilTools::Verify(m); }},
        {"GetTaxpayerNo", [](QString& m) { return !TCorvilTools::GetTaxpayerNo(m).isEmpty(); }},
        {"DecryptData", [](QString& m) { return TCorvilTools::DecryptData(QStringLiteral("AAAA"), m); }},
        {"SignData", [](QString& m) { return TCorvilTools::SignData(QStringLiteral("x"), m); }},
    };
    for (const auto& c : calls) {
        QString message;
        EXPECT_FALSE(c.call(message)) << c.what;
        EXPECT_TRUE(message.contains(QStringLiteral("未检测到优Key")))
            << c.what << ": " << message.toStdString();
    }
    GetParam().Plug(true);
    EXPECT_EQ(TCorvilTools::GetCertSerialNo(), DemoSerial) << "plugged in again";
}

// Each CorvilKey test runs once per back end, and the instances are named soft and pkcs11 after
// the entries.
INSTANTIATE_TEST_SUITE_P(BackEnds, CorvilKey, ::testing::ValuesIn(BackEnds),
                         [](const auto& info) { return std::string(info.param.Name); });

// Key files copied into the data folder's ukey directory replace the demo key without a Reset, and
// removing them brings the demo key back, so the files are found anew on each call.
TEST(CorvilSoftKey, FilesInTheDataFolderComeBeforeTheDemoKey) {
    TCorvilTools::Reset();
    UseSoftKey();
    const QString dir = TestSupport::DataDir() + QStringLiteral("/ukey");
    QDir().mkpath(dir);
    QFile::copy(Root(QStringLiteral("ukey/token2.crt")), dir + QStringLiteral("/token.crt"));
    QFile::copy(Root(QStringLiteral("ukey/token2.key")), dir + QStringLiteral("/token.key"));
    QString error;
    EXPECT_EQ(TCorvilTools::GetCertSerialNo(), QStringLiteral("4F5652410002"));
    EXPECT_EQ(TCorvilTools::GetTaxpayerNo(error), QStringLiteral("91440300MA5G3R7L9T"));
    QDir(dir).removeRecursively();
    EXPECT_EQ(TCorvilTools::GetCertSerialNo(), DemoSerial);
}

// IsKeyPrepared only finds the files; the mismatch between private key and certificate shows in
// Verify and SignData, both with the same message.
TEST(CorvilSoftKey, KeyThatDoesNotBelongToTheCertificateFails) {
    TCorvilTools::Reset();
    UseSoftKey(QStringLiteral("ukey/token.crt"), QStringLiteral("ukey/token2.key"));
    QString message;
    EXPECT_TRUE(TCorvilTools::IsKeyPrepared());
    EXPECT_FALSE(TCorvilTools::Verify(message));
    EXPECT_EQ(message, QStringLiteral("优Key私钥与证书不匹配"));
    EXPECT_FALSE(TCorvilTools::SignData(QStringLiteral("x"), message));
    EXPECT_EQ(message, QStringLiteral("优Key私钥与证书不匹配"));
}

// A certificate without the number gives an empty result, and error is cleared rather than left
// with its earlier text.
TEST(CorvilSoftKey, CertificateWithoutTaxpayerNumberGivesEmptyNumberAndNoError) {
    TCorvilTools::Reset();
    UseSoftKey(Root(QStringLiteral("sollent.dll")), QStringLiteral(OVRA_TAXSIM_KEYS_DIR "/sollent.key"));
    QString error = QStringLiteral("stale");
    EXPECT_TRUE(TCorvilTools::GetTaxpayerNo(error).isEmpty());
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
}

// Without a PIN the certificate still reads but decryption fails naming the setting; a wrong PIN
// is refused and the next call with it is not tried again; the right PIN then works. Every logged
// line is collected so that neither PIN may appear in it.
TEST(CorvilPkcs11, PinIsNeededForTheKeyAndARefusedPinIsNotRetried) {
    // A token of its own, outside the CorvilKey suite; its constructor points SOFTHSM2_CONF at it.
    TSoftHsm hsm;
    ASSERT_TRUE(hsm.Error().isEmpty()) << hsm.Error().toStdString();
    TCorvilTools::Reset();
    QStringList logged;
    TLoggerUtils::SetObserver([&](const QString&, const QString& text) { logged << text; });
    const QString challenge = Challenge(Root(QStringLiteral("ukey/token.crt")), QStringLiteral("R1"));
    QString out;

    UsePkcs11(QString());
    EXPECT_TRUE(TCorvilTools::IsKeyPrepared()) << "the certificate is readable without the PIN";
    EXPECT_FALSE(TCorvilTools::DecryptData(challenge, out));
    EXPECT_TRUE(out.contains(QStringLiteral("CA_PKCS11_PIN"))) << out.toStdString();

    UsePkcs11(QStringLiteral("999999"));
    EXPECT_FALSE(TCorvilTools::DecryptData(challenge, out));
    EXPECT_TRUE(out.contains(QStringLiteral("PIN码不正确"))) << out.toStdString();
    EXPECT_FALSE(TCorvilTools::SignData(QStringLiteral("R1"), out));
    EXPECT_TRUE(out.contains(QStringLiteral("不再尝试"))) << out.toStdString();

    UsePkcs11();
    EXPECT_TRUE(TCorvilTools::DecryptData(challenge, out)) << out.toStdString();
    EXPECT_EQ(out, QStringLiteral("R1"));
    // The observer captures logged by reference, so it is removed before the lines are checked.
    TLoggerUtils::SetObserver(nullptr);
    for (const QString& line : logged)
        EXPECT_FALSE(line.contains(QLatin1String("999999")) || line.contains(QLatin1String(UserPin)))
            << line.toStdString();
}

// Each case is a setting that leaves no key: no module, a missing file, a file that is not a
// library, a label no token has, and an unknown provider; each gives its own message.
TEST(CorvilPkcs11, WithoutAUsableModuleNoKeyIsThere) {
    TCorvilTools::Reset();
    const QString notAModule = TestSupport::DataDir() + QStringLiteral("/not-a-module.so");
    QFile f(notAModule);
    f.open(QIODevice::WriteOnly);
    f.write("text");
    f.close();
    const struct {
        const char* provider;
        QString module;
        QString label;
        const char* message;
    } cases[] = {
        {"pkcs11", QString(), QString(), "CA_PKCS11_MODULE"},
        {"pkcs11", QStringLiteral("/nonexistent/libvendor-pkcs11.so"), QString(), "未找到优Key驱动程序"},
        {"pkcs11", notAModule, QString(), "无法加载优Key驱动程序"},
        {"pkcs11", QStringLiteral(OVRA_SOFTHSM2_MODULE), QStringLiteral("another-key"),
         "未检测到名为[another-key]"},
        {"usb", QString(), QString(), "不支持的优Key类型"},
    };
    // The token exists so that in the fourth case only the label can make the search fail.
    TSoftHsm hsm;
    ASSERT_TRUE(hsm.Error().isEmpty()) << hsm.Error().toStdString();
    for (const auto& c : cases) {
        Set("CA_KEY_PROVIDER", QString::fromLatin1(c.provider));
        Set("CA_PKCS11_MODULE", c.module);
        Set("CA_PKCS11_TOKEN", c.label);
        QString message;
        EXPECT_FALSE(TCorvilTools::IsKeyPrepared()) << c.message;
        EXPECT_FALSE(TCorvilTools::InitClientCert(message));
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << message.toStdString();
    }
}
