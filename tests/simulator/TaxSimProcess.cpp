/*
 * Runs the taxsim executable from the installation root as a child process for tests and talks to
 * it. Start passes port 0 and optional seed, TLS and bureau arguments, then reads the merged
 * output until one line per expected listener has arrived and takes the URLs from those lines. The
 * settings methods point the client at that URL or at the bureau addresses, and the admin methods
 * send HTTP requests to the same base URL. Stop, which the destructor also calls, ends the process
 * with terminate and collects the rest of its output.
 */
#include "TaxSimProcess.h"

#include "Tamb.App.h"
#include "Tamb.Remote.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrl>
#include <httplib.h>

namespace {
// One JSON POST to base plus path. *status gets the HTTP code, or 0 when no response came at all,
// and the body is empty in that case too.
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

// A process still running when the object goes out of scope is stopped here, so a test that
// returns early leaves none behind.
TTaxSimProcess::~TTaxSimProcess() {
    if (FProcess.state() != QProcess::NotRunning)
        Stop();
}

bool TTaxSimProcess::Start(QString& AError, const QString& ASeed, bool ATls) {
    const QString exe = TTambApp::GetRootPath() + QStringLiteral("/taxsim");
    // Port 0 lets taxsim choose a free port, which it then prints in its listening line.
    QStringList args{QStringLiteral("--port"), QStringLiteral("0")};
    if (!ASeed.isEmpty())
        args << QStringLiteral("--seed") << ASeed;
    if (ATls)
        args << QStringLiteral("--tls-port") << QStringLiteral("0");
    if (FBureau) {
        const quint32 r = QRandomGenerator::global()->bounded(1u, 250u * 250u);
        const QString net = QStringLiteral("127.%1.%2.").arg(r / 250 + 1).arg(r % 250 + 1);
        FBureauInternal = net + QLatin1Char('2');
        FBureauPublic = net + QLatin1Char('3');
        args << QStringLiteral("--bureau-internal-host") << FBureauInternal << QStringLiteral("--bureau-public-host")
             << FBureauPublic;
    }
    // One output line per listener: the main one, plus TLS when asked, plus bureau when served, so
    // up to 3.
    const int lines = 1 + (ATls ? 1 : 0) + (FBureau ? 1 : 0);
    FProcess.setProcessChannelMode(QProcess::MergedChannels);
    FProcess.start(exe, args);
    if (!FProcess.waitForStarted(10000)) {
        AError = QStringLiteral("cannot start %1").arg(exe);
        return false;
    }
    // Output may arrive in pieces, so reading continues until enough newlines have been seen; each
    // wait allows 10 s, and a silent process ends Start with what it printed so far.
    while (FOutput.count(QLatin1Char('\n')) < lines) {
        if (!FProcess.waitForReadyRead(10000)) {
            AError = QStringLiteral("taxsim printed no address: %1").arg(FOutput);
            return false;
        }
        FOutput += QString::fromUtf8(FProcess.readAll());
    }
    // The line that starts with APrefix, without it; empty when none does.
    auto line = [&](const QString& APrefix) {
        for (const QString& l : FOutput.split(QLatin1Char('\n')))
            if (l.trimmed().startsWith(APrefix))
                return l.trimmed().mid(APrefix.size());
        return QString();
    };
    // No listening line means taxsim printed something else, often a startup error, so the whole
    // output becomes the error.
    FUrl = line(QStringLiteral("taxsim listening on "));
    if (FUrl.isEmpty()) {
        AError = FOutput;
        return false;
    }
    if (ATls) {
        FTlsUrl = line(QStringLiteral("taxsim tls listening on "));
        if (FTlsUrl.isEmpty()) {
            AError = FOutput;
            return false;
        }
    }
    // The bureau line is only required to be present; its addresses are the ones chosen above.
    if (FBureau && line(QStringLiteral("taxsim bureau on ")).isEmpty()) {
        AError = FOutput;
        return false;
    }
    return true;
}

void TTaxSimProcess::UseAsGateway() const {
    ISettings& s = TApp::GetContext().GetSettings();
    // These settings are global to the application, so every remote service created after this
    // uses this simulator.
    s.SetValue(QString::fromLatin1(TRemoteSettings::GatewayUrl), FUrl);
    s.SetValue(QStringLiteral("CA_SUPPORT_URL"), RevocationUrl());
}

void TTaxSimProcess::UseAsBureau() const {
    ISettings& s = TApp::GetContext().GetSettings();
    s.SetValue(QStringLiteral("STB_INTERNAL_HOST"), FBureauInternal);
    s.SetValue(QStringLiteral("STB_PUBLIC_HOST"), FBureauPublic);
}

QJsonArray TTaxSimProcess::BureauSeen() const {
    const QUrl u(FUrl);
    httplib::Client c(u.host().toStdString(), u.port());
    auto res = c.Get("/_admin/bureau/seen");
    // No response gives an empty array, as does a body that is not a JSON array.
    return res ? QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).array() : QJsonArray();
}

bool TTaxSimProcess::Fault(const QJsonObject& AFault) const {
    int status = 0;
    Post(FUrl, "/_admin/fault", AFault, &status);
    // True only for HTTP 200; with no response the status stays 0.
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
    // terminate sends SIGTERM on Unix. When the process has not ended after 10 s it is killed and
    // -1 returned, even though it then exits.
    FProcess.terminate();
    if (!FProcess.waitForFinished(10000)) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
        return -1;
    }
    // Output printed while shutting down, such as the stop message, is only available after this
    // read.
    FOutput += QString::fromUtf8(FProcess.readAll());
    // A crash counts as -1, otherwise taxsim's own exit code is returned.
    return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
}
