#include "TaxSimProcess.h"

#include "Tamb.App.h"
#include "Tamb.Remote.h"

#include <QJsonDocument>
#include <QUrl>
#include <httplib.h>

namespace {
std::string Post(const QString& base, const char* path, const QJsonObject& body, int* status) {
    const QUrl u(base);
    httplib::Client c(u.host().toStdString(), u.port());
    auto res =
        c.Post(path, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    if (status)
        *status = res ? res->status : 0;
    return res ? res->body : std::string();
}
} // namespace

TTaxSimProcess::~TTaxSimProcess() {
    if (FProcess.state() != QProcess::NotRunning)
        Stop();
}

bool TTaxSimProcess::Start(QString& AError, const QString& ASeed, bool ATls) {
    const QString exe = TTambApp::GetRootPath() + QStringLiteral("/taxsim");
    QStringList args{QStringLiteral("--port"), QStringLiteral("0")};
    if (!ASeed.isEmpty())
        args << QStringLiteral("--seed") << ASeed;
    if (ATls)
        args << QStringLiteral("--tls-port") << QStringLiteral("0");
    const int lines = ATls ? 2 : 1;
    FProcess.setProcessChannelMode(QProcess::MergedChannels);
    FProcess.start(exe, args);
    if (!FProcess.waitForStarted(10000)) {
        AError = QStringLiteral("cannot start %1").arg(exe);
        return false;
    }
    while (FOutput.count(QLatin1Char('\n')) < lines) {
        if (!FProcess.waitForReadyRead(10000)) {
            AError = QStringLiteral("taxsim printed no address: %1").arg(FOutput);
            return false;
        }
        FOutput += QString::fromUtf8(FProcess.readAll());
    }
    const QString first = FOutput.section(QLatin1Char('\n'), 0, 0).trimmed();
    const QString prefix = QStringLiteral("taxsim listening on ");
    if (!first.startsWith(prefix)) {
        AError = first;
        return false;
    }
    FUrl = first.mid(prefix.size());
    if (ATls) {
        const QString second = FOutput.section(QLatin1Char('\n'), 1, 1).trimmed();
        const QString tlsPrefix = QStringLiteral("taxsim tls listening on ");
        if (!second.startsWith(tlsPrefix)) {
            AError = second;
            return false;
        }
        FTlsUrl = second.mid(tlsPrefix.size());
    }
    return true;
}

void TTaxSimProcess::UseAsGateway() const {
    ISettings& s = TApp::GetContext().GetSettings();
    s.SetValue(QString::fromLatin1(TRemoteSettings::GatewayUrl), FUrl);
    s.SetValue(QStringLiteral("CA_SUPPORT_URL"), RevocationUrl());
}

bool TTaxSimProcess::Fault(const QJsonObject& AFault) const {
    int status = 0;
    Post(FUrl, "/_admin/fault", AFault, &status);
    return status == 200;
}

bool TTaxSimProcess::ClearFaults() const {
    int status = 0;
    Post(FUrl, "/_admin/fault/clear", QJsonObject(), &status);
    return status == 200;
}

bool TTaxSimProcess::Reset() const {
    int status = 0;
    Post(FUrl, "/_admin/reset", QJsonObject(), &status);
    return status == 200;
}

QJsonObject TTaxSimProcess::World() const {
    const QUrl u(FUrl);
    httplib::Client c(u.host().toStdString(), u.port());
    auto res = c.Get("/_admin/world");
    return res ? QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object() : QJsonObject();
}

int TTaxSimProcess::Stop() {
    if (FProcess.state() == QProcess::NotRunning)
        return -1;
    FProcess.terminate();
    if (!FProcess.waitForFinished(10000)) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
        return -1;
    }
    FOutput += QString::fromUtf8(FProcess.readAll());
    return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
}
