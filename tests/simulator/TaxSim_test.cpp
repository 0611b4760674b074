// Round trips of the remote transport against taxsim on a free port: every
// kind of exchange, the seeded world and how it changes, injected faults.
#include "TaxSimProcess.h"

#include "Tamb.App.h"
#include "Tamb.Crypto.h"
#include "Tamb.Http.h"
#include "Tamb.Remote.h"
#include "Tamb.Utils.h"
#include "Tamb.Xml.h"

#include "Tamb.Data.Persister.h"
#include "TestSupport.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace {

// Yunfan and Qinghe are djxh values of demo taxpayers in the seeded world and YunfanNo is Yunfan's
// nsrsbh; SetUp makes Yunfan the current taxpayer of every test.
const QString Yunfan = QStringLiteral("10114403000100012345");
const QString YunfanNo = QStringLiteral("91440300MA5F8Q1K2X");
const QString Qinghe = QStringLiteral("10114403000100056789");

// One simulator shared by the whole suite; tests that need their own seed, TLS or a stop start a
// separate TTaxSimProcess instead.
TTaxSimProcess* gSim = nullptr;

// A plain remote service used to Invoke back-end operations by their codes.
class TBackEnd final : public TRemoteService {
    RemoteServiceIdAttribute("00000")
};

// Returns a key the caller must free with EVP_PKEY_free: the public key from a PEM certificate, or
// a PEM private key without a pass phrase; nullptr when the file cannot be opened or read as PEM.
EVP_PKEY* ReadKey(const QString& path, bool certificate) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray pem = f.readAll();
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY* key = nullptr;
    if (certificate) {
        if (X509* c = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            // X509_get_pubkey hands out its own reference, so the certificate can be freed while
            // the key stays usable.
            key = X509_get_pubkey(c);
            X509_free(c);
        }
    } else {
        key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    }
    BIO_free(bio);
    return key;
}

// decrypt: private-key decryption; recover: public-key recovery of what the
// private key "encrypted"; sign: SHA-256 RSA signature.
QByteArray Rsa(const char* what, const QString& keyFile, const QByteArray& in) {
    // Only "recover" reads a certificate; "sign" and any other word read a private key, and every
    // word but "sign" and "recover" decrypts.
    const bool recover = qstrcmp(what, "recover") == 0;
    EVP_PKEY* key = ReadKey(keyFile, recover);
    if (!key)
        return {};
    QByteArray out(4096, '\0');
    size_t len = size_t(out.size());
    bool ok = false;
    if (qstrcmp(what, "sign") == 0) {
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        ok = EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key) > 0 &&
             EVP_DigestSign(md, reinterpret_cast<unsigned char*>(out.data()), &len,
                            reinterpret_cast<const unsigned char*>(in.constData()), size_t(in.size())) > 0;
        EVP_MD_CTX_free(md);
    } else {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
        if (recover)
            ok = EVP_PKEY_verify_recover_init(ctx) > 0 &&
                 EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
                 EVP_PKEY_verify_recover(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                                         reinterpret_cast<const unsigned char*>(in.constData()),
                                         size_t(in.size())) > 0;
        else
            ok = EVP_PKEY_decrypt_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
                 EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                                  reinterpret_cast<const unsigned char*>(in.constData()),
                                  size_t(in.size())) > 0;
        EVP_PKEY_CTX_free(ctx);
    }
    EVP_PKEY_free(key);
    // Empty on any failure, including a missing key, so callers test isEmpty rather than catching
    // errors.
    return ok ? out.left(qsizetype(len)) : QByteArray();
}

QJsonObject Json(const QString& text) {
    // Invalid JSON or a non-object gives an empty object, whose lookups give 0 or empty strings
    // rather than failing.
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The seeded world changed by AChange, written to a file in ADir.
QString WriteSeed(const QString& ADir, const std::function<void(QJsonObject&)>& AChange) {
    // The checked-in seed from the source tree; an empty path returned here would make the
    // following Start fail on its missing file.
    QFile in(TestSupport::SourceDir() + QStringLiteral("/simulator/seed/world.json"));
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    QJsonObject world = QJsonDocument::fromJson(in.readAll()).object();
    AChange(world);
    const QString path = ADir + QStringLiteral("/world.json");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(world).toJson()) <= 0)
        return QString();
    return path;
}

// A client for the simulator's host and port with a 30 s read time-out; tests change it where they
// wait longer or shorter.
httplib::Client Web(const QString& AUrl) {
    const QUrl u(AUrl);
    httplib::Client c(u.host().toStdString(), u.port());
    c.set_read_timeout(30, 0);
    return c;
}

// A raw loopback connection to the simulator's port, for clients that
// misbehave; -1 when it could not connect.
int Connect(const QString& AUrl) {
    // Only the port is taken from the URL; the address is always 127.0.0.1. The returned
    // descriptor belongs to the caller, who must close it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(QUrl(AUrl).port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

class TaxSim : public ::testing::Test {
protected:
    // A failed start here fails every test of the suite at once with taxsim's output as the
    // reason.
    static void SetUpTestSuite() {
        gSim = new TTaxSimProcess();
        QString error;
        ASSERT_TRUE(gSim->Start(error)) << error.toStdString();
    }
    static void TearDownTestSuite() {
        delete gSim;
        gSim = nullptr;
    }
    // Every test begins from the seeded world, and the settings are aimed at gSim again because
    // tests that start their own simulator redirect them.
    void SetUp() override {
        ASSERT_TRUE(gSim);
        ASSERT_TRUE(gSim->Reset());
        gSim->UseAsGateway();
        // A 20 s timeout; the fault test lowers it to 1 s.
        Setting(TRemoteSettings::Timeout, QStringLiteral("20"));
        Setting(TRemoteSettings::UseProxy, QStringLiteral("0"));
        BeTaxpayer(Yunfan, YunfanNo);
        // Taken after the settings are written so that it uses them.
        FTax = ServiceLocator::GetService<ITaxRemoteService>();
    }
    static void Setting(const char* key, const QString& v) {
        TApp::GetContext().GetSettings().SetValue(QString::fromLatin1(key), v);
    }
    static void BeTaxpayer(const QString& djxh, const QString& nsrsbh) {
        TApp::GetContext().GetSession().SetCurrentTaxpayer({djxh, djxh, nsrsbh, QString()});
    }
    // An empty body calls the service with no body at all. The reply is parsed here, so a
    // malformed reply raises from the parser, not from the call.
    TXmlDocument Call(const QString& sid, const QString& body = QString()) {
        return TXmlUtils::XmlDocumentFromString(body.isEmpty() ? FTax->CallServiceNoBody(sid, false)
                                                               : FTax->CallService(sid, body, false));
    }
    // One entry per matching row in document order, so the list's size counts rows and value(0) is
    // the first row's child text.
    QStringList Column(const TXmlDocument& doc, const QString& rows, const QString& child) {
        QStringList out;
        for (const TXmlNode& n : doc.SelectNodes(rows))
            out << TXmlUtils::CNT(n, child);
        return out;
    }
    // Text of a direct child of the reply's root element, which is where single-record replies
    // carry their values.
    static QString Root(const TXmlDocument& doc, const QString& child) {
        return TXmlUtils::GetChildNodeText(doc.DocumentElement(), child);
    }

    std::shared_ptr<ITaxRemoteService> FTax;
};

} // namespace

// Each service the client calls, with the element paths and child names it reads.
TEST_F(TaxSim, EveryServiceAnswersWithTheElementPathsTheClientReads) {
    // For each service: the request body, the XPath of its rows, the row count and the first row's
    // value of one child in the seeded world.
    const struct {
        const char* sid;
        QString body;
        const char* rows;
        int count;
        const char* child;
        const char* first;
    } cases[] = {
        {"SWZJ.HXZG.RD.CXSFZRDXX", {}, "//x:taxML/x:sfzrdxxGrid/x:sfzrdxxGridlb", 4, "x:rdpzuuid", "RD0001A"},
        {"SWZJ.HXZG.SB.CXNSRYSB", {}, "//x:taxML/x:ysbqcGrid/x:ysbqcGridLb", 3, "x:sbqx", "2026-12-15"},
        {"SWZJ.HXZG.ZS.CXNSRWQJQSFXX",
         {},
         "//x:taxML/x:nsrwqjxxGrid/x:nsrwqjxxGridlb",
         1,
         "x:znjLrExt",
         "23.40"},
        {"SWZJ.DZSWJ.XXXT.QUERYXX",
         "<djxh>" + Yunfan +
             "</djxh><khdxtid>DZSJKHD</khdxtid><qddm>SJD</qddm><fbrqq></fbrqq><fbrqz></fbrqz>",
         "//x:taxML/x:XxGrid/x:XxGridlb", 3, "x:xxph", "XX202611010001"},
        {"SWZJ.DZSWJ.TZGG.QUERYTZGGXX",
         "<djxh>" + Yunfan + "</djxh><khdxtid>DZSJKHD</khdxtid><qddm>SJD</qddm><fbrqq></fbrqq><fbrqz />",
         "//x:taxML/x:TzggGrid/x:TzggGridlb", 3, "x:tzid", "TZ2026120001"},
        {"DZSWJ.ZHGLXT.XXFW.WDXX.QUERYFXQBXX",
         "<djxh>" + Yunfan + "</djxh><nsrsbh></nsrsbh><fxtsdx>02</fxtsdx><fxqbid></fxqbid>",
         "//x:taxML/x:XXFW00303FxqbGrid/x:XXFW00303FxxxVO", 3, "x:fxqbid", "FX2026110001"},
        {"DZSWJ.XXFW.SWXT.DZKJGL", "<update_date></update_date>", "//x:taxML/x:DzkjGridVO/x:DzkjGridlb", 9,
         "x:kjmc", "电子税务局增值税申报操作指引"},
        {"SWZJ.DZSWJ.XXFW.ZSK.CJWTGLCXWBJK", "<update_date></update_date>",
         "//x:taxML/x:CjwtGridVO/x:CjwtGridlb", 8, "x:faqTitle", "忘记网上办税密码怎么办？"},
        {"DZSWJ.ZHGLXT.ZXBS.QUERYDFJGNSRXX",
         "<ssdabh>44030012345</ssdabh><kzztdjlxDm>1110</kzztdjlxDm><swjgDm>14403050000</swjgDm>",
         "//x:taxML/x:DJdfjgnsrxxVO", 1, "x:zgswjgDm", "24403050000"},
        {"SWZJ.DZSWJ.XXFW.SWXT.HFWTLSFW", "<usercode>" + Yunfan + "</usercode><updateDate></updateDate>",
         "//x:taxML/x:Wytw_LS_GridVO/x:Wytw_LS_Gridlb", 1, "x:qTitle",
         "跨年度取得的增值税专用发票如何抵扣？"},
        {"SWZJ.DZSWJ.XXFW.SWXT.CXTRFW", "<usercode>" + Yunfan + "</usercode><updateDate></updateDate>",
         "//x:taxML/x:Wyhd_LS_GridVO/x:Wyhd_LS_Gridlb", 3, "x:adoptAuuid",
         "A0000000000000000000000000000002"},
        {"SWZJ.DZSWJ.XXFW.SWXT.CXWTHDFW", "<qUuid>Q0000000000000000000000000000002</qUuid>",
         "//x:taxML/x:Wytw_CKHD_GridVO/x:Wytw_CKHD_Gridlb", 2, "x:isAdopt", "Y"},
        {"SWZJ.GSGL.SB.CXZRRDJXXWBXT",
         "<djxh></djxh><zjzlDm>201</zjzlDm><zjhm>440301198805123456</zjhm><xm>张伟</xm><nsrsbh></nsrsbh>",
         "//x:zrrxxgrid/x:zrrxxlb", 1, "x:djxh", "10214403000000123456"},
        {"SWZJ.GSGL.SB.CXSBQK",
         "<djxh>10214403000000123456</djxh><sbrqq>2026-01-01</sbrqq><sbrqz>2026-06-15</sbrqz>",
         "//x:sbqkxx/x:sbqkxxmx", 2, "x:ybtsehj", "1250.00"},
        {"SWZJ.HXZG.DJ.CXTZFXXV3", {}, "//x:taxML/x:DJTzfxxGrid/x:DJTzfxxGridlb", 2, "x:tzfhhhrmc", "陈远帆"},
    };
    // An empty body in the table means the service is called without one.
    for (const auto& c : cases) {
        const TXmlDocument doc = Call(QString::fromLatin1(c.sid), c.body);
        const QStringList values = Column(doc, QString::fromLatin1(c.rows), QString::fromUtf8(c.child));
        // Printing the sid names the failing service, since every case shares the same assertion
        // lines.
        EXPECT_EQ(values.size(), c.count) << c.sid;
        // value(0) gives an empty string when no rows came back, so a missing list fails the
        // comparison instead of indexing out of range.
        EXPECT_EQ(values.value(0), QString::fromUtf8(c.first)) << c.sid;
    }

    // A due declaration without a date has no such child at all; remote
    // dates may carry a fraction behind the seconds.
    const TXmlDocument due = Call(QStringLiteral("SWZJ.HXZG.SB.CXNSRYSB"));
    // XPath positions start at 1: the first due row has no nssbrq child, the third has exactly
    // one.
    EXPECT_TRUE(due.SelectNodes(QStringLiteral("//x:ysbqcGridLb[1]/x:nssbrq")).IsEmpty());
    EXPECT_EQ(due.SelectNodes(QStringLiteral("//x:ysbqcGridLb[3]/x:nssbrq")).Count(), 1);
    // Open-ended, still valid and expired tax items are all there; the client sorts them out.
    const QStringList ends =
        Column(Call(QStringLiteral("SWZJ.HXZG.RD.CXSFZRDXX")),
               QStringLiteral("//x:taxML/x:sfzrdxxGrid/x:sfzrdxxGridlb"), QStringLiteral("x:rdyxqz"));
    // The expected list keeps the order served and mixes dates with and without a time part.
    EXPECT_EQ(ends, (QStringList{"9999-12-31 00:00:00", "2030-12-31 00:00:00", "9999-12-31",
                                 "2021-12-31 00:00:00"}));
    // A risk warning without an id is served as the platform sends it.
    EXPECT_EQ(
        Column(Call(QStringLiteral("DZSWJ.ZHGLXT.XXFW.WDXX.QUERYFXQBXX"), "<djxh>" + Yunfan + "</djxh>"),
               QStringLiteral("//x:XXFW00303FxxxVO"), QStringLiteral("x:fxqbid"))
            .last(),
        QString());

    // Courseware links lead back to the simulator: the thumbnail is a picture.
    const QString thumb =
        Column(Call(QStringLiteral("DZSWJ.XXFW.SWXT.DZKJGL"), QStringLiteral("<update_date></update_date>")),
               QStringLiteral("//x:DzkjGridlb"), QStringLiteral("x:slt"))
            .value(0);
    // The thumbnail URL starts with the simulator's own URL, so the link can be fetched from the
    // same process.
    EXPECT_EQ(thumb, gSim->Url() + QStringLiteral("/courseware/KJ0001/thumb.png"));
    const QUrl u(thumb);
    httplib::Client web(u.host().toStdString(), u.port());
    auto png = web.Get(u.path().toStdString());
    ASSERT_TRUE(png);
    EXPECT_EQ(png->status, 200);
    // The first four bytes are the PNG file signature.
    EXPECT_EQ(png->body.substr(0, 4), "\x89PNG");

    // Another taxpayer sees its own data.
    BeTaxpayer(Qinghe, QStringLiteral("91440300MA5G3R7L9T"));
    EXPECT_EQ(Call(QStringLiteral("SWZJ.HXZG.RD.CXSFZRDXX"))
                  .SelectNodes(QStringLiteral("//x:sfzrdxxGridlb"))
                  .Count(),
              1);
    EXPECT_TRUE(Call(QStringLiteral("SWZJ.HXZG.DJ.CXTZFXXV3"))
                    .SelectNodes(QStringLiteral("//x:DJTzfxxGridlb"))
                    .IsEmpty());

    // An unknown service is a failure, not an empty answer.
    EXPECT_THROW(FTax->CallServiceNoBody(QStringLiteral("SWZJ.NO.SUCH.SERVICE"), false), ETambException);
}

TEST_F(TaxSim, NoticesAndMessagesAreFilteredByTheDateTheClientSends) {
    const struct {
        const char* since;
        QStringList notices;
    } cases[] = {
        {"", {"TZ2026120001", "TZ2026110002", "TZ2026090003"}},
        {"2026-11-01 00:00:00", {"TZ2026120001", "TZ2026110002"}},
        {"2026-12-01 08:30:00", {"TZ2026120001"}},
        {"2026/12/01", {"TZ2026120001"}},
        {"2027-01-01 00:00:00", {}},
    };
    // fbrqq is the lower bound of the date filter: empty keeps all three notices, "2026-11-01
    // 00:00:00" drops only TZ2026090003, and a slash-separated date is accepted as well.
    for (const auto& c : cases) {
        const QString body = "<djxh>" + Yunfan + "</djxh><khdxtid>DZSJKHD</khdxtid><qddm>SJD</qddm><fbrqq>" +
                             QString::fromLatin1(c.since) + "</fbrqq><fbrqz />";
        EXPECT_EQ(Column(Call(QStringLiteral("SWZJ.DZSWJ.TZGG.QUERYTZGGXX"), body),
                         QStringLiteral("//x:TzggGridlb"), QStringLiteral("x:tzid")),
                  c.notices)
            << c.since;
    }
    const QString body =
        "<djxh>" + Yunfan +
        "</djxh><khdxtid>DZSJKHD</khdxtid><qddm>SJD</qddm><fbrqq>2026-11-20 14:30:12</fbrqq><fbrqz></fbrqz>";
    // The messages expected for this start date as the seeded world serves them.
    EXPECT_EQ(Column(Call(QStringLiteral("SWZJ.DZSWJ.XXXT.QUERYXX"), body), QStringLiteral("//x:XxGridlb"),
                     QStringLiteral("x:xxph")),
              (QStringList{"XX202611010001", "XX202611050002"}));
    // Courseware and FAQ lists give what changed after the date sent.
    EXPECT_EQ(Column(Call(QStringLiteral("DZSWJ.XXFW.SWXT.DZKJGL"),
                          QStringLiteral("<update_date>2026-07-01 08:00:00</update_date>")),
                     QStringLiteral("//x:DzkjGridlb"), QStringLiteral("x:uuid")),
              QStringList{"KJ0003"});
}

TEST_F(TaxSim, ForumQuestionsAnswersAndAdoptionChangeTheWorld) {
    const QString post =
        "<uuid></uuid><username>云帆财务</username><usercode>" + Yunfan +
        "</usercode><qTitle>研发费用加计扣除比例是多少？</qTitle><detail>科技型中小企业</detail>"
        "<createDate>2026-12-12 10:00:00</createDate><updateDate>2026-12-12 "
        "10:00:00</updateDate><type>02</type><qStatus></qStatus>";
    // Posting returns the new question's uuid and status 1, waiting for review.
    const TXmlDocument posted = Call(QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.TWBCFW"), post);
    const QString q = Root(posted, QStringLiteral("x:uuid"));
    ASSERT_FALSE(q.isEmpty());
    EXPECT_EQ(Root(posted, QStringLiteral("x:qStatus")), QStringLiteral("1"));

    const QString mine = "<usercode>" + Yunfan + "</usercode><updateDate>2026-12-01 00:00:00</updateDate>";
    // The asker's own list, filtered by an update date before the post, holds just the new
    // question.
    EXPECT_EQ(Column(Call(QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.HFWTLSFW"), mine),
                     QStringLiteral("//x:Wytw_LS_Gridlb"), QStringLiteral("x:uuid")),
              QStringList{q});
    const QString others = "<usercode>" + Qinghe + "</usercode><updateDate></updateDate>";
    // Another taxpayer's list already includes the question, so with the seeded world's review
    // delay it is approved by the time of the next listing.
    EXPECT_TRUE(Column(Call(QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.CXTRFW"), others),
                       QStringLiteral("//x:Wyhd_LS_Gridlb"), QStringLiteral("x:uuid"))
                    .contains(q));

    // Answer it as another taxpayer.
    const TXmlDocument answered =
        Call(QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.HDWTBCFW"),
             "<uuid>" + q + "</uuid><answers>100%加计扣除</answers><username>青禾会计</username><usercode>" +
                 Qinghe + "</usercode><createDate>2026-12-12 10:05:00</createDate>");
    const QString a = Root(answered, QStringLiteral("x:uuid"));
    EXPECT_EQ(Root(answered, QStringLiteral("x:quuid")), q);
    EXPECT_EQ(Root(answered, QStringLiteral("x:detail")), QStringLiteral("100%加计扣除"));
    // "yyyy-MM-dd HH:mm:ss" is 19 characters; 21 means one digit of fraction after a dot, as the
    // platform sends it.
    EXPECT_EQ(Root(answered, QStringLiteral("x:createDate")).size(), 21) << "a fraction behind the seconds";
    const QString answersOf = "<qUuid>" + q + "</qUuid>";
    EXPECT_EQ(Column(Call(QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.CXWTHDFW"), answersOf),
                     QStringLiteral("//x:Wytw_CKHD_Gridlb"), QStringLiteral("x:aUuid")),
              QStringList{a});
    // The asker's list counts the answer.
    EXPECT_EQ(Column(Call(QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.HFWTLSFW"), mine),
                     QStringLiteral("//x:Wytw_LS_Gridlb"), QStringLiteral("x:answerCount")),
              QStringList{"1"});

    // Adopt it; a second adoption is refused.
    const QString adopt = "<uuid>" + a + "</uuid><qUuid>" + q + "</qUuid>";
    EXPECT_EQ(Root(Call(QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.CNDAFW"), adopt), QStringLiteral("x:rtncode")),
              QStringLiteral("Y"));
    EXPECT_EQ(Column(Call(QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.CXWTHDFW"), answersOf),
                     QStringLiteral("//x:Wytw_CKHD_Gridlb"), QStringLiteral("x:isAdopt")),
              QStringList{"Y"});
    EXPECT_EQ(Column(Call(QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.HFWTLSFW"), mine),
                     QStringLiteral("//x:Wytw_LS_Gridlb"), QStringLiteral("x:adoptAuuid")),
              QStringList{a});
    EXPECT_EQ(Root(Call(QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.CNDAFW"), adopt), QStringLiteral("x:rtncode")),
              QStringLiteral("N"));

    // Answering an unknown question gives no data; a question with a banned
    // word is rejected by review and never shown to others.
    EXPECT_EQ(FTax->CallService(QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.HDWTBCFW"),
                                QStringLiteral("<uuid>NOPE</uuid><answers>x</answers>"), false),
              QString());
    QString bad = post;
    // Only the title changes, so the banned word alone decides the rejection.
    bad.replace(QStringLiteral("研发费用加计扣除比例是多少？"), QStringLiteral("哪里可以代开发票"));
    const TXmlDocument rejected = Call(QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.TWBCFW"), bad);
    // Status 3 means rejected, and the review message names the word found.
    EXPECT_EQ(Root(rejected, QStringLiteral("x:qStatus")), QStringLiteral("3"));
    EXPECT_TRUE(Root(rejected, QStringLiteral("x:retMsg")).contains(QStringLiteral("代开发票")));
    // The rejected question is missing from other taxpayers' list.
    EXPECT_FALSE(Column(Call(QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.CXTRFW"), others),
                        QStringLiteral("//x:Wyhd_LS_Gridlb"), QStringLiteral("x:uuid"))
                     .contains(Root(rejected, QStringLiteral("x:uuid"))));
}

TEST_F(TaxSim, ChangedPasswordIsRequiredNextTime) {
    auto tp = ServiceLocator::GetService<ITaxpayerRemoteService>();
    const QString update =
        QStringLiteral("<djxh>%1</djxh><oldpassword>%2</oldpassword><newpassword>%3</newpassword>");
    // A wrong old password is answered with ret_code 1 and a message, not with an exception.
    const TXmlDocument wrong = Call(QStringLiteral("SWZJ.DZSWJ.JSPT.XTKJ.CLIENTUPDATEPASSWORD"),
                                    update.arg(Yunfan, "nope", "N&lt;ew12345"));
    EXPECT_EQ(Root(wrong, QStringLiteral("x:ret_code")), QStringLiteral("1"));
    EXPECT_EQ(Root(wrong, QStringLiteral("x:err_msg")), QStringLiteral("原始口令错误!"));

    // The client escapes passwords for XML; the platform reads them unescaped.
    const TXmlDocument ok = Call(QStringLiteral("SWZJ.DZSWJ.JSPT.XTKJ.CLIENTUPDATEPASSWORD"),
                                 update.arg(Yunfan, "Yf@123456", "N&lt;ew12345"));
    EXPECT_EQ(Root(ok, QStringLiteral("x:ret_code")), QStringLiteral("0"));

    // After the change the old password gets errorCode 2. The order matters, since the change has
    // to succeed first; Reset in the next SetUp restores the seeded password.
    EXPECT_EQ(Json(tp->VerifyAccount(YunfanNo, QStringLiteral("yunfan01"), QStringLiteral("Yf@123456")))
                  .value(QStringLiteral("errorCode"))
                  .toInt(),
              2);
    EXPECT_FALSE(tp->IsSuccess());
    EXPECT_EQ(Json(tp->VerifyAccount(YunfanNo, QStringLiteral("yunfan01"), QStringLiteral("N<ew12345")))
                  .value(QStringLiteral("taxpayerId"))
                  .toString(),
              Yunfan);
    EXPECT_TRUE(tp->IsSuccess());
}

TEST_F(TaxSim, TaxpayerJsonServices) {
    auto tp = ServiceLocator::GetService<ITaxpayerRemoteService>();
    const QJsonObject fetched =
        Json(tp->FetchTaxpayer(YunfanNo, QStringLiteral("yunfan01"), QStringLiteral("Yf@123456")));
    EXPECT_EQ(fetched.value(QStringLiteral("djxh")).toString(), Yunfan);
    EXPECT_EQ(fetched.value(QStringLiteral("nsrmc")).toString(), QStringLiteral("云帆数码科技有限公司"));
    EXPECT_EQ(fetched.value(QStringLiteral("zgswskfjDm")).toString(), QStringLiteral("14403050100"));
    EXPECT_FALSE(fetched.contains(QStringLiteral("password")))
        << "the account's secrets stay on the platform";
    EXPECT_EQ(Json(tp->FetchTaxpayerById(Qinghe)).value(QStringLiteral("nsrsbh")).toString(),
              QStringLiteral("91440300MA5G3R7L9T"));

    const struct {
        QString no, login, password;
        int code;
        const char* message;
    } failures[] = {
        {QStringLiteral("NOSUCHNUMBER"), QStringLiteral("yunfan01"), QStringLiteral("Yf@123456"), 1,
         "纳税人识别号不存在"},
        {YunfanNo, QStringLiteral("yunfan01"), QStringLiteral("bad"), 2, "网报用户名或密码错误"},
        {YunfanNo, QStringLiteral("someone"), QStringLiteral("Yf@123456"), 3, "网报用户名不存在"},
    };
    // Each failure gives its errorCode and message and counts as a business error, not a transport
    // one.
    for (const auto& f : failures) {
        const QJsonObject o = Json(tp->FetchTaxpayer(f.no, f.login, f.password));
        EXPECT_EQ(o.value(QStringLiteral("errorCode")).toInt(), f.code);
        EXPECT_EQ(o.value(QStringLiteral("error")).toString(), QString::fromUtf8(f.message));
        EXPECT_FALSE(tp->IsSuccess());
        EXPECT_TRUE(tp->IsBusinessError());
    }
    // An unknown id by itself gives errorCode 1.
    EXPECT_EQ(Json(tp->FetchTaxpayerById(QStringLiteral("0"))).value(QStringLiteral("errorCode")).toInt(), 1);

    // A login carries the password encrypted under a new key, and the key
    // encrypted with the installation certificate; the platform reads both.
    struct TSealed {
        QString Password, Key;
    };
    // Each call makes a new GUID as AES-256 key, encrypts the password with it and encrypts the
    // key with the installation certificate, so the key from one seal cannot open another seal's
    // password.
    const auto seal = [](const QString& password) {
        const QString key = TUtils::CreateGUID();
        return TSealed{
            TAesUtils::EncryptString(password, key, TAesKeySize::Bits256),
            TOpenSSLUtils::X509CertEncrypt(TestSupport::RootDir() + QStringLiteral("/sollent.dll"), key)};
    };
    const TSealed right = seal(QStringLiteral("Yf@123456"));
    const QJsonObject login = Json(
        tp->Login(QStringLiteral("admin"), YunfanNo, QStringLiteral("yunfan01"), right.Password, right.Key));
    EXPECT_TRUE(tp->IsSuccess()) << tp->GetErrorMessage().toStdString();
    EXPECT_FALSE(login.value(QStringLiteral("token")).toString().isEmpty());

    const TSealed wrong = seal(QStringLiteral("Yf@1234567"));
    const TSealed other = seal(QStringLiteral("Yf@123456"));
    const struct {
        const char* what;
        QString login, password, key;
        const char* message;
    } refused[] = {
        {"wrong password", QStringLiteral("yunfan01"), wrong.Password, wrong.Key, "网报用户名或密码错误"},
        {"key of another encryption", QStringLiteral("yunfan01"), right.Password, other.Key,
         "网报用户名或密码错误"},
        {"not encrypted", QStringLiteral("yunfan01"), QStringLiteral("Yf@123456"), QStringLiteral("KEY"),
         "网报用户名或密码错误"},
        {"unknown login", QStringLiteral("nobody"), right.Password, right.Key, "网报用户名不存在"},
    };
    // A wrong key or an unencrypted password is reported exactly like a wrong password; only an
    // unknown login has its own message.
    for (const auto& r : refused) {
        tp->Login(QStringLiteral("admin"), YunfanNo, r.login, r.password, r.key);
        EXPECT_FALSE(tp->IsSuccess()) << r.what;
        EXPECT_EQ(tp->GetErrorMessage(), QString::fromUtf8(r.message)) << r.what;
    }
}

TEST_F(TaxSim, BackEndOperations) {
    TBackEnd be;
    be.SetParam(QStringLiteral("taxpayerId"), Yunfan);
    be.SetParam(QStringLiteral("caUser"), QStringLiteral("Y"));
    // D0011 needs taxpayerId and caUser; the data is JSON text.
    be.Invoke(QStringLiteral("D0011"));
    ASSERT_TRUE(be.IsSuccess()) << be.GetErrorMessage().toStdString();
    const QJsonObject sso = Json(be.GetDataAsString());
    EXPECT_FALSE(sso.value(QStringLiteral("token")).toString().isEmpty());
    // Each demo taxpayer has its kind of sign-on; the address takes the
    // client's parameters after "&".
    EXPECT_EQ(sso.value(QStringLiteral("ssoType")).toString(), QStringLiteral("1"));
    EXPECT_TRUE(sso.value(QStringLiteral("url")).toString().endsWith(QStringLiteral("/sbf/ssoLogin?channel=client")));

    // An unknown taxpayer still counts as a successful call, with the problem carried as an
    // "error" member of the data.
    TBackEnd unknown;
    unknown.SetParam(QStringLiteral("taxpayerId"), QStringLiteral("0"));
    unknown.Invoke(QStringLiteral("D0011"));
    EXPECT_TRUE(unknown.IsSuccess());
    EXPECT_TRUE(Json(unknown.GetDataAsString()).contains(QStringLiteral("error")));

    TBackEnd x;
    x.SetParam(QStringLiteral("no"), QStringLiteral("91440300MA5G3R7L9T"));
    x.SetParam(QStringLiteral("loginId"), QStringLiteral("qinghe"));
    x.SetParam(QStringLiteral("passwd"), QStringLiteral("Qh888888"));
    x.Invoke(QStringLiteral("D0012"));
    EXPECT_TRUE(Json(x.GetDataAsString()).contains(QStringLiteral("token")));

    // The same object is reused: IsSuccess and GetDataAsString follow the latest Invoke, so "N"
    // from D0013 does not carry over to the unknown D9999.
    TBackEnd trial;
    trial.Invoke(QStringLiteral("D0013"));
    EXPECT_EQ(trial.GetDataAsString(), QStringLiteral("N"));
    trial.Invoke(QStringLiteral("D9999"));
    EXPECT_FALSE(trial.IsSuccess());
    EXPECT_EQ(trial.GetDataAsString(), QString());
}

TEST_F(TaxSim, RevocationReplyIsSignedWithTheInstalledCertificatesKey) {
    const QString cert = TTambApp::GetRootPath() + QStringLiteral("/sollent.dll");
    THttpClient http;
    http.SetPassPhrase(QStringLiteral("8pqtt5mm^K2771"));
    http.SetKeyFile(TTambApp::GetRootPath() + QStringLiteral("/halvern.dll"));
    http.SetCertFile(TTambApp::GetRootPath() + QStringLiteral("/dremmick.dll"));
    // The revocation URL that UseAsGateway wrote in SetUp.
    const QString url = TApp::GetContext().GetSettings().GetValue(QStringLiteral("CA_SUPPORT_URL"));
    // Serials ending 0001 and 0002 are the demo serials, the second one revoked.
    for (const auto& [sn, revoked] : {std::pair{"4F5652410001", false}, std::pair{"4F5652410002", true}}) {
        const QJsonObject reply =
            http.PostJSON(url, QStringLiteral("{\"sid\":1,\"data\":{\"sn\":\"%1\"}}").arg(sn));
        const QJsonObject result = reply.value(QStringLiteral("result")).toObject();
        // Recovering encryptRnd with the certificate's public key yields rnd only when the reply
        // was made with the matching private key.
        const QByteArray plain =
            Rsa("recover", cert,
                QByteArray::fromBase64(result.value(QStringLiteral("encryptRnd")).toString().toLatin1()));
        EXPECT_FALSE(plain.isEmpty()) << sn;
        EXPECT_EQ(QString::fromUtf8(plain), result.value(QStringLiteral("rnd")).toString()) << sn;
        EXPECT_EQ(result.value(QStringLiteral("revoked")).toBool(), revoked) << sn;
    }
    // An unknown serial gives an "error" member instead of a result.
    EXPECT_TRUE(http.PostJSON(url, QStringLiteral("{\"sid\":1,\"data\":{\"sn\":\"FFFF\"}}"))
                    .contains(QStringLiteral("error")));
}

// Over TLS the revocation service only answers a client that presents the
// installed credentials, unlocked with the pass phrase.
TEST_F(TaxSim, RevocationOverTlsNeedsTheClientCredentials) {
    // A separate simulator, since gSim was started without TLS.
    TTaxSimProcess tlsSim;
    QString error;
    ASSERT_TRUE(tlsSim.Start(error, QString(), true)) << error.toStdString();
    Setting(TRemoteSettings::TlsTrustFile, QStringLiteral("sollent.dll"));
    const QString root = TTambApp::GetRootPath();
    const QString request = QStringLiteral("{\"sid\":1,\"data\":{\"sn\":\"4F5652410002\"}}");
    // Serial 4F5652410002 is revoked, so "revoked" being true marks an answer; a refused
    // handshake, an error reply or an exception all leave answered false.
    const struct {
        const char* name;
        QString pass, key, cert;
        bool answers;
    } cases[] = {
        {"installed credentials", QStringLiteral("8pqtt5mm^K2771"), root + "/halvern.dll",
         root + "/dremmick.dll", true},
        {"no credentials", QString(), QString(), QString(), false},
        {"wrong pass phrase", QStringLiteral("wrong"), root + "/halvern.dll", root + "/dremmick.dll", false},
    };
    for (const auto& c : cases) {
        THttpClient http;
        http.SetPassPhrase(c.pass);
        http.SetKeyFile(c.key);
        http.SetCertFile(c.cert);
        bool answered = false;
        try {
            answered = http.PostJSON(tlsSim.TlsRevocationUrl(), request)
                           .value(QStringLiteral("result"))
                           .toObject()
                           .value(QStringLiteral("revoked"))
                           .toBool();
        } catch (const ETambException&) {
        }
        EXPECT_EQ(answered, c.answers) << c.name;
    }
    // Without the installed certificate as trust anchor the server is not trusted.
    Setting(TRemoteSettings::TlsTrustFile, QString());
    THttpClient http;
    http.SetPassPhrase(QStringLiteral("8pqtt5mm^K2771"));
    http.SetKeyFile(root + "/halvern.dll");
    http.SetCertFile(root + "/dremmick.dll");
    EXPECT_THROW(http.PostJSON(tlsSim.TlsRevocationUrl(), request), ETambException);
}

TEST_F(TaxSim, UsbKeyChallengeAndSecretLogin) {
    const QString root = TTambApp::GetRootPath();
    // A USB key's serial maps to its taxpayer's djxh; an unknown serial gets ret_code 1.
    EXPECT_EQ(Root(Call(QStringLiteral("SWZJ.DZSWJ.JSPT.XTKJ.QUERYDJXHBYXLH"),
                        QStringLiteral("<xlh>4F5652410001</xlh>")),
                   QStringLiteral("x:djxh")),
              Yunfan);
    EXPECT_EQ(
        Root(Call(QStringLiteral("SWZJ.DZSWJ.JSPT.XTKJ.QUERYDJXHBYXLH"), QStringLiteral("<xlh>0BAD</xlh>")),
             QStringLiteral("x:ret_code")),
        QStringLiteral("1"));

    const TXmlDocument check =
        Call(QStringLiteral("SWZJ.DZSWJ.JSPT.XTKJ.LNUSERKEYCHECK"), "<djxh>" + Yunfan + "</djxh>");
    ASSERT_EQ(Root(check, QStringLiteral("x:ret_code")), QStringLiteral("0"));
    EXPECT_EQ(Root(check, QStringLiteral("x:xlh")), QStringLiteral("4F5652410001"));
    // strEncRnd is strRnd encrypted for the token key: decrypting it with token.key must give
    // strRnd back.
    const QString rnd = Root(check, QStringLiteral("x:strRnd"));
    const QByteArray plain =
        Rsa("decrypt", root + QStringLiteral("/ukey/token.key"),
            QByteArray::fromBase64(Root(check, QStringLiteral("x:strEncRnd")).toLatin1()));
    EXPECT_EQ(QString::fromUtf8(plain), rnd);

    const QString signedRnd =
        QString::fromLatin1(Rsa("sign", root + QStringLiteral("/ukey/token.key"), rnd.toUtf8()).toBase64());
    const QString otherKey =
        QString::fromLatin1(Rsa("sign", root + QStringLiteral("/ukey/token2.key"), rnd.toUtf8()).toBase64());
    const QString verify = QStringLiteral("<djxh>%1</djxh><strRnd>%2</strRnd><signedRnd>%3</signedRnd>");
    EXPECT_EQ(
        Root(Call(QStringLiteral("SWZJ.DZSWJ.JSPT.XTKJ.LNUSERKEYVERIFY"), verify.arg(Yunfan, rnd, otherKey)),
             QStringLiteral("x:value")),
        QStringLiteral("false"));
    EXPECT_EQ(
        Root(Call(QStringLiteral("SWZJ.DZSWJ.JSPT.XTKJ.LNUSERKEYVERIFY"), verify.arg(Yunfan, rnd, signedRnd)),
             QStringLiteral("x:value")),
        QStringLiteral("true"));
    // The same correct signature a second time is refused: a challenge answers once.
    EXPECT_EQ(
        Root(Call(QStringLiteral("SWZJ.DZSWJ.JSPT.XTKJ.LNUSERKEYVERIFY"), verify.arg(Yunfan, rnd, signedRnd)),
             QStringLiteral("x:value")),
        QStringLiteral("false"))
        << "a challenge answers once";

    // Online bureau login with the secret.
    const QString login = QStringLiteral("<loginAccount>%1</loginAccount><userPwd>%2</userPwd><bz/>");
    // A wrong secret gives operateFlag 001, the right one 0 with every listed member filled and
    // gsMmUrl empty, and an unknown account 002.
    EXPECT_EQ(Root(Call(QStringLiteral("SWZJ.DZSWJ.JSPT.YHGL.CONNECTGSBYNAMEANDPWD.KHD"),
                        login.arg(YunfanNo, "583920")),
                   QStringLiteral("x:operateFlag")),
              QStringLiteral("001"));
    const TXmlDocument in =
        Call(QStringLiteral("SWZJ.DZSWJ.JSPT.YHGL.CONNECTGSBYNAMEANDPWD.KHD"), login.arg(YunfanNo, "Yf2026"));
    EXPECT_EQ(Root(in, QStringLiteral("x:operateFlag")), QStringLiteral("0"));
    for (const char* member : {"x:nsrsbh", "x:ssdabh", "x:shxydm", "x:sign", "x:timestamp", "x:loginType"})
        EXPECT_FALSE(Root(in, QString::fromLatin1(member)).isEmpty()) << member;
    EXPECT_EQ(Root(in, QStringLiteral("x:gsMmUrl")), QString());
    EXPECT_EQ(
        Root(Call(QStringLiteral("SWZJ.DZSWJ.JSPT.YHGL.CONNECTGSBYNAMEANDPWD.KHD"), login.arg("NOBODY", "x")),
             QStringLiteral("x:operateFlag")),
        QStringLiteral("002"));
}

TEST_F(TaxSim, RiskWarningHandledForGoodLeavesTheList) {
    const QString list = "<djxh>" + Yunfan + "</djxh><nsrsbh></nsrsbh><fxtsdx>02</fxtsdx><fxqbid></fxqbid>";
    const QString save =
        QStringLiteral("<fxqbid>%1</fxqbid><ywxtDm>01</ywxtDm><ywhjDm></ywhjDm><kzlxDm>%2</kzlxDm>");
    // Saving with kzlxDm 01 keeps the warning in the list, which still has 3 entries.
    EXPECT_EQ(Root(Call(QStringLiteral("DZSWJ.ZHGLXT.XXFW.WDXX.SAVEFXQBXX"), save.arg("FX2026110001", "01")),
                   QStringLiteral("x:ret_code")),
              QStringLiteral("0"));
    EXPECT_EQ(Call(QStringLiteral("DZSWJ.ZHGLXT.XXFW.WDXX.QUERYFXQBXX"), list)
                  .SelectNodes(QStringLiteral("//x:XXFW00303FxxxVO"))
                  .Count(),
              3);
    // kzlxDm 02 handles it for good, and the next list no longer holds it.
    EXPECT_EQ(Root(Call(QStringLiteral("DZSWJ.ZHGLXT.XXFW.WDXX.SAVEFXQBXX"), save.arg("FX2026110001", "02")),
                   QStringLiteral("x:ret_code")),
              QStringLiteral("0"));
    EXPECT_FALSE(Column(Call(QStringLiteral("DZSWJ.ZHGLXT.XXFW.WDXX.QUERYFXQBXX"), list),
                        QStringLiteral("//x:XXFW00303FxxxVO"), QStringLiteral("x:fxqbid"))
                     .contains(QStringLiteral("FX2026110001")));
}

// Each injected fault and what the caller sees.
TEST_F(TaxSim, InjectedFaultsGiveTheDocumentedFailures) {
    // A 1 s timeout makes the 3000 ms delay time out while the 100 ms delay is served normally.
    Setting(TRemoteSettings::Timeout, QStringLiteral("1"));
    const QString sid = QStringLiteral("SWZJ.HXZG.SB.CXNSRYSB");
    enum Outcome { Raises, RaisesBusiness, Empty, Malformed, Normal };
    const struct {
        const char* kind;
        int ms, status;
        Outcome taxMl;
        const char* text;
    } cases[] = {
        {"delay", 3000, 0, Raises, "超时"},
        {"delay", 100, 0, Normal, ""},
        {"http", 0, 503, Raises, "HTTP 503"},
        {"drop", 0, 0, Raises, "网络通讯失败"},
        {"empty", 0, 0, Empty, ""},
        {"malformed", 0, 0, Malformed, "报文格式错误"},
        {"business", 0, 0, RaisesBusiness, "核心征管系统维护中"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // times 1 makes each fault apply to one call only, which the check after the switch relies
        // on.
        ASSERT_TRUE(gSim->Fault(QJsonObject{{"serviceId", sid},
                                            {"kind", c.kind},
                                            {"ms", c.ms},
                                            {"status", c.status},
                                            {"message", QStringLiteral("核心征管系统维护中")},
                                            {"times", 1}}));
        QString reply, error;
        bool business = false;
        // EBizException is caught before ETambException so a business failure can be told apart
        // from every other failure.
        try {
            reply = FTax->CallServiceNoBody(sid, false);
        } catch (const EBizException& e) {
            business = true;
            error = e.Message();
        } catch (const ETambException& e) {
            error = e.Message();
        }
        switch (c.taxMl) {
        case Raises:
        case RaisesBusiness:
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.text))) << error.toStdString();
            EXPECT_TRUE(error.contains(sid)) << "the message names what failed";
            EXPECT_EQ(business, c.taxMl == RaisesBusiness);
            EXPECT_FALSE(FTax->IsSuccess());
            break;
        // An empty reply neither raises nor holds any rows once parsed.
        case Empty:
            EXPECT_TRUE(error.isEmpty());
            EXPECT_EQ(reply, QString());
            EXPECT_TRUE(TXmlUtils::XmlDocumentFromString(reply)
                            .SelectNodes(QStringLiteral("//x:ysbqcGridLb"))
                            .IsEmpty());
            break;
        // A malformed reply is returned as it came; only parsing it raises the format error.
        case Malformed:
            EXPECT_TRUE(error.isEmpty());
            try {
                TXmlUtils::XmlDocumentFromString(reply);
                ADD_FAILURE() << "malformed reply parsed";
            } catch (const ETambException& e) {
                EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.text)));
            }
            break;
        case Normal:
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_EQ(TXmlUtils::XmlDocumentFromString(reply)
                          .SelectNodes(QStringLiteral("//x:ysbqcGridLb"))
                          .Count(),
                      3);
            break;
        }
        // Used up: the next call is served normally.
        EXPECT_EQ(TXmlUtils::XmlDocumentFromString(FTax->CallServiceNoBody(sid, false))
                      .SelectNodes(QStringLiteral("//x:ysbqcGridLb"))
                      .Count(),
                  3);
    }

    // The JSON services report every fault as an error member, never raising.
    auto tp = ServiceLocator::GetService<ITaxpayerRemoteService>();
    // The JSON service turns every fault, the 3000 ms delay included, into an error member with a
    // numeric errorCode; only "business" counts as a business error and the others as runtime
    // errors.
    for (const char* kind : {"delay", "http", "drop", "empty", "malformed", "business"}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(gSim->Fault(QJsonObject{{"serviceId", "TAXPAYER/FetchTaxpayerById"},
                                            {"kind", kind},
                                            {"ms", 3000},
                                            {"message", QStringLiteral("账户服务维护中")},
                                            {"times", 1}}));
        const QJsonObject o = Json(tp->FetchTaxpayerById(Yunfan));
        EXPECT_FALSE(o.value(QStringLiteral("error")).toString().isEmpty());
        EXPECT_TRUE(o.value(QStringLiteral("errorCode")).isDouble());
        EXPECT_FALSE(tp->IsSuccess());
        EXPECT_EQ(tp->IsBusinessError(), qstrcmp(kind, "business") == 0);
        EXPECT_EQ(tp->IsRuntimeError(), qstrcmp(kind, "business") != 0);
    }
    // A back-end operation fails to an empty result.
    ASSERT_TRUE(
        gSim->Fault(QJsonObject{{"serviceId", "D0013"}, {"kind", "http"}, {"status", 500}, {"times", 1}}));
    TBackEnd be;
    // The comma operator runs Invoke first, then reads the data only on success, so the expression
    // is empty whether the failed call left data or not.
    EXPECT_EQ((be.Invoke(QStringLiteral("D0013")), be.IsSuccess() ? be.GetDataAsString() : QString()),
              QString());
    EXPECT_FALSE(be.IsSuccess());

    // The revocation service: a business fault is its "error" member, the others raise.
    THttpClient http;
    const QString url = gSim->RevocationUrl();
    const QString request = QStringLiteral("{\"sid\":1,\"data\":{\"sn\":\"4F5652410001\"}}");
    ASSERT_TRUE(gSim->Fault(QJsonObject{{"serviceId", "CA_REVOCATION"},
                                        {"kind", "business"},
                                        {"message", QStringLiteral("证书服务维护")},
                                        {"times", 1}}));
    EXPECT_EQ(http.PostJSON(url, request).value(QStringLiteral("error")).toString(),
              QStringLiteral("证书服务维护"));
    for (const char* kind : {"http", "drop", "malformed", "empty"}) {
        ASSERT_TRUE(gSim->Fault(QJsonObject{{"serviceId", "CA_REVOCATION"}, {"kind", kind}, {"times", 1}}));
        EXPECT_THROW(http.PostJSON(url, request), ETambException) << kind;
    }
    EXPECT_TRUE(http.PostJSON(url, request).contains(QStringLiteral("result")));
}

TEST_F(TaxSim, ConnectionTestAndCleanStopOnSigterm) {
    TTaxSimProcess own;
    QString error;
    ASSERT_TRUE(own.Start(error)) << error.toStdString();
    // Points the settings at this simulator; the next test's SetUp points them back at gSim.
    own.UseAsGateway();
    auto general = ServiceLocator::GetService<IGeneralRemoteService>();
    EXPECT_TRUE(general->TestConnection());
    // 0 means taxsim exited normally on SIGTERM; its stop message is in the output only because
    // Stop reads the rest before returning.
    EXPECT_EQ(own.Stop(), 0);
    EXPECT_TRUE(own.Output().contains(QStringLiteral("taxsim stopped")));
    // The settings still name the stopped simulator, so the connection test now fails.
    EXPECT_FALSE(general->TestConnection());

    // A seed that cannot be read is refused at start.
    TTaxSimProcess broken;
    // The seed path cannot be read, so taxsim prints no listening line and Start returns false.
    EXPECT_FALSE(broken.Start(error, QStringLiteral("/nonexistent/world.json")));
}

// The client's demo database starts with taxpayers the simulator knows, each
// with something in every list the client fills from it, so one refresh
// after the first start fills every list.
TEST_F(TaxSim, EveryDemoTaxpayerOfTheClientHasDataInEveryList) {
    // The client's own demo database, not the simulator's seed: every taxpayer in it must be known
    // to the simulator.
    auto db = TDatabase::Default()->Persister().Query(
        QStringLiteral("SELECT djxh, nsrsbh, nsrmc FROM t_taxpayers"));
    ASSERT_FALSE(db->IsEmpty()) << "the client's demo database has no taxpayer";
    EXPECT_FALSE(TDatabase::Default()
                     ->Persister()
                     .Query(QStringLiteral("SELECT 1 FROM t_taxpayers t JOIN xt_persister_session_data d "
                                           "ON d.data_key='LAST_TAXPAYER_ID' AND d.data_value=t.djxh"))
                     ->IsEmpty())
        << "the taxpayer current at first start is one of them";
    auto tp = ServiceLocator::GetService<ITaxpayerRemoteService>();
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    for (; !db->Eof(); db->Next()) {
        const QString djxh = db->Fields(0).AsString();
        SCOPED_TRACE(db->Fields(2).AsString().toStdString());
        // Each taxpayer becomes the current one, so the no-body calls below return its data.
        BeTaxpayer(djxh, db->Fields(1).AsString());
        EXPECT_EQ(Json(tp->FetchTaxpayerById(djxh)).value(QStringLiteral("nsrmc")).toString(),
                  db->Fields(2).AsString());
        const QString mail =
            "<djxh>" + djxh + "</djxh><khdxtid>DZSJKHD</khdxtid><qddm>SJD</qddm><fbrqq></fbrqq><fbrqz />";
        const QString forum = "<usercode>" + djxh + "</usercode><updateDate></updateDate>";
        const struct {
            const char* sid;
            QString body;
            const char* rows;
        } lists[] = {
            {"SWZJ.HXZG.RD.CXSFZRDXX", {}, "//x:sfzrdxxGridlb"},
            {"SWZJ.HXZG.SB.CXNSRYSB", {}, "//x:ysbqcGridLb"},
            {"SWZJ.HXZG.ZS.CXNSRWQJQSFXX", {}, "//x:nsrwqjxxGridlb"},
            {"SWZJ.DZSWJ.XXXT.QUERYXX", mail, "//x:XxGridlb"},
            {"SWZJ.DZSWJ.TZGG.QUERYTZGGXX", mail, "//x:TzggGridlb"},
            {"DZSWJ.ZHGLXT.XXFW.WDXX.QUERYFXQBXX", "<djxh>" + djxh + "</djxh>", "//x:XXFW00303FxxxVO"},
            {"SWZJ.DZSWJ.XXFW.SWXT.HFWTLSFW", forum, "//x:Wytw_LS_Gridlb"},
            {"SWZJ.DZSWJ.XXFW.SWXT.CXTRFW", forum, "//x:Wyhd_LS_Gridlb"},
        };
        for (const auto& l : lists)
            EXPECT_GT(
                Call(QString::fromLatin1(l.sid), l.body).SelectNodes(QString::fromLatin1(l.rows)).Count(), 0)
                << l.sid;
        // The notice list hides notices whose deadline has passed.
        const QStringList deadlines = Column(Call(QStringLiteral("SWZJ.DZSWJ.TZGG.QUERYTZGGXX"), mail),
                                             QStringLiteral("//x:TzggGridlb"), QStringLiteral("x:blsj"));
        // Dates are compared as text, which orders yyyy-MM-dd values by date; at least one notice
        // must still lie ahead of today.
        EXPECT_TRUE(std::any_of(deadlines.begin(), deadlines.end(), [&](const QString& d) {
            return d > today;
        })) << deadlines.join(QLatin1Char(',')).toStdString();
        // Other taxpayers' questions are approved ones.
        for (const QString& status :
             Column(Call(QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.CXTRFW"), forum),
                    QStringLiteral("//x:Wyhd_LS_Gridlb"), QStringLiteral("x:qStatus")))
            EXPECT_EQ(status, QStringLiteral("2"));
    }
}

// A posted question waits for review (1) and is approved (2) when the review
// is due, at once or after the world's delay; only then do others see it.
TEST_F(TaxSim, PostedQuestionsAreReviewedBeforeOthersSeeThem) {
    // A review delay of 0 approves the question at once; 3600 s keeps it waiting for the whole
    // test.
    const struct {
        int delay;
        const char* status;
        bool othersSee;
    } cases[] = {{0, "2", true}, {3600, "1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        QTemporaryDir dir;
        // Each case writes its own changed seed into a temporary folder, removed with the folder
        // at the end of the iteration.
        const QString seed = WriteSeed(dir.path(), [&](QJsonObject& world) {
            QJsonObject forum = world.value(QStringLiteral("forum")).toObject();
            forum.insert(QStringLiteral("reviewDelaySeconds"), c.delay);
            world.insert(QStringLiteral("forum"), forum);
        });
        // The simulator is stopped by its destructor at the end of each iteration, before the next
        // one starts.
        TTaxSimProcess own;
        QString error;
        ASSERT_TRUE(own.Start(error, seed)) << error.toStdString();
        own.UseAsGateway();
        const TXmlDocument posted = Call(QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.TWBCFW"),
                                         "<uuid></uuid><username>云帆财务</username><usercode>" + Yunfan +
                                             "</usercode><qTitle>出口退税如何申报？</"
                                             "qTitle><detail>首次办理</detail><createDate></createDate>"
                                             "<updateDate></updateDate><type>02</type><qStatus></qStatus>");
        // Right after posting the status is always 1 with a waiting message, whatever the delay.
        EXPECT_EQ(Root(posted, QStringLiteral("x:qStatus")), QStringLiteral("1"));
        EXPECT_EQ(Root(posted, QStringLiteral("x:retMsg")), QStringLiteral("待审核"));
        const QString q = Root(posted, QStringLiteral("x:uuid"));

        const TXmlDocument mine = Call(QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.HFWTLSFW"),
                                       "<usercode>" + Yunfan + "</usercode><updateDate></updateDate>");
        // The predicate selects the new question's row; exactly one row must match.
        EXPECT_EQ(mine.SelectNodes("//x:Wytw_LS_Gridlb[x:uuid='" + q + "']/x:qStatus").Count(), 1);
        EXPECT_EQ(Column(mine, "//x:Wytw_LS_Gridlb[x:uuid='" + q + "']", QStringLiteral("x:qStatus")),
                  QStringList{QString::fromLatin1(c.status)});
        EXPECT_EQ(Column(Call(QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.CXTRFW"),
                              "<usercode>" + Qinghe + "</usercode><updateDate></updateDate>"),
                         QStringLiteral("//x:Wyhd_LS_Gridlb"), QStringLiteral("x:uuid"))
                      .contains(q),
                  c.othersSee);
    }
}

TEST_F(TaxSim, NoticePageShowsTheNoticesFullTextAsText) {
    QTemporaryDir dir;
    // QJsonObject and QJsonArray are values, so each changed level has to be written back into its
    // parent, down to world itself.
    const QString seed = WriteSeed(dir.path(), [](QJsonObject& world) {
        QJsonArray taxpayers = world.value(QStringLiteral("taxpayers")).toArray();
        QJsonObject t = taxpayers.at(0).toObject();
        QJsonArray notices = t.value(QStringLiteral("notices")).toArray();
        QJsonObject n = notices.at(0).toObject();
        n.insert(QStringLiteral("tznr"),
                 QStringLiteral("第一段<script>alert(1)</script>\n第二段 & <b>%1</b>"));
        notices[0] = n;
        t.insert(QStringLiteral("notices"), notices);
        taxpayers[0] = t;
        world.insert(QStringLiteral("taxpayers"), taxpayers);
    });
    TTaxSimProcess own;
    QString error;
    ASSERT_TRUE(own.Start(error, seed)) << error.toStdString();
    // The notice page is served as HTML by the simulator itself.
    auto web = Web(own.Url());
    auto page = web.Get("/tzgg/detail?id=TZ2026120001");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    const QString html = QString::fromStdString(page->body);
    EXPECT_TRUE(html.contains(QStringLiteral("<h1>关于2026年12月纳税申报期限的通知</h1>"))) << page->body;
    // Markup in the text is escaped, not run, and each line of the text becomes its own paragraph.
    EXPECT_TRUE(html.contains(QStringLiteral("<p>第一段&lt;script&gt;alert(1)&lt;/script&gt;</p>")))
        << page->body;
    // "%1" stays literal, so the text is not treated as a format template.
    EXPECT_TRUE(html.contains(QStringLiteral("<p>第二段 &amp; &lt;b&gt;%1&lt;/b&gt;</p>"))) << page->body;
    EXPECT_FALSE(html.contains(QStringLiteral("<script>")));

    // An unknown id and a missing id both give 404 with a message.
    for (const char* path : {"/tzgg/detail?id=NOPE", "/tzgg/detail"}) {
        auto missing = web.Get(path);
        ASSERT_TRUE(missing) << path;
        EXPECT_EQ(missing->status, 404) << path;
        EXPECT_TRUE(QString::fromStdString(missing->body).contains(QStringLiteral("通知公告不存在"))) << path;
    }
}

// A fault that would go out as a broken reply is refused when it is set.
TEST_F(TaxSim, FaultsThatCannotBeServedAreRefused) {
    const QJsonObject http{{"serviceId", "PING"}, {"kind", "http"}};
    // o is taken by value, so http itself stays unchanged and each case gets its own copy.
    auto with = [](QJsonObject o, const char* key, const QJsonValue& v) {
        o.insert(QLatin1String(key), v);
        return o;
    };
    const struct {
        const char* what;
        QJsonObject fault;
    } bad[] = {
        {"status below 100", with(http, "status", 99)},
        {"informational status", with(http, "status", 101)},
        {"status above 599", with(http, "status", 600)},
        {"status far out", with(http, "status", 70000)},
        {"negative status", with(http, "status", -500)},
        {"status as text", with(http, "status", "503")},
        {"fractional status", with(http, "status", 503.5)},
        {"negative delay", QJsonObject{{"serviceId", "PING"}, {"kind", "delay"}, {"ms", -1}}},
        {"delay as text", QJsonObject{{"serviceId", "PING"}, {"kind", "delay"}, {"ms", "long"}}},
        {"negative times", with(http, "times", -1)},
        {"fractional times", with(http, "times", 1.5)},
        {"message not text", with(http, "message", 5)},
        {"unknown kind", QJsonObject{{"serviceId", "PING"}, {"kind", "explode"}}},
        {"no service", QJsonObject{{"kind", "http"}}},
    };
    auto web = Web(gSim->Url());
    for (const auto& b : bad) {
        auto res =
            web.Post("/_admin/fault", QJsonDocument(b.fault).toJson(QJsonDocument::Compact).toStdString(),
                     "application/json");
        ASSERT_TRUE(res) << b.what;
        EXPECT_EQ(res->status, 400) << b.what;
        EXPECT_FALSE(
            Json(QString::fromStdString(res->body)).value(QStringLiteral("error")).toString().isEmpty())
            << b.what << ": " << res->body;
    }
    // A body that is not JSON is refused as well.
    auto notJson = web.Post("/_admin/fault", "status=600", "application/x-www-form-urlencoded");
    ASSERT_TRUE(notJson);
    EXPECT_EQ(notJson->status, 400);
    // None of them was set.
    auto ping = web.Get("/ping");
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->status, 200);
    EXPECT_EQ(ping->body, "pong");

    // The valid range is served as asked; no status means 500.
    for (const auto& [status, served] : {std::pair{200, 200}, {404, 404}, {599, 599}, {0, 500}}) {
        // times 1 makes each fault serve exactly the next /ping; status 0 is served as 500.
        ASSERT_TRUE(gSim->Fault(with(with(http, "status", status), "times", 1))) << status;
        auto res = web.Get("/ping");
        ASSERT_TRUE(res) << status;
        EXPECT_EQ(res->status, served);
    }
}

// Clients that send a request a byte at a time hold a connection each; the
// others are still served, and stopping does not wait for them.
TEST_F(TaxSim, SlowClientsNeitherStarveOthersNorHoldUpTheStop) {
    TTaxSimProcess own;
    QString error;
    ASSERT_TRUE(own.Start(error)) << error.toStdString();
    std::vector<int> slow;
    // Each of the 40 connections sends only the start of a header and then stays open.
    for (int i = 0; i < 40; ++i) {
        const int fd = Connect(own.Url());
        ASSERT_GE(fd, 0);
        slow.push_back(fd);
        const char head[] = "POST /service HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        // MSG_NOSIGNAL keeps a connection closed by taxsim from killing the test with SIGPIPE.
        ASSERT_GT(::send(fd, head, sizeof head - 1, MSG_NOSIGNAL), 0);
    }
    // A byte a second each, well inside any time-out between two reads,
    // until the test is over.
    std::atomic<bool> over{false};
    // One byte per connection each round for up to 120 rounds; the wait is cut into 100 ms steps
    // so setting over ends the thread quickly.
    std::thread trickle([&] {
        for (int round = 0; round < 120 && !over; ++round) {
            for (int fd : slow)
                ::send(fd, "x", 1, MSG_NOSIGNAL);
            for (int i = 0; i < 10 && !over; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    auto web = Web(own.Url());
    web.set_read_timeout(20, 0);
    // A normal request has to be answered within 20 s while all 40 slow connections are held.
    auto ping = web.Get("/ping");
    EXPECT_TRUE(ping && ping->status == 200 && ping->body == "pong") << "a normal request is not answered";

    // Stop must return 0 while the slow clients are still sending; over is set only afterwards.
    EXPECT_EQ(own.Stop(), 0) << "taxsim did not stop while slow clients were connected";
    over = true;
    trickle.join();
    for (int fd : slow)
        ::close(fd);
}

TEST_F(TaxSim, StopsAtOnceWhileAnInjectedDelayRuns) {
    TTaxSimProcess own;
    QString error;
    ASSERT_TRUE(own.Start(error)) << error.toStdString();
    ASSERT_TRUE(
        own.Fault(QJsonObject{{"serviceId", "PING"}, {"kind", "delay"}, {"ms", 600000}, {"times", 0}}));
    std::atomic<int> status{-1};
    // The delayed request runs on its own thread so the test can stop taxsim while it waits; 0
    // means no response at all.
    std::thread caller([&] {
        auto web = Web(own.Url());
        web.set_read_timeout(120, 0);
        auto res = web.Get("/ping");
        status = res ? res->status : 0;
    });
    // Polls the admin status for up to 30 s until exactly one request is inside the delay.
    const bool held = TestSupport::WaitUntil(
        [&] {
            auto res = Web(own.Url()).Get("/_admin/status");
            return res &&
                   Json(QString::fromStdString(res->body)).value(QStringLiteral("delaying")).toInt() == 1;
        },
        30000);
    EXPECT_TRUE(held) << "the request never reached the delay";
    // Stopping must not wait out the delay; the caller is joined only after the stop.
    EXPECT_EQ(own.Stop(), 0) << "taxsim did not stop while a delay ran";
    EXPECT_TRUE(own.Output().contains(QStringLiteral("taxsim stopped")));
    caller.join();
    // The delayed request ends with 503 rather than pong.
    EXPECT_EQ(status, 503) << "the delayed request is given up, not answered as usual";
}
