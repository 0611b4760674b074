// The remote transport against a loopback server of the test's own: what
// goes on the wire, the proxy settings, the registration and the trace log.
#include "Tamb.App.h"
#include "Tamb.Log.h"
#include "Tamb.Remote.h"
#include "Tamb.Xml.h"

#include <QMutex>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Writes one setting by its Latin-1 key. SetUp passes an empty QString to clear a setting.
void Set(const char* key, const QString& value) {
    TApp::GetContext().GetSettings().SetValue(QString::fromLatin1(key), value);
}

// Records every request it gets and answers with a fixed reply.
class TCaptureServer {
public:
    // Target holds the request target as sent. When the request comes through a proxy, that is the
    // absolute gateway URL, which is how the proxy test sees where the call was meant to go.
    struct TSeen {
        std::string Target, Body, ProxyAuth, Method;
    };
    // Binds a free loopback port, then listens on its own thread. The constructor waits until the
    // server runs, so a request sent right after construction finds it listening.
    TCaptureServer() {
        // httplib calls this on its worker threads while the test may be calling Seen or Reply, so
        // the record and the reply settings are read under FLock.
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> l(FLock);
            FSeen.push_back({req.target.empty() ? req.path : req.target, req.body,
                             req.get_header_value("Proxy-Authorization"), req.method});
            if (!FChunked) {
                res.set_content(FReply, FContentType);
                return;
            }
            // No length announced: the size shows only while receiving.
            res.set_chunked_content_provider(
                FContentType, [body = FReply](size_t offset, httplib::DataSink& sink) {
                    if (offset < body.size())
                        sink.write(body.data() + offset, std::min<size_t>(65536, body.size() - offset));
                    else
                        sink.done();
                    return true;
                });
        };
        // Any path, for both POST and GET, gets the same recording handler.
        FServer.Post(".*", handler);
        FServer.Get(".*", handler);
        FPort = FServer.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks, so it runs on the thread that the destructor joins.
        FThread = std::thread([this] { FServer.listen_after_bind(); });
        while (!FServer.is_running())
            std::this_thread::yield();
    }
    ~TCaptureServer() {
        // stop() makes listen_after_bind return; without it join() would wait forever.
        FServer.stop();
        FThread.join();
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1").arg(FPort); }
    int Port() const { return FPort; }
    // Takes effect only for requests that arrive after the call.
    void Reply(std::string body, std::string type, bool chunked = false) {
        std::lock_guard<std::mutex> l(FLock);
        FReply = std::move(body);
        FContentType = std::move(type);
        FChunked = chunked;
    }
    // Returns a copy, so the caller can read it without holding the lock.
    std::vector<TSeen> Seen() {
        std::lock_guard<std::mutex> l(FLock);
        return FSeen;
    }

private:
    httplib::Server FServer;
    int FPort = 0;
    std::thread FThread;
    std::mutex FLock;
    std::vector<TSeen> FSeen;
    // The default reply is a taxML with ret_code 0, which the envelope test expects to count as
    // success.
    std::string FReply = "<taxML xmlns=\"urn:ovra:taxml\"><ret_code>0</ret_code></taxML>";
    std::string FContentType = "application/xml";
    bool FChunked = false;
};

// A loopback listener that never accepts. A connection to it is made by the
// system and then never answered; with AFull its queue is filled first, so
// a further connection attempt is never answered either.
class TSilentListener {
public:
    // Binds port 0 on loopback and reads back the port the system chose. If bind, listen or
    // getsockname fails, FPort stays 0 and Ready reports false. With AFull the backlog is 0, so
    // only a few pending connections fit.
    explicit TSilentListener(bool AFull) {
        FFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(FFd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(FFd, AFull ? 0 : 16) != 0 ||
            ::getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        FPort = ntohs(a.sin_port);
        // Fill the queue until a connection attempt stays unanswered.
        for (int i = 0; AFull && i < 16; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            // The filler sockets stay open until the destructor, because closing one would free a
            // slot in the queue.
            FFillers.push_back(c);
            ::connect(c, reinterpret_cast<sockaddr*>(&a), len);
            pollfd p{c, POLLOUT, 0};
            if (::poll(&p, 1, 500) == 0) {
                FFull = true;
                break;
            }
        }
    }
    ~TSilentListener() {
        for (int c : FFillers)
            ::close(c);
        ::close(FFd);
    }
    // True only when the listener is bound and reached the state the test asked for.
    bool Ready(bool AFull) const { return FPort > 0 && FFull == AFull; }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1").arg(FPort); }

private:
    int FFd = -1;
    int FPort = 0;
    bool FFull = false;
    std::vector<int> FFillers;
};

class RemoteTransport : public ::testing::Test {
protected:
    // Clears every remote and trace setting that the tests change and sets a 10-second reply
    // timeout. It also makes the current taxpayer one whose values the envelope test later looks
    // for in the request.
    void SetUp() override {
        for (const char* k :
             {TRemoteSettings::GatewayUrl, TRemoteSettings::UseProxy, TRemoteSettings::ProxyAddr,
              TRemoteSettings::ProxyPort, TRemoteSettings::ProxyUser, TRemoteSettings::ProxyPassword,
              TRemoteSettings::ConnectTimeout, TRemoteSettings::MaxReplyMb, TDebugUtils::EnabledSetting})
            Set(k, QString());
        Set(TRemoteSettings::Timeout, QStringLiteral("10"));
        TApp::GetContext().GetSession().SetCurrentTaxpayer({QStringLiteral("D1"), QStringLiteral("D1"),
                                                            QStringLiteral("NSRSBH1"),
                                                            QStringLiteral("测试企业")});
    }
};

// The smallest JSON-style service. Invoke("D0013") goes to /remote/00000/D0013 under the gateway,
// as the proxy test sees it.
class TProbe final : public TRemoteService {
    RemoteServiceIdAttribute("00000")
};

} // namespace

// The container builds a new object on each lookup, because each object keeps the results of one
// call. The three interfaces must all resolve.
TEST_F(RemoteTransport, ServicesAreRegisteredWithTheContainerOnePerLookup) {
    auto a = ServiceLocator::GetService<ITaxRemoteService>();
    auto b = ServiceLocator::GetService<ITaxRemoteService>();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get()) << "a remote-service object keeps the state of one call";
    EXPECT_TRUE(ServiceLocator::GetService<ITaxpayerRemoteService>());
    EXPECT_TRUE(ServiceLocator::GetService<IGeneralRemoteService>());
}

// With no gateway configured, the taxML call throws with a message naming the missing address and
// leaves the service flagged as a runtime error. Invoke does not throw: it returns an empty string
// and sets the same flags. TestConnection just returns false.
TEST_F(RemoteTransport, WithoutAGatewayCallsFailClearly) {
    auto tax = ServiceLocator::GetService<ITaxRemoteService>();
    try {
        tax->CallServiceNoBody(QStringLiteral("SWZJ.HXZG.RD.CXSFZRDXX"), false);
        FAIL() << "no exception";
    } catch (const ETambException& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("未配置税务服务地址")));
    }
    EXPECT_FALSE(tax->IsSuccess());
    EXPECT_TRUE(tax->IsRuntimeError());

    TProbe probe;
    EXPECT_EQ(probe.Invoke(QStringLiteral("D0013")), QString());
    EXPECT_FALSE(probe.IsSuccess());
    EXPECT_TRUE(probe.IsRuntimeError());
    EXPECT_FALSE(ServiceLocator::GetService<IGeneralRemoteService>()->TestConnection());
}

TEST_F(RemoteTransport, EnvelopeCarriesServiceIdTaxpayerAndTheEscapedBody) {
    TCaptureServer server;
    // The gateway is given with a trailing slash, yet the target must be exactly "/service", so no
    // double slash is produced.
    Set(TRemoteSettings::GatewayUrl, server.Url() + QStringLiteral("/"));
    auto tax = ServiceLocator::GetService<ITaxRemoteService>();
    const QString reply = tax->CallService(QStringLiteral("SWZJ.DZSWJ.TZGG.QUERYTZGGXX"),
                                           QStringLiteral("<djxh>D1</djxh><fbrqq>a&b</fbrqq>"), false);
    EXPECT_TRUE(reply.contains(QStringLiteral("<ret_code>0</ret_code>")));
    EXPECT_TRUE(tax->IsSuccess());
    const auto seen = server.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Target, "/service");
    const QString body = QString::fromStdString(seen[0].Body);
    EXPECT_TRUE(body.contains(QStringLiteral("<sid>SWZJ.DZSWJ.TZGG.QUERYTZGGXX</sid>")));
    EXPECT_TRUE(body.contains(QStringLiteral("<djxh>D1</djxh><nsrsbh>NSRSBH1</nsrsbh>")));
    // The body travels as escaped text inside the envelope: "<" becomes &lt; and "&" becomes
    // &amp;.
    EXPECT_TRUE(body.contains(
        QStringLiteral("<body>&lt;djxh&gt;D1&lt;/djxh&gt;&lt;fbrqq&gt;a&amp;b&lt;/fbrqq&gt;</body>")));
}

// With the proxy switched on, the call reaches a gateway only through it and carries Basic
// credentials. With it switched off, neither the settings' proxy nor an http_proxy variable is
// used, and a refused connection is reported in Chinese words.
TEST_F(RemoteTransport, ProxyOfTheSettingsIsUsedOnlyWhenSwitchedOn) {
    TCaptureServer proxy;
    proxy.Reply("{\"success\":true,\"data\":\"Y\"}", "application/json");
    // A gateway that only the proxy can reach.
    Set(TRemoteSettings::GatewayUrl, QStringLiteral("http://gateway.invalid:8600"));
    Set(TRemoteSettings::UseProxy, QStringLiteral("1"));
    Set(TRemoteSettings::ProxyAddr, QStringLiteral("127.0.0.1"));
    Set(TRemoteSettings::ProxyPort, QString::number(proxy.Port()));
    Set(TRemoteSettings::ProxyUser, QStringLiteral("puser"));
    Set(TRemoteSettings::ProxyPassword, QStringLiteral("ppass"));

    TProbe probe;
    probe.Invoke(QStringLiteral("D0013"));
    EXPECT_TRUE(probe.IsSuccess()) << probe.GetErrorMessage().toStdString();
    EXPECT_EQ(probe.GetDataAsString(), QStringLiteral("Y"));
    auto seen = proxy.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Target, "http://gateway.invalid:8600/remote/00000/D0013");
    // Basic credentials are the base64 of "user:password" taken from the settings.
    EXPECT_EQ(seen[0].ProxyAuth, "Basic " + QByteArray("puser:ppass").toBase64().toStdString());

    // Switched off: no proxy, not even one from the environment.
    Set(TRemoteSettings::UseProxy, QStringLiteral("0"));
    // The environment now points at the capture server. If it were used, the proxy's record count
    // would rise above 1 and the call would succeed.
    qputenv("http_proxy", proxy.Url().toUtf8());
    // Takes a free port and closes the listener again, so connecting to that port is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    Set(TRemoteSettings::GatewayUrl, QStringLiteral("http://127.0.0.1:%1").arg(port));
    probe.Invoke(QStringLiteral("D0013"));
    // Removed straight after the call so it does not reach other tests.
    qunsetenv("http_proxy");
    EXPECT_FALSE(probe.IsSuccess());
    EXPECT_TRUE(probe.IsRuntimeError());
    EXPECT_EQ(proxy.Seen().size(), 1u);
    // The user reads the cause in words, not the transport library's English.
    EXPECT_TRUE(probe.GetErrorMessage().contains(QStringLiteral("服务器拒绝连接或无法到达")))
        << probe.GetErrorMessage().toStdString();
    EXPECT_FALSE(probe.GetErrorMessage().contains(QStringLiteral("port"))) << probe.GetErrorMessage().toStdString();
}

// Tracing stays off while the debug setting is empty. With it on, the password change, the login
// to the tax bureau's online service and the taxpayer login are all traced, but none of the secret
// values may appear in either requests or replies.
TEST_F(RemoteTransport, TraceLogIsOffUnlessSwitchedOnAndNeverShowsSecrets) {
    TCaptureServer server;
    Set(TRemoteSettings::GatewayUrl, server.Url());
    QMutex lock;
    QStringList traced;
    // Keeps only TRACE lines, appended under a mutex.
    TLoggerUtils::SetObserver([&](const QString& level, const QString& text) {
        QMutexLocker l(&lock);
        if (level == QLatin1String("TRACE"))
            traced << text;
    });
    // Each round sends the same three calls. The first two get a taxML reply holding a sign and a
    // timestamp; the login gets a JSON reply holding a token with escaped quotes.
    auto exchange = [&] {
        auto tax = ServiceLocator::GetService<ITaxRemoteService>();
        server.Reply(
            "<taxML xmlns=\"urn:ovra:taxml\"><operateFlag>0</operateFlag><nsrsbh>91440300MA5F8Q1K2X"
            "</nsrsbh><sign type=\"hmac\">SignSecret6</sign><timestamp>1700000000777</timestamp></taxML>",
            "application/xml");
        tax->CallService(QStringLiteral("SWZJ.DZSWJ.JSPT.XTKJ.CLIENTUPDATEPASSWORD"),
                         QStringLiteral("<djxh>D1</djxh><oldpassword>Old&amp;Secret1</"
                                        "oldpassword><newpassword>NewSecret2</newpassword>"),
                         false);
        tax->CallService(QStringLiteral("SWZJ.DZSWJ.JSPT.YHGL.CONNECTGSBYNAMEANDPWD.KHD"),
                         QStringLiteral("<loginAccount>N1</loginAccount><userPwd>StbSecret3</userPwd><bz/>"),
                         false);
        server.Reply(R"({"success":true,"data":{"token":"TOKEN\"XYZ\"Secret7","nsrmc":"测试企业"}})",
                     "application/json");
        auto tp = ServiceLocator::GetService<ITaxpayerRemoteService>();
        tp->Login(QStringLiteral("admin"), QStringLiteral("N1"), QStringLiteral("L1"),
                  QStringLiteral("EncPass4"), QStringLiteral("EncKey5"));
    };

    exchange();
    // With the debug setting empty, nothing at all is traced.
    EXPECT_TRUE(traced.isEmpty()) << traced.join(QLatin1Char('\n')).toStdString();

    Set(TDebugUtils::EnabledSetting, QStringLiteral("1"));
    exchange();
    // The observer is removed before `traced` is read, while the locals it refers to are still
    // alive.
    TLoggerUtils::SetObserver(nullptr);

    const QString all = traced.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("CLIENTUPDATEPASSWORD")));
    EXPECT_TRUE(all.contains(QStringLiteral("<djxh>D1</djxh>")));
    EXPECT_TRUE(all.contains(QStringLiteral("91440300MA5F8Q1K2X")));
    EXPECT_TRUE(all.contains(QStringLiteral("测试企业")));
    // Covers secrets sent in requests and returned in replies, including the purely numeric
    // timestamp.
    for (const char* secret : {"Secret1", "NewSecret2", "StbSecret3", "EncPass4", "EncKey5", "SignSecret6",
                               "1700000000777", "Secret7"})
        EXPECT_FALSE(all.contains(QString::fromLatin1(secret))) << secret;
}

// A connection that cannot be made and a server that accepts and never
// answers are told apart: they need different advice. A taxML service can
// have its own time-out.
TEST_F(RemoteTransport, ConnectAndReplyTimeOutsAreToldApart) {
    const QString sid = QStringLiteral("SWZJ.HXZG.SB.CXNSRYSB");
    // The general reply timeout is 30 s, but the per-service key sets 1 s for this sid. The 1
    // second in the expected reply-timeout message therefore comes from the override.
    Set(TRemoteSettings::Timeout, QStringLiteral("30"));
    Set(TRemoteSettings::ConnectTimeout, QStringLiteral("1"));
    TApp::GetContext().GetSettings().SetValue(QStringLiteral("TAX_GATEWAY_TIMEOUT/") + sid,
                                              QStringLiteral("1"));
    // Returns the exception message, or an empty string if the call does not throw.
    auto failure = [&] {
        try {
            ServiceLocator::GetService<ITaxRemoteService>()->CallServiceBytes(sid, QString(), false);
        } catch (const ETambException& e) {
            return e.Message();
        }
        return QString();
    };

    // The queue is full, so the connection is never set up and the 1-second connect timeout
    // applies. The message must also name the service.
    TSilentListener full(true);
    ASSERT_TRUE(full.Ready(true));
    Set(TRemoteSettings::GatewayUrl, full.Url());
    QString error = failure();
    EXPECT_TRUE(error.contains(QStringLiteral("连接服务器超时（1秒内未能建立连接）"))) << error.toStdString();
    EXPECT_TRUE(error.contains(sid));

    // The system completes the connection but nobody reads, so the reply timeout applies. The
    // message must not be the connect one.
    TSilentListener mute(false);
    ASSERT_TRUE(mute.Ready(false));
    Set(TRemoteSettings::GatewayUrl, mute.Url());
    error = failure();
    EXPECT_TRUE(error.contains(QStringLiteral("服务器应答超时（已连接，1秒内未收到完整应答）")))
        << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("连接服务器超时")));

    // The JSON operations say the same.
    Set(TRemoteSettings::Timeout, QStringLiteral("1"));
    TProbe probe;
    probe.Invoke(QStringLiteral("D0013"));
    EXPECT_TRUE(probe.GetErrorMessage().contains(QStringLiteral("服务器应答超时")))
        << probe.GetErrorMessage().toStdString();
}

// The bytes of a reply reach the reader as they came, whatever the HTTP
// status says about them; their size has a limit per service.
TEST_F(RemoteTransport, RepliesAreHandedOverAsReceivedUpToTheirLimit) {
    TCaptureServer server;
    Set(TRemoteSettings::GatewayUrl, server.Url());
    auto tax = ServiceLocator::GetService<ITaxRemoteService>();
    const QString sid = QStringLiteral("SWZJ.DZSWJ.TZGG.QUERYTZGGXX");

    // The byte 0xE9 is valid Latin-1 but not valid UTF-8. The bytes must come back unchanged, and
    // parsing them by their declared encoding must yield "café".
    const std::string latin1 =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><taxML xmlns=\"urn:ovra:taxml\">"
        "<err_msg>caf\xE9</err_msg></taxML>";
    server.Reply(latin1, "application/xml");
    const QByteArray bytes = tax->CallServiceBytes(sid, QString(), false);
    EXPECT_EQ(bytes, QByteArray::fromStdString(latin1));
    EXPECT_EQ(TXmlUtils::CNT(TXmlUtils::TaxMlFromBytes(bytes).DocumentElement(), QStringLiteral("x:err_msg")),
              QStringLiteral("café"));

    // An HTML page, such as a network login page, is refused when parsed as taxML, and the message
    // says a web page came back.
    server.Reply("<!DOCTYPE html><html><body>请登录上网认证</body></html>", "text/html");
    try {
        TXmlUtils::TaxMlFromBytes(tax->CallServiceBytes(sid, QString(), false));
        ADD_FAILURE() << "a web page was read as a reply";
    } catch (const ETambException& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("网页"))) << e.Message().toStdString();
    }

    // 1.5 MB against a limit of 1 MB for this service, with and without a
    // length announced; other services keep the general limit.
    TApp::GetContext().GetSettings().SetValue(QStringLiteral("TAX_REPLY_MAX_MB/") + sid, QStringLiteral("1"));
    // 1536 KiB of filler, half again the 1 MB limit set for this sid.
    const std::string big =
        "<taxML xmlns=\"urn:ovra:taxml\"><err_msg>" + std::string(1536 * 1024, 'x') + "</err_msg></taxML>";
    // In the chunked case there is no length up front, so the limit can only be enforced while the
    // body is being read.
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with length");
        server.Reply(big, "application/xml", chunked);
        try {
            tax->CallServiceBytes(sid, QString(), false);
            ADD_FAILURE() << "no limit";
        } catch (const ETambException& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("超过1MB的上限"))) << e.Message().toStdString();
        }
        // Another service keeps the general limit, which SetUp leaves unset, and must receive the
        // whole 1.5 MB body.
        EXPECT_EQ(tax->CallServiceBytes(QStringLiteral("SWZJ.HXZG.SB.CXNSRYSB"), QString(), false).size(),
                  qsizetype(big.size()));
    }
}
