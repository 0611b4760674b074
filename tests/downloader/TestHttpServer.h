#pragma once
// A small HTTP/1.1 server on a free loopback port for the downloader's tests
// and benchmark: serves byte contents with or without Content-Length and
// Last-Modified or ETag, honours HEAD and "Range: bytes=S-", and can answer
// with an error status, not at all, a wrong Content-Range, stall, trickle or
// drop the connection part-way.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TServedFile {
    std::shared_ptr<const std::string> Content; // or MappedPath
    std::string MappedPath;                     // a file on disk, served from a memory map
    int64_t MappedOffset = 0;                   // serve the mapped file from here on
    bool SendLength = true;                     // false: no Content-Length, the body ends with the connection
    std::string LastModified;                   // empty: no header
    std::string ETag;                           // empty: no header
    std::string ContentRange;                   // of a 206: empty = the true one, "-" = none, else this text
    bool NoAnswer = false;    // read the request, then hold the connection until the next ReleaseStall()
    int Status = 200;         // anything else: that status with a short body
    int64_t DropAfter = -1;   // close after this many body bytes of a response
    int64_t StallAfter = -1;  // stop after this many body bytes until the next ReleaseStall()
    bool IgnoreRange = false; // answer a range request with the whole body (200)
    int TrickleMs = 0;        // pause between chunks of TrickleChunk bytes
    size_t TrickleChunk = 16384;
    int DropTimes = -1; // DropAfter applies to this many responses only (-1: all)
};

struct TServedRequest {
    std::string Method;
    std::string Target;                         // as sent on the request line
    std::string Path;                           // percent-decoded, without query
    std::map<std::string, std::string> Headers; // names lower-cased
    std::vector<std::string> HeaderNames;       // as sent, in order
    std::string Body;
};

class TTestHttpServer {
public:
    TTestHttpServer();
    ~TTestHttpServer();

    void Serve(const std::string& APath, TServedFile AFile);
    std::string BaseUrl() const; // http://127.0.0.1:PORT
    int Port() const { return FPort; }
    std::vector<TServedRequest> Requests();
    int Count(const std::string& AMethod, const std::string& APath = std::string());
    void ReleaseStall(); // lets go of the connections held now
    int Holding();       // connections held now (no answer or a stall) until ReleaseStall()
    void ClearRequests();

private:
    void AcceptLoop();
    void Handle(int AFd);

    int FListenFd = -1;
    int FPort = 0;
    std::atomic<bool> FStopping{false};
    std::thread FAcceptThread;
    std::mutex FLock;
    std::condition_variable FStallCv;
    int FReleases = 0;
    int FHolding = 0;
    std::map<std::string, TServedFile> FFiles;
    std::map<std::string, int> FDropsDone;
    std::vector<TServedRequest> FRequests;
    std::vector<std::thread> FWorkers;
    std::vector<int> FOpenFds;
};
