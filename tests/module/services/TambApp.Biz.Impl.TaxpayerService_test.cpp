// The taxpayer service against taxsim, each test from a fresh database. The
// platform keeps the accounts of the demo world; what the client stores is
// read back with the installation's private key.
#include "TaxRemoteDouble.h"
#include "TaxSimProcess.h"

#include "Tamb.App.h"
#include "Tamb.Crypto.h"
#include "Tamb.Data.Persister.h"
#include "Tamb.Log.h"
#include "Tamb.Remote.h"
#include "TambApp.Biz.Impl.TaxpayerService.h"
#include "TambApp.Data.EntityPersister.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

// Lets gtest print QString values in failed expectations as quoted text instead of the raw bytes
// of the object.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// In the demo world, not in the client's demo data.
const QString kYunfan = QStringLiteral("10114403000100012345");
// The taxpayer number passed to ImportTaxpayer; the record it produces is stored and looked up
// under kYunfan, which also becomes its Id.
const QString kYunfanNo = QStringLiteral("91440300MA5F8Q1K2X");
const QString kYunfanLogin = QStringLiteral("yunfan01");
const QString kYunfanPassword = QStringLiteral("Yf@123456");
// Qinghe is only imported by registration number or used as a refused account, so no login
// constant is kept for it.
const QString kQinghe = QStringLiteral("10114403000100056789");
const QString kQingheNo = QStringLiteral("91440300MA5G3R7L9T");

QString PrivateKey() {
    // Adjacent literals are joined at compile time, so OVRA_TAXSIM_KEYS_DIR must expand to a
    // string literal.
    return QStringLiteral(OVRA_TAXSIM_KEYS_DIR "/sollent.key");
}

// The clear password behind a record's encrypted texts.
QString Reveal(const TTaxpayer& t) {
    // Two steps: the private key opens SecurityKey to give the AES key, and that key opens
    // SecurityPassword with 256-bit AES. A record whose key came from another encryption therefore
    // cannot give back its own password.
    const QString key = TOpenSSLUtils::X509KeyDecrypt(PrivateKey(), t.SecurityKey);
    return TAesUtils::DecryptString(t.SecurityPassword, key, TAesKeySize::Bits256);
}

} // namespace

class TaxpayerServiceTest : public ::testing::Test {
protected:
    // One simulator serves the whole suite; its start result and error are kept so that each
    // test's SetUp fails with the reason instead of the suite aborting.
    static void SetUpTestSuite() {
        gSim = new TTaxSimProcess;
        gStarted = gSim->Start(gError);
    }
    static void TearDownTestSuite() { delete gSim; }

    // The order matters: the simulator is reset and its faults cleared before the app is pointed
    // at it, and the default database is reset after Configure so each test gets a new one under
    // FDir, whose logs folder SecretsReachNoLog reads.
    void SetUp() override {
        ASSERT_TRUE(gStarted) << gError.toStdString();
        ASSERT_TRUE(gSim->Reset());
        ASSERT_TRUE(gSim->ClearFaults());
        gSim->UseAsGateway();
        TApp::Configure(QString(), FDir.path(), QString());
        TDatabase::ResetDefault();
        // The double wraps the service found before the override, so it must be built before
        // Override; after it, GetService would hand back the double itself.
        FRemote = std::make_shared<TTaxRemoteDouble>(ServiceLocator::GetService<ITaxRemoteService>());
        ServiceLocator::Override<ITaxRemoteService>(FRemote);
    }
    // Undoes SetUp and clears the timeout that Inject lowers, so the next test starts with the
    // default.
    void TearDown() override {
        ServiceLocator::RemoveOverrides();
        TDatabase::ResetDefault();
        Setting(TRemoteSettings::Timeout, QString());
    }

    static void Setting(const char* key, const QString& value) {
        TApp::GetContext().GetSettings().SetValue(QLatin1String(key), value);
    }
    TPersister& P() { return TDatabase::Default()->Persister(); }
    void Exec(const QString& sql, const QVariantList& args = {}) { P().ExecuteNoneQuery(sql, args); }
    // Counts rows for a registration number, to prove that a failure stored nothing or that a
    // repeated import did not add a second row.
    int Count(const QString& djxh) {
        return P()
            .Query(QStringLiteral("SELECT COUNT(1) FROM t_taxpayers WHERE djxh=:1"), {djxh})
            ->Fields(0)
            .AsInteger();
    }
    // Reads through the entity fetcher, so values come back as properties of TTaxpayer. The tests
    // assert the pointer before using it when a row may be missing.
    std::unique_ptr<TTaxpayer> Stored(const QString& djxh) {
        return TEntityFetcher<TTaxpayer>::Create(TPersisterProxy::Default())
            ->Eq(QStringLiteral("djxh"), djxh)
            ->GetOne();
    }
    // Every stored column of the record, to see that nothing changed.
    QString Row(const QString& djxh) {
        // Every column of every matching row, in column order, joined with '|'. Equal strings
        // before and after a call mean that no stored column changed; a missing row gives an empty
        // string.
        auto ds = P().Query(QStringLiteral("SELECT * FROM t_taxpayers WHERE djxh=:1"), {djxh});
        QStringList cells;
        for (ds->First(); !ds->Eof(); ds->Next())
            for (int i = 0; i < ds->FieldCount(); ++i)
                cells << ds->Fields(i).AsString();
        return cells.join(QLatin1Char('|'));
    }
    QString PlatformPassword(const QString& djxh) {
        // Scans the taxpayers array of the simulator's world for the registration number; an empty
        // QString comes back when none matches.
        for (const QJsonValue& v : gSim->World().value(QStringLiteral("taxpayers")).toArray())
            if (v.toObject().value(QStringLiteral("djxh")).toString() == djxh)
                return v.toObject().value(QStringLiteral("password")).toString();
        return {};
    }
    void ImportYunfan() { FService.ImportTaxpayer(kYunfanNo, kYunfanLogin, kYunfanPassword); }
    // Only ETambException is caught; any other exception leaves the lambda and fails the test.
    static QString Raised(const std::function<void()>& f) {
        try {
            f();
        } catch (const ETambException& e) {
            return e.Message();
        }
        return QStringLiteral("<nothing raised>");
    }
    // Platform failures every remote call must survive.
    struct TFailure {
        const char* kind;
        int ms;
    };
    // The delay is paired with the timeout of "1" that Inject sets, so the client gives up before
    // the answer. The other kinds have no delay.
    static constexpr TFailure kFailures[] = {{"delay", 3000}, {"malformed", 0}, {"http", 0}, {"drop", 0}};
    bool Inject(const QString& serviceId, const TFailure& f) {
        Setting(TRemoteSettings::Timeout, QStringLiteral("1"));
        // The fault hits only the next call to that service ("times" 1); the result says whether
        // the simulator accepted it. The low timeout stays set until TearDown.
        return gSim->Fault(
            QJsonObject{{"serviceId", serviceId}, {"kind", f.kind}, {"ms", f.ms}, {"times", 1}});
    }

    // Inline static members may be defined in the class; they are shared by all tests of the
    // suite.
    static inline TTaxSimProcess* gSim = nullptr;
    static inline bool gStarted = false;
    static inline QString gError;
    // Declared before FService, so the temporary directory exists before the service is built, and
    // each test gets a new one.
    QTemporaryDir FDir;
    std::shared_ptr<TTaxRemoteDouble> FRemote;
    TTaxpayerService FService;
};

TEST_F(TaxpayerServiceTest, ImportKeepsTheAccountEncryptedAndRefusesADuplicate) {
    const QJsonObject answer = FService.ImportTaxpayer(kYunfanNo, kYunfanLogin, kYunfanPassword);
    EXPECT_EQ(answer.value(QStringLiteral("nsrmc")).toString(), QStringLiteral("云帆数码科技有限公司"));

    const auto t = Stored(kYunfan);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Id, kYunfan);
    EXPECT_EQ(t->nsrsbh, kYunfanNo);
    EXPECT_EQ(t->zgswskfjDm, QStringLiteral("14403050100"));
    EXPECT_EQ(t->fddbrxm, QStringLiteral("陈远帆")) << "members fill the properties of their names";
    EXPECT_EQ(t->NsrmcPinyin, QStringLiteral("YFSMKJYXGS"));
    EXPECT_TRUE(t->Enabled);
    EXPECT_EQ(t->SecurityLoginId, kYunfanLogin);
    // The clear password must not appear inside the stored encrypted text.
    EXPECT_FALSE(t->SecurityPassword.contains(kYunfanPassword));
    EXPECT_EQ(Reveal(*t), kYunfanPassword);

    // The stored account logs in: the platform reads the password back.
    EXPECT_FALSE(FService.RemoteLogin(QStringLiteral("admin"), *t)
                     .value(QStringLiteral("token"))
                     .toString()
                     .isEmpty());

    // Snapshot of the whole row, to show that the refused duplicate changed nothing.
    const QString before = Row(kYunfan);
    EXPECT_EQ(Raised([&] { ImportYunfan(); }), QStringLiteral("纳税人基础信息已经存在，不能重复导入"));
    EXPECT_EQ(Row(kYunfan), before);
    EXPECT_EQ(Count(kYunfan), 1);
}

TEST_F(TaxpayerServiceTest, ARemovedTaxpayerIsRevivedWithTheNewData) {
    ImportYunfan();
    // Marks the record removed and changes fields that the import answer carries, plus nsrmc_ex,
    // which it does not carry.
    Exec(QStringLiteral("UPDATE t_taxpayers SET enabled=0, nsrmc='旧名称', security_login_id='old', "
                        "nsrmc_ex='云帆' WHERE djxh=:1"),
         {kYunfan});

    // The second import finds a disabled row, so it updates that row instead of refusing a
    // duplicate.
    ImportYunfan();

    const auto t = Stored(kYunfan);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->Enabled);
    EXPECT_EQ(t->nsrmc, QStringLiteral("云帆数码科技有限公司"));
    EXPECT_EQ(t->SecurityLoginId, kYunfanLogin);
    EXPECT_EQ(t->nsrmcEx, QStringLiteral("云帆")) << "what the answer does not carry stays";
    EXPECT_EQ(Count(kYunfan), 1);
}

// Each failure has its message and leaves no row behind.
TEST_F(TaxpayerServiceTest, AFailedImportStoresNothing) {
    // Refusals by the platform, each with its exact message.
    const struct {
        const char* what;
        QString login, password;
        const char* message;
    } refused[] = {
        {"unknown login", QStringLiteral("someone"), kYunfanPassword, "注册用户名不存在"},
        {"wrong password", kYunfanLogin, QStringLiteral("bad"), "注册用户名或密码错误"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(Raised([&] { FService.ImportTaxpayer(kYunfanNo, r.login, r.password); }),
                  QString::fromUtf8(r.message))
            << r.what;
        EXPECT_EQ(Count(kYunfan), 0) << r.what;
    }
    // For injected platform failures the test asks only for some message, since the text depends
    // on the failure kind.
    for (const TFailure& f : kFailures) {
        ASSERT_TRUE(Inject(QStringLiteral("TAXPAYER/FetchTaxpayer"), f));
        EXPECT_FALSE(Raised([&] { ImportYunfan(); }).isEmpty()) << f.kind;
        EXPECT_EQ(Count(kYunfan), 0) << f.kind;
    }

    // Failing half-way, after the answer came: a removed record stays as it
    // was, and no new one is left half-filled.
    ImportYunfan();
    // Marks the record removed, so the next import would revive it.
    Exec(QStringLiteral("UPDATE t_taxpayers SET enabled=0, nsrmc='旧名称' WHERE djxh=:1"), {kYunfan});
    const QString removed = Row(kYunfan);
    // An empty directory as the root path, so the certificate is not found after the platform has
    // answered.
    QTemporaryDir noCertificate;
    const QString root = TTambApp::GetRootPath();
    // Only the first argument is given here; the database path from SetUp is left as it is.
    TApp::Configure(noCertificate.path(), QString(), QString());
    const QString error = Raised([&] { ImportYunfan(); });
    const QString error2 = Raised(
        [&] { FService.ImportTaxpayer(kQingheNo, QStringLiteral("qinghe"), QStringLiteral("Qh888888")); });
    // The root is restored right after the two calls, before any expectation can stop the test.
    TApp::Configure(root, QString(), QString());
    EXPECT_TRUE(error.startsWith(QStringLiteral("证书文件不存在"))) << error.toStdString();
    EXPECT_TRUE(error2.startsWith(QStringLiteral("证书文件不存在"))) << error2.toStdString();
    EXPECT_EQ(Row(kYunfan), removed);
    EXPECT_EQ(Count(kQinghe), 0);
}

TEST_F(TaxpayerServiceTest, ImportByRegistrationNumber) {
    QString error;
    // This overload reports failures through the error argument instead of raising, and clears the
    // error on success.
    const QJsonObject answer = FService.ImportTaxpayer(kQinghe, error);
    EXPECT_EQ(error, QString());
    EXPECT_EQ(answer.value(QStringLiteral("nsrsbh")).toString(), kQingheNo);
    auto t = Stored(kQinghe);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->Enabled);
    // With no account given, the login is the taxpayer number and the password is the service's
    // default local one.
    EXPECT_EQ(t->SecurityLoginId, kQingheNo);
    EXPECT_EQ(Reveal(*t), TTaxpayerService::kDefaultLocalPassword);

    // An unknown number, a rejection and a failed call: a message and an
    // empty answer, nothing stored.
    EXPECT_TRUE(FService.ImportTaxpayer(QStringLiteral("0"), error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("登记序号[0]对应的纳税人不存在"));
    // The injected text differs from the expected one: the service rewrites the start of the
    // platform's message.
    ASSERT_TRUE(gSim->Fault({{"serviceId", "TAXPAYER/FetchTaxpayerById"},
                             {"kind", "business"},
                             {"message", "网报用户名已停用"},
                             {"times", 1}}));
    EXPECT_TRUE(FService.ImportTaxpayer(kYunfan, error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("注册用户名已停用"));
    for (const TFailure& f : kFailures) {
        ASSERT_TRUE(Inject(QStringLiteral("TAXPAYER/FetchTaxpayerById"), f));
        EXPECT_TRUE(FService.ImportTaxpayer(kYunfan, error).isEmpty()) << f.kind;
        EXPECT_FALSE(error.isEmpty()) << f.kind;
    }
    EXPECT_EQ(Count(kYunfan), 0);

    // A taxpayer kept here with its own account keeps it.
    ImportYunfan();
    // Gives the record an alternative name, to check that a later import by number keeps it.
    ASSERT_TRUE(FService.SaveTaxpayerEx(kYunfan, QStringLiteral("云帆")));
    // The record already holds its own account, so the import by number keeps the login, password
    // and alternative name.
    FService.ImportTaxpayer(kYunfan, error);
    t = Stored(kYunfan);
    EXPECT_EQ(t->SecurityLoginId, kYunfanLogin);
    EXPECT_EQ(Reveal(*t), kYunfanPassword);
    EXPECT_EQ(t->nsrmcEx, QStringLiteral("云帆"));
    EXPECT_EQ(Count(kYunfan), 1);
}

TEST_F(TaxpayerServiceTest, EachEncryptionUsesANewKey) {
    TTaxpayer t;
    // The password contains & and <, characters that need escaping in XML.
    FService.SetupLocalSecurityInfo(t, QStringLiteral("p&<ss"));
    TTaxpayer again;
    FService.SetupLocalSecurityInfo(again, QStringLiteral("p&<ss"));
    // The same password encrypted twice gives different texts and different keys, yet each pair
    // decrypts to the password.
    EXPECT_NE(t.SecurityPassword, again.SecurityPassword);
    EXPECT_NE(t.SecurityKey, again.SecurityKey);
    EXPECT_EQ(Reveal(t), QStringLiteral("p&<ss"));
    EXPECT_EQ(Reveal(again), QStringLiteral("p&<ss"));
}

TEST_F(TaxpayerServiceTest, RemoteLoginIsCheckedByThePlatform) {
    ImportYunfan();
    const auto t = Stored(kYunfan);
    // An empty login means the record's stored login is used.
    EXPECT_FALSE(FService.RemoteLogin(*t, kYunfanPassword, QString())
                     .value(QStringLiteral("token"))
                     .toString()
                     .isEmpty());
    // A login given explicitly is used instead of the stored one.
    EXPECT_FALSE(FService.RemoteLogin(*t, kYunfanPassword, kYunfanLogin).isEmpty());
    EXPECT_EQ(Raised([&] { FService.RemoteLogin(*t, QStringLiteral("wrong"), QString()); }),
              QStringLiteral("网报用户名或密码错误"));
    EXPECT_EQ(Raised([&] { FService.RemoteLogin(*t, kYunfanPassword, QStringLiteral("nobody")); }),
              QStringLiteral("网报用户名不存在"));
    // A record whose key does not belong to its password.
    TTaxpayer mixed = *t;
    TTaxpayer other;
    FService.SetupLocalSecurityInfo(other, kYunfanPassword);
    // The key belongs to another encryption of the same password, so the platform gets a password
    // that does not match. The result is its rejection, not a decryption error.
    mixed.SecurityKey = other.SecurityKey;
    EXPECT_EQ(Raised([&] { FService.RemoteLogin(QStringLiteral("admin"), mixed); }),
              QStringLiteral("网报用户名或密码错误"));
}

TEST_F(TaxpayerServiceTest, PasswordChange) {
    ImportYunfan();
    const QString before = Row(kYunfan);
    QString error;

    // A wrong old password is refused by the platform with its message, and the local row is not
    // touched.
    EXPECT_FALSE(FService.ModifyRemoteWebUserPassword(kYunfan, QStringLiteral("nope"),
                                                      QStringLiteral("New123456"), error));
    EXPECT_EQ(error, QStringLiteral("原密码错误"));
    EXPECT_EQ(Row(kYunfan), before);

    // (A wrong old password: a delayed request is still carried out by the
    // platform once the client has given up on it.)
    for (const TFailure& f : kFailures) {
        // Every attempt in this loop sends a wrong old password, so whatever the fault kind, the
        // platform password stays the original.
        ASSERT_TRUE(Inject(TTaxpayerService::kUpdatePasswordService, f));
        EXPECT_FALSE(FService.ModifyRemoteWebUserPassword(kYunfan, QStringLiteral("nope"),
                                                          QStringLiteral("New123456"), error))
            << f.kind;
        EXPECT_FALSE(error.isEmpty()) << f.kind;
        EXPECT_EQ(Row(kYunfan), before) << f.kind;
    }
    EXPECT_EQ(PlatformPassword(kYunfan), kYunfanPassword);

    // "&" is replaced first: "&<" goes out as "&amp;&lt;", and the platform
    // reads back exactly what was typed.
    const QString typed = QStringLiteral("N&<ew'\">1");
    // Cleared so that BodiesTo sees only the request of the next call.
    FRemote->Calls.clear();
    ASSERT_TRUE(FService.ModifyRemoteWebUserPassword(kYunfan, kYunfanPassword, typed, error))
        << error.toStdString();
    EXPECT_EQ(error, QString());
    // The old password goes out unescaped. In the new one ' becomes &apos;, " becomes &quot;, >
    // becomes &gt;, and & is replaced before <, so the &lt; is not turned into &amp;lt;.
    EXPECT_EQ(FRemote->BodiesTo(TTaxpayerService::kUpdatePasswordService),
              QStringList{QStringLiteral("<djxh>%1</djxh><oldpassword>Yf@123456</oldpassword>"
                                         "<newpassword>N&amp;&lt;ew&apos;&quot;&gt;1</newpassword>")
                              .arg(kYunfan)});
    // Both the platform and the local encrypted record hold the new password.
    EXPECT_EQ(PlatformPassword(kYunfan), typed);
    EXPECT_EQ(Reveal(*Stored(kYunfan)), typed);

    // An empty status and one without a message.
    const struct {
        const char* reply;
        const char* message;
    } statuses[] = {
        {"", "未知错误，需联系系统运维人员具体分析解决"},
        {"<taxML xmlns=\"urn:ovra:taxml\"><ret_code>9</ret_code></taxML>",
         "未知错误，需联系系统运维人员具体分析解决"},
        {"<taxML "
         "xmlns=\"urn:ovra:taxml\"><ret_code>1</ret_code><err_msg>校验失败:原始口令错误!</err_msg></taxML>",
         "校验失败:原密码错误"},
    };
    const QString after = Row(kYunfan);
    for (const auto& s : statuses) {
        // The queued reply is used for this call in place of the platform's answer, so the
        // password is not changed and the row stays as after.
        FRemote->Replies[TTaxpayerService::kUpdatePasswordService] << s.reply;
        EXPECT_FALSE(FService.ModifyRemoteWebUserPassword(kYunfan, typed, QStringLiteral("x1234567"), error));
        EXPECT_EQ(error, QString::fromUtf8(s.message));
    }
    EXPECT_EQ(Row(kYunfan), after);

    // A taxpayer not kept here is not changed on the platform either.
    FRemote->Calls.clear();
    // Qinghe has no local record here, so no request reaches the remote service at all.
    EXPECT_FALSE(FService.ModifyRemoteWebUserPassword(kQinghe, QStringLiteral("Qh888888"),
                                                      QStringLiteral("x1234567"), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(FRemote->Calls.isEmpty());
}

TEST_F(TaxpayerServiceTest, ModifyWebUserNameAndPassword) {
    ImportYunfan();
    const QString before = Row(kYunfan);
    // A rejected account is said so and changes nothing.
    EXPECT_EQ(
        Raised([&] { FService.ModifyWebUserNameAndPassword(kYunfan, kYunfanLogin, QStringLiteral("bad")); }),
        QStringLiteral("注册用户名或密码错误"));
    for (const TFailure& f : kFailures) {
        // Any failure of the account check raises, and the row stays as before.
        ASSERT_TRUE(Inject(QStringLiteral("TAXPAYER/VerifyAccount"), f));
        EXPECT_FALSE(Raised([&] {
                         FService.ModifyWebUserNameAndPassword(kYunfan, kYunfanLogin, kYunfanPassword);
                     }).isEmpty())
            << f.kind;
    }
    EXPECT_EQ(Row(kYunfan), before);

    // Clears the stored account, so the next call can only succeed by storing a new login and a
    // new encryption.
    Exec(QStringLiteral(
             "UPDATE t_taxpayers SET security_login_id='old', security_password='', security_key='' "
             "WHERE djxh=:1"),
         {kYunfan});
    FService.ModifyWebUserNameAndPassword(kYunfan, kYunfanLogin, kYunfanPassword);
    const auto t = Stored(kYunfan);
    EXPECT_EQ(t->SecurityLoginId, kYunfanLogin);
    EXPECT_EQ(Reveal(*t), kYunfanPassword);
}

TEST_F(TaxpayerServiceTest, ModifyTaxpayerNoAndWebUserNameCodes) {
    ImportYunfan();
    // Old values, so that a successful change can be seen in nsrsbh and the login.
    Exec(QStringLiteral("UPDATE t_taxpayers SET nsrsbh='OLDNO', security_login_id='old' WHERE djxh=:1"),
         {kYunfan});
    const QString before = Row(kYunfan);
    const struct {
        const char* what;
        QString no, login, password;
        const char* fault; // injected into VerifyAccount
        int code;
        const char* message; // nullptr: any
    } cases[] = {
        {"unknown number", QStringLiteral("NOSUCHNUMBER"), kYunfanLogin, kYunfanPassword, nullptr, 1,
         "纳税人识别号输入错误"},
        {"wrong password", kYunfanNo, kYunfanLogin, QStringLiteral("bad"), nullptr, 2, "密码输入错误"},
        {"unknown login", kYunfanNo, QStringLiteral("someone"), kYunfanPassword, nullptr, 3,
         "网报用户名不存在"},
        {"another taxpayer's account", kQingheNo, QStringLiteral("qinghe"), QStringLiteral("Qh888888"),
         nullptr, 1, "纳税人识别号输入错误"},
        {"timeout", kYunfanNo, kYunfanLogin, kYunfanPassword, "delay", 999, nullptr},
        {"malformed answer", kYunfanNo, kYunfanLogin, kYunfanPassword, "malformed", 999, nullptr},
    };
    for (const auto& c : cases) {
        if (c.fault) {
            // Both faults use the 3000 ms entry, so the malformed answer also carries a delay.
            ASSERT_TRUE(Inject(QStringLiteral("TAXPAYER/VerifyAccount"), {c.fault, 3000}));
        }
        QString error;
        EXPECT_EQ(FService.ModifyTaxpayerNoAndWebUserName(kYunfan, c.no, c.login, c.password, error), c.code)
            << c.what;
        if (c.message) {
            EXPECT_EQ(error, QString::fromUtf8(c.message)) << c.what;
        } else {
            EXPECT_FALSE(error.isEmpty()) << c.what;
        }
        EXPECT_EQ(Row(kYunfan), before) << c.what;
    }

    // The local update failing is a failure inside too.
    Exec(QStringLiteral("CREATE TRIGGER t_taxpayers_locked BEFORE UPDATE ON t_taxpayers "
                        "BEGIN SELECT RAISE(ABORT, 'locked'); END"));
    QString error;
    EXPECT_EQ(
        FService.ModifyTaxpayerNoAndWebUserName(kYunfan, kYunfanNo, kYunfanLogin, kYunfanPassword, error),
        999);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(Row(kYunfan), before);
    // The trigger is dropped so that the next call can write.
    Exec(QStringLiteral("DROP TRIGGER t_taxpayers_locked"));

    // Success returns 0 and clears the error.
    EXPECT_EQ(
        FService.ModifyTaxpayerNoAndWebUserName(kYunfan, kYunfanNo, kYunfanLogin, kYunfanPassword, error), 0);
    EXPECT_EQ(error, QString());
    const auto t = Stored(kYunfan);
    EXPECT_EQ(t->nsrsbh, kYunfanNo);
    EXPECT_EQ(t->SecurityLoginId, kYunfanLogin);
    EXPECT_EQ(Reveal(*t), kYunfanPassword) << "the stored password is not touched";
}

TEST_F(TaxpayerServiceTest, SaveTaxpayerAndItsAlternativeName) {
    TTaxpayer t;
    t.Id = QStringLiteral("ignored");
    t.djxh = QStringLiteral("D1");
    t.nsrmc = QStringLiteral("甲");
    t.Enabled = true;
    // The record is keyed by djxh: the given Id is replaced by it, and the second save updates the
    // row instead of adding one.
    FService.SaveTaxpayer(t);
    t.nsrmc = QStringLiteral("乙");
    FService.SaveTaxpayer(t);
    EXPECT_EQ(Count(QStringLiteral("D1")), 1);
    EXPECT_EQ(Stored(QStringLiteral("D1"))->Id, QStringLiteral("D1"));
    EXPECT_EQ(Stored(QStringLiteral("D1"))->nsrmc, QStringLiteral("乙"));

    EXPECT_TRUE(FService.SaveTaxpayerEx(QStringLiteral("D1"), QStringLiteral("乙简称")));
    EXPECT_EQ(Stored(QStringLiteral("D1"))->nsrmcEx, QStringLiteral("乙简称"));
    // Returns false when no record has the registration number.
    EXPECT_FALSE(FService.SaveTaxpayerEx(QStringLiteral("NONE"), QStringLiteral("x")));
}

// Passwords, the stored encrypted texts and their key reach no log, not
// even the trace log of every exchange.
TEST_F(TaxpayerServiceTest, SecretsReachNoLog) {
    // Enables the trace log that writes under FDir's logs folder; it is switched off again once
    // the calls are made.
    Setting(TDebugUtils::EnabledSetting, QStringLiteral("1"));
    const QString newPassword = QStringLiteral("Zq!58xLm#2");
    QString error;
    ImportYunfan();
    const auto imported = Stored(kYunfan);
    FService.RemoteLogin(QStringLiteral("admin"), *imported);
    FService.RemoteLogin(*imported, kYunfanPassword, QString());
    ASSERT_TRUE(FService.ModifyRemoteWebUserPassword(kYunfan, kYunfanPassword, newPassword, error));
    // A wrong old password, so that the rejected password also goes through the logging path.
    FService.ModifyRemoteWebUserPassword(kYunfan, QStringLiteral("WrongOld77"), newPassword, error);
    FService.ModifyWebUserNameAndPassword(kYunfan, kYunfanLogin, newPassword);
    FService.ImportTaxpayer(kQinghe, error);
    Setting(TDebugUtils::EnabledSetting, QString());

    const auto changed = Stored(kYunfan);
    const auto qinghe = Stored(kQinghe);
    QStringList secrets = {kYunfanPassword, newPassword, QStringLiteral("WrongOld77"),
                           TTaxpayerService::kDefaultLocalPassword};
    // Each record gives its encrypted password, its encrypted key and the AES key recovered with
    // the private key.
    for (const TTaxpayer* t : {imported.get(), changed.get(), qinghe.get()}) {
        secrets << t->SecurityPassword << t->SecurityKey
                << TOpenSSLUtils::X509KeyDecrypt(PrivateKey(), t->SecurityKey);
        // Base64 may be wrapped or cut; a long piece of it must not show.
        secrets << t->SecurityPassword.left(24) << t->SecurityKey.left(24);
    }

    QString logs;
    for (QDirIterator it(FDir.path() + QStringLiteral("/logs"), QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        logs += QString::fromUtf8(f.readAll());
    }
    // Without the trace lines the search below would pass on empty logs.
    ASSERT_TRUE(logs.contains(QStringLiteral("TAXPAYER/Login")) &&
                logs.contains(TTaxpayerService::kUpdatePasswordService))
        << "the trace log records the exchanges";
    for (const QString& s : secrets) {
        // An empty secret would be found in any text, so each secret must be non-empty.
        ASSERT_FALSE(s.isEmpty());
        EXPECT_FALSE(logs.contains(s)) << s.toStdString();
    }
}
