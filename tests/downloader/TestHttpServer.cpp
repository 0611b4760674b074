/*
 * Runs a loopback HTTP/1.1 test server: one thread accepts connections and starts a worker thread
 * per connection, and each worker reads one request, logs it, looks up the registered TServedFile
 * by decoded path and writes a response shaped by that file's options. The file table, drop
 * counters, request log, open sockets and hold counters are shared under FLock. Held connections
 * wait on FStallCv until ReleaseStall advances FReleases or stopping is set. Teardown sets
 * stopping, wakes holders, closes the listener so accept fails, joins the acceptor, shuts down
 * open sockets to unblock recv/send, then joins the workers.
 */
#include "TestHttpServer.h"

#include <algorithm>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Goes through unsigned char so bytes above 127 are not passed to tolower as negative values; used
// to key headers case-insensitively.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Decodes %XX pairs as hex, e.g. "/a%20b" becomes "/a b"; a '%' without two following characters
// is kept as is.
std::string PercentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// send may write only part of the buffer, so this loops until all is written; MSG_NOSIGNAL turns a
// closed peer into an error return instead of SIGPIPE, and an error or zero-byte send yields
// false.
bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A read-only view of the bytes to serve: owned text or a mapped file.
struct TBody {
    const char* Data = nullptr;
    size_t Size = 0;
    void* Map = nullptr;
    size_t Offset = 0; // bytes of the mapping before Data
    // Data and Size may be advanced past a skipped prefix, so Size + Offset restores the full
    // mapping length; Map stays null for owned text and empty files.
    ~TBody() {
        if (Map)
            ::munmap(Map, Size + Offset);
    }
};
} // namespace

// Binding port 0 lets the kernel pick a free port, which getsockname reads back into FPort before
// listening; the accept thread starts last so it sees a ready socket.
TTestHttpServer::TTestHttpServer() {
    FListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(FListenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(FListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(FListenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    ::listen(FListenFd, 64);
    FAcceptThread = std::thread([this] { AcceptLoop(); });
}

TTestHttpServer::~TTestHttpServer() {
    // The order matters: releasing holds and closing the listener let the worker threads and the
    // acceptor return, and the shutdown of the still-open sockets unblocks workers stuck in recv
    // or send before they are joined.
    FStopping = true;
    ReleaseStall();
    ::shutdown(FListenFd, SHUT_RDWR);
    ::close(FListenFd);
    FAcceptThread.join();
    {
        std::lock_guard<std::mutex> g(FLock);
        for (int fd : FOpenFds)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : FWorkers)
        t.join();
}

void TTestHttpServer::Serve(const std::string& APath, TServedFile AFile) {
    std::lock_guard<std::mutex> g(FLock);
    // Re-registering a path resets its drop count, so DropTimes counts afresh.
    FFiles[APath] = std::move(AFile);
    FDropsDone[APath] = 0;
}

std::string TTestHttpServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(FPort);
}

std::vector<TServedRequest> TTestHttpServer::Requests() {
    std::lock_guard<std::mutex> g(FLock);
    return FRequests;
}

void TTestHttpServer::ClearRequests() {
    std::lock_guard<std::mutex> g(FLock);
    FRequests.clear();
}

int TTestHttpServer::Count(const std::string& AMethod, const std::string& APath) {
    std::lock_guard<std::mutex> g(FLock);
    return static_cast<int>(std::count_if(FRequests.begin(), FRequests.end(), [&](const TServedRequest& r) {
        // An empty APath counts requests of that method on every path.
        return r.Method == AMethod && (APath.empty() || r.Path == APath);
    }));
}

void TTestHttpServer::ReleaseStall() {
    std::lock_guard<std::mutex> g(FLock);
    // A generation counter rather than a flag: each holder waits for a change from the value it
    // saw, so a release only frees connections already held, and later ones wait for the next
    // call.
    ++FReleases;
    FStallCv.notify_all();
}

int TTestHttpServer::Holding() {
    std::lock_guard<std::mutex> g(FLock);
    return FHolding;
}

void TTestHttpServer::AcceptLoop() {
    while (!FStopping) {
        const int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        // After the destructor shuts down the listener, accept fails and the stopping check ends
        // the loop; other failures are retried.
        if (fd < 0) {
            if (FStopping)
                return;
            continue;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard<std::mutex> g(FLock);
        FOpenFds.push_back(fd);
        // The fd is recorded so the destructor can shut it down, and the thread kept so it can be
        // joined.
        FWorkers.emplace_back([this, fd] { Handle(fd); });
    }
}

void TTestHttpServer::Handle(int AFd) {
    // The fd is removed from FOpenFds under the lock before close, so the destructor never shuts
    // down a descriptor number that was reused.
    auto finish = [&] {
        {
            std::lock_guard<std::mutex> g(FLock);
            FOpenFds.erase(std::remove(FOpenFds.begin(), FOpenFds.end(), AFd), FOpenFds.end());
        }
        ::shutdown(AFd, SHUT_RDWR);
        ::close(AFd);
    };
    // One request per connection; every response closes it.
    std::string head;
    char buf[8192];
    size_t headEnd = std::string::npos;
    // Reads until the blank line ending the headers; any bytes already received past it are the
    // start of the body.
    while ((headEnd = head.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(AFd, buf, sizeof buf, 0);
        if (n <= 0) {
            finish();
            return;
        }
        head.append(buf, static_cast<size_t>(n));
    }
    std::string body = head.substr(headEnd + 4);
    head.resize(headEnd);

    TServedRequest req;
    const size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    // The method is the text before the first space and the target lies between the first and last
    // space, e.g. "GET /a%20b?x=1 HTTP/1.1" gives Target "/a%20b?x=1" and Path "/a b".
    const size_t sp1 = requestLine.find(' ');
    const size_t sp2 = requestLine.rfind(' ');
    req.Method = requestLine.substr(0, sp1);
    req.Target = sp2 > sp1 ? requestLine.substr(sp1 + 1, sp2 - sp1 - 1) : std::string();
    req.Path = PercentDecode(req.Target.substr(0, req.Target.find('?')));
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        size_t e = head.find("\r\n", pos);
        if (e == std::string::npos)
            e = head.size();
        const std::string line = head.substr(pos, e - pos);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            // With a repeated header the map keeps the last value, while HeaderNames keeps every
            // name in order.
            req.Headers[Lower(line.substr(0, colon))] = value;
            req.HeaderNames.push_back(line.substr(0, colon));
        }
        pos = e + 2;
    }
    if (auto it = req.Headers.find("content-length"); it != req.Headers.end()) {
        const size_t want = std::stoul(it->second);
        // Reads on until the declared length arrives or the peer closes.
        while (body.size() < want) {
            const ssize_t n = ::recv(AFd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            body.append(buf, static_cast<size_t>(n));
        }
    }
    req.Body = body;

    TServedFile file;
    bool found = false;
    int dropsDone = 0;
    {
        std::lock_guard<std::mutex> g(FLock);
        // Every request is logged, unknown paths included; the file and drop count are copied
        // under the lock so later Serve calls don't affect this response.
        FRequests.push_back(req);
        if (auto it = FFiles.find(req.Path); it != FFiles.end()) {
            file = it->second;
            found = true;
            dropsDone = FDropsDone[req.Path];
        }
    }
    auto hold = [&] {
        std::unique_lock<std::mutex> g(FLock);
        // FHolding lets tests poll Holding() until a connection is actually waiting before they
        // call ReleaseStall.
        ++FHolding;
        const int releases = FReleases;
        FStallCv.wait(g, [&] { return FReleases != releases || FStopping.load(); });
        --FHolding;
    };
    if (found && file.NoAnswer) {
        hold();
        finish();
        return;
    }
    auto simple = [&](int status, const std::string& text) {
        const std::string r = "HTTP/1.1 " + std::to_string(status) +
                              " X\r\nContent-Length: " + std::to_string(text.size()) +
                              "\r\nConnection: close\r\n\r\n" + (req.Method == "HEAD" ? std::string() : text);
        SendAll(AFd, r.data(), r.size());
    };
    if (!found) {
        simple(404, "not found");
        finish();
        return;
    }
    if (file.Status != 200) {
        simple(file.Status, "error " + std::to_string(file.Status));
        finish();
        return;
    }

    TBody content;
    if (!file.MappedPath.empty()) {
        const int f = ::open(file.MappedPath.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (f < 0 || ::fstat(f, &st) != 0) {
            simple(500, "cannot open");
            finish();
            return;
        }
        content.Size = static_cast<size_t>(st.st_size);
        // An empty file is not mapped, since mmap rejects a zero length; Data stays null and Size
        // 0.
        if (content.Size > 0) {
            content.Map = ::mmap(nullptr, content.Size, PROT_READ, MAP_PRIVATE, f, 0);
            content.Data = static_cast<const char*>(content.Map);
            // Serving a tail of the file: hand out that part only (unmapped as a whole).
            const size_t skip =
                std::min(content.Size, static_cast<size_t>(std::max<int64_t>(0, file.MappedOffset)));
            content.Data += skip;
            content.Offset = skip;
            content.Size -= skip;
        }
        ::close(f);
    } else if (file.Content) {
        content.Data = file.Content->data();
        content.Size = file.Content->size();
    }

    size_t from = 0;
    int status = 200;
    if (auto it = req.Headers.find("range"); it != req.Headers.end() && !file.IgnoreRange) {
        const std::string& r = it->second;
        // Only the open-ended form is honoured, e.g. "bytes=10-" gives from 10; other forms get
        // the whole body with 200.
        if (r.rfind("bytes=", 0) == 0 && r.back() == '-') {
            from = std::stoull(r.substr(6, r.size() - 7));
            if (from >= content.Size) {
                simple(416, "range not satisfiable");
                finish();
                return;
            }
            status = 206;
        }
    }
    const size_t length = content.Size - from;
    std::string response =
        "HTTP/1.1 " + std::to_string(status) + (status == 206 ? " Partial Content" : " OK") + "\r\n";
    response += "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\nConnection: close\r\n";
    if (file.SendLength)
        response += "Content-Length: " + std::to_string(length) + "\r\n";
    // E.g. from 10 of 100 bytes gives "bytes 10-99/100".
    if (status == 206 && file.ContentRange.empty())
        response += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(content.Size - 1) +
                    "/" + std::to_string(content.Size) + "\r\n";
    else if (status == 206 && file.ContentRange != "-")
        response += "Content-Range: " + file.ContentRange + "\r\n";
    if (!file.LastModified.empty())
        response += "Last-Modified: " + file.LastModified + "\r\n";
    if (!file.ETag.empty())
        response += "ETag: " + file.ETag + "\r\n";
    response += "\r\n";
    if (!SendAll(AFd, response.data(), response.size()) || req.Method == "HEAD") {
        finish();
        return;
    }

    int64_t limit = static_cast<int64_t>(length);
    bool stall = false;
    // The drop count rises with each truncated response; DropTimes -1 truncates every one.
    if (file.DropAfter >= 0 && (file.DropTimes < 0 || dropsDone < file.DropTimes)) {
        limit = std::min(limit, file.DropAfter);
        std::lock_guard<std::mutex> g(FLock);
        ++FDropsDone[req.Path];
    }
    // The stall applies only if it falls before the end of the body and before any drop point.
    if (file.StallAfter >= 0 && file.StallAfter < limit) {
        limit = file.StallAfter;
        stall = true;
    }
    const char* p = content.Data + from;
    // Without trickling, the body goes out in 1 MiB pieces.
    const size_t chunk = file.TrickleMs > 0 ? file.TrickleChunk : size_t(1) << 20;
    int64_t sent = 0;
    while (sent < limit && !FStopping) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(chunk, limit - sent));
        if (!SendAll(AFd, p + sent, n))
            break;
        sent += static_cast<int64_t>(n);
        if (file.TrickleMs > 0 && sent < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(file.TrickleMs));
    }
    // After the partial body the connection waits for a release, then closes.
    if (stall)
        hold();
    finish();
}
