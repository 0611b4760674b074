// The settings form: what it refuses, what it stores, that a failed save
// leaves nothing of itself, and that a saved proxy carries the next call.
#include "ServiceTestSupport.h"
#include "TestSupport.h"

#include "Tamb.Container.h"
#include "Tamb.Remote.h"
#include "Tamb.Settings.h"
#include "Tamb.UI.CommonDialog.h"
#include "TambApp.UI.SystemSettings.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QThread>
#include <QTcpServer>
#include <QTcpSocket>

class SystemSettingsForm : public ServiceTest {
protected:
    // Settings are read from a fresh config folder under the test directory, and Reset makes the
    // app use it; TearDown restores the previous folder and resets again.
    void SetUp() override {
        ServiceTest::SetUp();
        FConfigBefore = TApp::GetConfigDir();
        TApp::Configure(QString(), QString(), FDir->path() + "/config");
        TApp::Reset();
        TestSupport::InstallScriptedDialogs();
        TestSupport::TakeDialogs();
    }
    void TearDown() override {
        TApp::Configure(QString(), QString(), FConfigBefore);
        TApp::Reset();
        ServiceTest::TearDown();
    }
    QString FConfigBefore;
    // An EAbort from btnSaveClick is swallowed so the test goes on, and the dialog it left is
    // checked instead.
    void Save(TSystemSettingsForm& f) {
        try {
            f.btnSaveClick();
        } catch (const EAbort&) {
        }
    }
    ISettings& S() { return TApp::GetContext().GetSettings(); }
};

TEST_F(SystemSettingsForm, ProxyChecksAndWhatIsStored) {
    struct {
        bool use;
        const char* addr;
        const char* port;
        const char* dialog;
        const char* storedPort;
    } cases[] = {
        {true, "", "8080", "error:请输入代理服务器地址", "0"},
        {true, "127.0.0.1", " ", "error:请输入代理服务器端口", "0"},
        {true, " 127.0.0.1 ", "abc", "message:系统设置保存成功", "0"},
        {false, "", "", "message:系统设置保存成功", "0"},
        {true, "127.0.0.1", "3128", "message:系统设置保存成功", "3128"},
    };
    for (const auto& c : cases) {
        // The port is reset to "0" in each case, so storedPort reflects only that case's save.
        S().SetValue(TRemoteSettings::ProxyPort, "0");
        TSystemSettingsForm f;
        f.RunInitialize();
        f.chkUseProxy->setChecked(c.use);
        f.txtProxyServerAddr->setText(c.addr);
        f.txtProxyServerPort->setText(c.port);
        Save(f);
        const QStringList d = TestSupport::TakeDialogs();
        ASSERT_EQ(d.size(), 1) << c.addr;
        // The expected dialog is split at its first ':' into the kind, checked as a prefix, and
        // the text, checked as a suffix.
        EXPECT_TRUE(d.first().startsWith(QString::fromUtf8(c.dialog).section(':', 0, 0)));
        EXPECT_TRUE(d.first().endsWith(QString::fromUtf8(c.dialog).section(':', 1)))
            << d.first().toStdString();
        EXPECT_EQ(S().GetValue(TRemoteSettings::ProxyPort), c.storedPort) << c.addr << c.port;
    }
    EXPECT_EQ(S().GetValue(TRemoteSettings::ProxyAddr), "127.0.0.1");
}

TEST_F(SystemSettingsForm, AnUnknownCloseOptionIsKeptUntilOneIsPicked) {
    // An unknown stored value checks neither radio button, and saving without a pick keeps it.
    S().SetValue(TClientSettings::CloseOptionKey, "MINIMIZE");
    TSystemSettingsForm f;
    f.RunInitialize();
    EXPECT_FALSE(f.rdCloseOptionExit->isChecked());
    EXPECT_FALSE(f.rdCloseOptionHide->isChecked());
    Save(f);
    EXPECT_EQ(S().GetValue(TClientSettings::CloseOptionKey), "MINIMIZE");
    f.rdCloseOptionHide->setChecked(true);
    Save(f);
    EXPECT_EQ(S().GetValue(TClientSettings::CloseOptionKey), "HIDE");
}

TEST_F(SystemSettingsForm, ASaveThatCannotBeWrittenLeavesTheOldValues) {
    S().SetValue(TRemoteSettings::ProxyAddr, "old.example");
    S().Save();
    // The settings file cannot be replaced: its folder is read-only.
    const QString dir = TApp::GetConfigDir();
    // With the folder read-only the settings file cannot be replaced; if a probe file can still be
    // created, permissions are not enforced and the test is skipped.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (QFile(dir + "/probe").open(QIODevice::WriteOnly))
        GTEST_SKIP() << "the folder stays writable (running as root)";
    TSystemSettingsForm f;
    f.RunInitialize();
    f.txtProxyServerAddr->setText("new.example");
    Save(f);
    // Permissions are restored before the checks, so the temporary folder can still be removed.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(TestSupport::TakeDialogs().value(0).contains("保存失败,"));
    // The failed save leaves the old value in the settings as well as on disk.
    EXPECT_EQ(S().GetValue(TRemoteSettings::ProxyAddr), "old.example");
}

TEST_F(SystemSettingsForm, ASavedProxyCarriesTheNextCallAndTheTestSaysHowItWent) {
    // A loopback proxy that answers every request itself and keeps its first line.
    QTcpServer proxy;
    ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost));
    QStringList seen;
    QObject::connect(&proxy, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = proxy.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, [s, &seen] {
            const QByteArray head = s->readAll();
            seen << QString::fromLatin1(head.left(head.indexOf('\r')));
            s->write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\npong");
            s->disconnectFromHost();
        });
    });
    // The gateway points at a loopback port where nothing listens.
    S().SetValue(TRemoteSettings::GatewayUrl, "http://127.0.0.1:9/gw");
    auto general = ServiceLocator::GetService<IGeneralRemoteService>();

    TSystemSettingsForm f;
    f.RunInitialize();
    f.btnTestServerUrlClick(); // no proxy: port 9 refuses
    EXPECT_TRUE(TestSupport::TakeDialogs().value(0).startsWith(QStringLiteral("error:远程服务器连接失败")));

    f.chkUseProxy->setChecked(true);
    f.txtProxyServerAddr->setText("127.0.0.1");
    f.txtProxyServerPort->setText(QString::number(proxy.serverPort()));
    Save(f);
    TestSupport::TakeDialogs();
    bool ok = false;
    // TestConnection blocks, and the proxy's handlers run on this thread, so the call runs on a
    // worker while WaitUntil keeps this thread serving the proxy.
    QThread* worker = QThread::create([&] { ok = general->TestConnection(); });
    worker->start();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return worker->isFinished(); }, 30000));
    delete worker;
    EXPECT_TRUE(ok) << general->GetErrorMessage().toStdString();
    EXPECT_TRUE(general->IsSuccess());
    ASSERT_EQ(seen.size(), 1);
    // The ping path is appended to the gateway address, and the full address appears on the
    // request line.
    EXPECT_EQ(seen.first(), "GET http://127.0.0.1:9/gw/ping HTTP/1.1");

    // Switched off again: the call goes straight to the gateway and fails.
    f.chkUseProxy->setChecked(false);
    Save(f);
    // No proxy answer is needed now, so the call can block this thread; it fails on the refused
    // port, and the proxy sees nothing new.
    EXPECT_FALSE(general->TestConnection());
    EXPECT_TRUE(general->IsRuntimeError());
    EXPECT_FALSE(general->GetErrorMessage().isEmpty());
    EXPECT_EQ(seen.size(), 1);
}
