/*
 * Process-wide helpers for the fuzz targets: one QCoreApplication, a temporary run folder made on
 * first use and removed at normal exit, and helpers that write input to a file or split it into
 * replies. TLoopbackServer binds a free loopback port and serves connections one at a time on its
 * own thread. SetReplies swaps the reply list under a mutex while that thread reads it.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace FuzzSupport {

namespace {
// Made by the first RunFolder call and deleted by its atexit handler.
QTemporaryDir* gDir = nullptr;
// Never deleted; it lives as long as the process.
QCoreApplication* gApp = nullptr;
} // namespace

void StartQt(int* argc, char*** argv) {
    // No proxy of the environment: nothing of the run goes anywhere but the
    // loopback servers (Wendlow's target names its own proxy, and an
    // exception list would let a redirect around it).
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                          "no_proxy", "NO_PROXY"})
        unsetenv(v);
    // Overwrite flag 0 keeps a platform already chosen in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QCoreApplication keeps a reference to argc, so it is bound to the caller's int rather than a
    // local copy.
    gApp = new QCoreApplication(*argc, *argv);
}

QString RunFolder() {
    // Created once, so every later call returns the same path.
    if (!gDir) {
        QString base = qEnvironmentVariable("OVRA_FUZZ_TMP");
        if (base.isEmpty())
            base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        gDir = new QTemporaryDir(base + QStringLiteral("/ovra-fuzz-XXXXXX"));
        if (!gDir->isValid())
            abort();
        // Deleting the QTemporaryDir removes the folder. The handler runs only on normal exit, not
        // after abort.
        std::atexit([] {
            delete gDir;
            gDir = nullptr;
        });
    }
    return gDir->path();
}

QString WriteInputFile(const char* AName, const uint8_t* AData, size_t ASize) {
    // The same name is truncated and rewritten on each run.
    const QString path = RunFolder() + QLatin1Char('/') + QLatin1String(AName);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        abort();
    f.write(reinterpret_cast<const char*>(AData), qint64(ASize));
    return path;
}

// "a\n#next\nb" gives ["a", "b"]. Without a marker the whole input is the one element, so empty
// input gives one empty element. A marker at the start gives an empty first element. Adding 7
// skips the marker's bytes.
QList<QByteArray> SplitReplies(const QByteArray& AInput) {
    QList<QByteArray> out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = AInput.indexOf("\n#next\n", from);
        if (at < 0)
            break;
        out << AInput.mid(from, at - from);
        from = at + 7;
    }
    out << AInput.mid(from);
    return out;
}

} // namespace FuzzSupport

// ---------------------------------------------------------------- TLoopbackServer

TLoopbackServer::TLoopbackServer() {
    // The zeroed address has port 0, so bind takes a free port, which getsockname then reads back.
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(FListen, 16) != 0 || ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        abort();
    FPort = ntohs(a.sin_port);
    // Started last, once FPort is known and the socket listens.
    FThread = std::thread([this] { Serve(); });
}

TLoopbackServer::~TLoopbackServer() {
    // Serve checks FStop after each 50 ms poll, so join also waits out any Answer in progress,
    // which may wait up to 2 s per read.
    FStop = true;
    FThread.join();
    ::close(FListen);
}

QString TLoopbackServer::Url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(FPort);
}

void TLoopbackServer::SetReplies(const QList<QByteArray>& AReplies) {
    // The lock is taken because Answer reads the list and FNext on the server thread.
    std::lock_guard l(FLock);
    FReplies = AReplies;
    FNext = 0;
}

QByteArray TLoopbackServer::Ok(const QByteArray& ABody) {
    // Connection: close matches the server closing each connection after one reply.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(ABody.size()) + "\r\nConnection: close\r\n\r\n" + ABody;
}

void TLoopbackServer::Serve() {
    while (!FStop) {
        pollfd p{FListen, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        Answer(fd);
        ::close(fd);
    }
}

void TLoopbackServer::Answer(int AFd) {
    // The request: its head, then as much body as it announces (bounded).
    QByteArray in;
    char buf[16384];
    qsizetype headEnd = -1;
    qint64 want = -1;
    for (;;) {
        if (headEnd < 0) {
            headEnd = in.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                // want starts at the head plus its 4-byte terminator.
                want = headEnd + 4;
                const QByteArray head = in.left(headEnd).toLower();
                // Searching with the leading CRLF means the request line cannot match, and
                // lowercasing makes the header name case-insensitive. The value starts 17 bytes
                // later, the length of this pattern.
                const qsizetype cl = head.indexOf("\r\ncontent-length:");
                if (cl >= 0) {
                    const qsizetype eol = head.indexOf("\r\n", cl + 2);
                    // The body is capped at 1 MiB, and a value that does not parse adds 0.
                    want += qMin<qint64>(
                        head.mid(cl + 17, eol < 0 ? -1 : eol - cl - 17).trimmed().toLongLong(), 1 << 20);
                }
            }
        }
        // A 100-byte head with Content-Length 20 waits for 124 bytes.
        if (want >= 0 && in.size() >= want)
            break;
        pollfd p{AFd, POLLIN, 0};
        // 2 s without data, or a closed peer, drops the request with no reply.
        if (::poll(&p, 1, 2000) <= 0)
            return;
        const ssize_t n = ::recv(AFd, buf, sizeof buf, 0);
        if (n <= 0)
            return;
        in.append(buf, n);
    }
    QByteArray reply;
    {
        std::lock_guard l(FLock);
        if (!FReplies.isEmpty())
            reply = FReplies.at(qMin<int>(FNext++, int(FReplies.size()) - 1));
    }
    for (qsizetype sent = 0; sent < reply.size();) {
        // MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE, and the loop
        // handles partial sends.
        const ssize_t n = ::send(AFd, reply.constData() + sent, size_t(reply.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += n;
    }
    ::shutdown(AFd, SHUT_WR);
}
