// Wendlow's reading of a server's response: status line, headers (length,
// range, date, tag, redirects) and body, through the real client and libcurl
// against a loopback server that answers with the input. The first byte
// picks the call and its options; the rest are the raw replies of consecutive
// requests, split at lines "#next". Every request, a redirect elsewhere
// included, goes through the loopback server as the proxy.
#include "FuzzSupport.h"

#include "f_HttpClientImpl.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

namespace {
TLoopbackServer* gServer = nullptr;
const QString* gDir = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzSupport::StartQt(argc, argv);
    gServer = new TLoopbackServer();
    gDir = new QString(FuzzSupport::RunFolder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const int flags = FuzzSupport::Choose(AData, ASize, 256);
    gServer->SetReplies(
        FuzzSupport::SplitReplies(QByteArray(reinterpret_cast<const char*>(AData), qsizetype(ASize))));

    THttpClient client;
    client.SetAccessType(2);
    client.SetProxyServer(QStringLiteral("127.0.0.1:%1").arg(gServer->Port()));
    client.SetRetryCount(1 + (flags >> 6 & 1));
    client.SetTimeOut(3000);
    client.SetBufferSize(4096);
    client.SetMaxFileSize(1 << 20);
    client.SetResumeEnabled(flags & 1);
    const QString url = QStringLiteral("http://127.0.0.1:%1/pkg/setup.exe?v=1").arg(gServer->Port());

    switch (flags >> 1 & 3) {
    case 0:
    case 1: {
        // A download, continuing a partial file when the handler says so.
        const QString save = *gDir + QStringLiteral("/setup.exe");
        const int partial = flags >> 3 & 7;
        if (flags & 2) {
            client.SetOnBeforeDownload([partial](IHttpClient*, QString&, QString&, qint32&, const QString&,
                                                 QString&, qint64& ALocalSize, qint64&, bool& AResume,
                                                 bool& AHandled) {
                ALocalSize = partial * 100;
                AResume = partial > 0;
                AHandled = true;
            });
            QFile part(client.GetTempFileName(save));
            if (part.open(QIODevice::WriteOnly | QIODevice::Truncate))
                part.write(QByteArray(partial * 100, 'p'));
        }
        QString u = url, s = save;
        client.Download(
            u, s, [](const THttpDownloadInfo&, bool&) {}, 7, QStringLiteral("GET"), QString());
        for (const QString& name : QDir(*gDir).entryList(QDir::Files))
            QFile::remove(*gDir + QLatin1Char('/') + name);
        break;
    }
    case 2: {
        QString text;
        client.GetText(url, QStringLiteral("X-Fuzz: 1"), flags & 8, text);
        break;
    }
    default: {
        QString text, headers;
        client.PostText(url, QString(), flags & 8, text, QStringLiteral("a=1"), headers);
        break;
    }
    }
    return 0;
}
