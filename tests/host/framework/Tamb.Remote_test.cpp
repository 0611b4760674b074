// The remote transport against a loopback server of the test's own: what
// goes on the wire, the proxy settings, the registration and the trace log.
#include "Tamb.App.h"
#include "Tamb.Log.h"
#include "Tamb.Remote.h"

#include <QMutex>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

namespace {

void Set(const char* key, const QString& value) {
    TApp::GetContext().GetSettings().SetValue(QString::fromLatin1(key), value);
}

// Records every request it gets and answers with a fixed reply.
class TCaptureServer {
public:
    struct TSeen {
        std::string Target, Body, ProxyAuth, Method;
    };
    TCaptureServer() {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> l(FLock);
            FSeen.push_back({req.target.empty() ? req.path : req.target, req.body,
                             req.get_header_value("Proxy-Authorization"), req.method});
            res.set_content(FReply, FContentType);
        };
        FServer.Post(".*", handler);
        FServer.Get(".*", handler);
        FPort = FServer.bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
        while (!FServer.is_running())
            std::this_thread::yield();
    }
    ~TCaptureServer() {
        FServer.stop();
        FThread.join();
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1").arg(FPort); }
    int Port() const { return FPort; }
    void Reply(std::string body, std::string type) {
        std::lock_guard<std::mutex> l(FLock);
        FReply = std::move(body);
        FContentType = std::move(type);
    }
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
    std::string FReply = "<taxML xmlns=\"urn:ovra:taxml\"><ret_code>0</ret_code></taxML>";
    std::string FContentType = "application/xml";
};

class RemoteTransport : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* k :
             {TRemoteSettings::GatewayUrl, TRemoteSettings::UseProxy, TRemoteSettings::ProxyAddr,
              TRemoteSettings::ProxyPort, TRemoteSettings::ProxyUser, TRemoteSettings::ProxyPassword})
            Set(k, QString());
        Set(TRemoteSettings::Timeout, QStringLiteral("10"));
        TApp::GetContext().GetSession().SetCurrentTaxpayer({QStringLiteral("D1"), QStringLiteral("D1"),
                                                            QStringLiteral("NSRSBH1"),
                                                            QStringLiteral("测试企业")});
    }
};

class TProbe final : public TRemoteService {
    RemoteServiceIdAttribute("00000")
};

} // namespace

TEST_F(RemoteTransport, ServicesAreRegisteredWithTheContainerOnePerLookup) {
    auto a = ServiceLocator::GetService<ITaxRemoteService>();
    auto b = ServiceLocator::GetService<ITaxRemoteService>();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get()) << "a remote-service object keeps the state of one call";
    EXPECT_TRUE(ServiceLocator::GetService<ITaxpayerRemoteService>());
    EXPECT_TRUE(ServiceLocator::GetService<IGeneralRemoteService>());
}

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
    EXPECT_TRUE(body.contains(
        QStringLiteral("<body>&lt;djxh&gt;D1&lt;/djxh&gt;&lt;fbrqq&gt;a&amp;b&lt;/fbrqq&gt;</body>")));
}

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
    EXPECT_EQ(seen[0].ProxyAuth, "Basic " + QByteArray("puser:ppass").toBase64().toStdString());

    // Switched off: no proxy, not even one from the environment.
    Set(TRemoteSettings::UseProxy, QStringLiteral("0"));
    qputenv("http_proxy", proxy.Url().toUtf8());
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    Set(TRemoteSettings::GatewayUrl, QStringLiteral("http://127.0.0.1:%1").arg(port));
    probe.Invoke(QStringLiteral("D0013"));
    qunsetenv("http_proxy");
    EXPECT_FALSE(probe.IsSuccess());
    EXPECT_TRUE(probe.IsRuntimeError());
    EXPECT_EQ(proxy.Seen().size(), 1u);
}

TEST_F(RemoteTransport, TraceLogShowsExchangesWithoutSecrets) {
    TCaptureServer server;
    server.Reply("{\"success\":true,\"data\":{\"token\":\"TOKEN-XYZ\",\"nsrmc\":\"测试企业\"}}",
                 "application/json");
    Set(TRemoteSettings::GatewayUrl, server.Url());
    QMutex lock;
    QStringList traced;
    TLoggerUtils::SetObserver([&](const QString&, const QString& text) {
        QMutexLocker l(&lock);
        traced << text;
    });
    auto tax = ServiceLocator::GetService<ITaxRemoteService>();
    tax->CallService(
        QStringLiteral("SWZJ.DZSWJ.JSPT.XTKJ.CLIENTUPDATEPASSWORD"),
        QStringLiteral(
            "<djxh>D1</djxh><oldpassword>Old&amp;Secret1</oldpassword><newpassword>NewSecret2</newpassword>"),
        false);
    tax->CallService(QStringLiteral("SWZJ.DZSWJ.JSPT.YHGL.CONNECTGSBYNAMEANDPWD.KHD"),
                     QStringLiteral("<loginAccount>N1</loginAccount><userPwd>StbSecret3</userPwd><bz/>"),
                     false);
    auto tp = ServiceLocator::GetService<ITaxpayerRemoteService>();
    tp->Login(QStringLiteral("admin"), QStringLiteral("N1"), QStringLiteral("L1"), QStringLiteral("EncPass4"),
              QStringLiteral("EncKey5"));
    TLoggerUtils::SetObserver(nullptr);

    const QString all = traced.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("CLIENTUPDATEPASSWORD")));
    EXPECT_TRUE(all.contains(QStringLiteral("<djxh>D1</djxh>")));
    EXPECT_TRUE(all.contains(QStringLiteral("测试企业")));
    for (const char* secret : {"Secret1", "NewSecret2", "StbSecret3", "EncPass4", "EncKey5", "TOKEN-XYZ"})
        EXPECT_FALSE(all.contains(QString::fromLatin1(secret))) << secret;
}
