#pragma once
// What the fuzz targets share: the application set up once per process, and
// a loopback HTTP server that answers every request with bytes the input
// decides.
#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace FuzzSupport {

// A core application, off-screen, with no proxy from the environment.
void StartQt(int* argc, char*** argv);
// A folder for the run's files: in memory unless tests/fuzz/run names one
// (OVRA_FUZZ_TMP). Removed when the process ends normally.
QString RunFolder();

// The input's first byte picks one of ACount cases; the rest is the data.
inline int Choose(const uint8_t*& AData, size_t& ASize, int ACount) {
    if (ASize == 0)
        return 0;
    const int c = AData[0] % ACount;
    ++AData;
    --ASize;
    return c;
}

// Writes the bytes to a file in RunFolder() and returns its path.
QString WriteInputFile(const char* AName, const uint8_t* AData, size_t ASize);

// The input split at each line "#next": the replies of consecutive requests.
QList<QByteArray> SplitReplies(const QByteArray& AInput);

} // namespace FuzzSupport

// An HTTP server on 127.0.0.1 in its own thread. Each connection gets one
// request read (head and a body of Content-Length) and then the next raw
// reply of the list, after which the server closes it. Replies are used in
// turn; the last one repeats.
class TLoopbackServer {
public:
    TLoopbackServer();
    ~TLoopbackServer();
    TLoopbackServer(const TLoopbackServer&) = delete;
    TLoopbackServer& operator=(const TLoopbackServer&) = delete;

    quint16 Port() const { return FPort; }
    QString Url() const;
    void SetReplies(const QList<QByteArray>& AReplies);
    // A reply of status 200 with this body.
    static QByteArray Ok(const QByteArray& ABody);

private:
    void Serve();
    void Answer(int AFd);

    int FListen = -1;
    quint16 FPort = 0;
    std::atomic<bool> FStop{false};
    std::mutex FLock;
    QList<QByteArray> FReplies;
    int FNext = 0;
    std::thread FThread;
};
