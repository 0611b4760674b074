#include "TaxSim.Server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits until the socket is ready for AEvents; false on time-out.
bool WaitFor(socket_t fd, short AEvents, milliseconds ATimeout) {
    const Clock::time_point end = Clock::now() + ATimeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
        pollfd p{fd, AEvents, 0};
        const int rc = ::poll(&p, 1, int(left > 0 ? left : 0));
        if (rc > 0)
            return true; // readable, writable, closed or failed: the next call tells
        if (rc == 0 || errno != EINTR)
            return false;
    }
}

void Address(socket_t fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    ip.clear();
    port = 0;
    if ((peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len)
              : ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len)) != 0)
        return;
    char buf[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
        ::inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf);
        port = ntohs(in->sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto* in = reinterpret_cast<const sockaddr_in6*>(&a);
        ::inet_ntop(AF_INET6, &in->sin6_addr, buf, sizeof buf);
        port = ntohs(in->sin6_port);
    }
    ip = buf;
}

// A socket stream whose reads end at the deadline of the request being read,
// however the client spreads its bytes out.
class TDeadlineStream final : public httplib::Stream {
public:
    TDeadlineStream(socket_t fd, const TSimServer::TLimits& limits) : FFd(fd), FLimits(limits) {}

    void StartRequest() { FDeadline = Clock::now() + FLimits.RequestDeadline; }
    // Waits for the first byte of the next request on a kept-alive connection.
    bool WaitForRequest() const { return FPos < FLen || WaitFor(FFd, POLLIN, FLimits.IdleTimeout); }

    bool is_readable() const override { return FPos < FLen || WaitFor(FFd, POLLIN, ReadWait()); }
    bool is_writable() const override { return WaitFor(FFd, POLLOUT, FLimits.WriteTimeout); }

    ssize_t read(char* ptr, size_t size) override {
        if (FPos == FLen) {
            if (!is_readable())
                return -1;
            FPos = FLen = 0;
            ssize_t n;
            do
                n = ::recv(FFd, FBuf, sizeof FBuf, 0);
            while (n < 0 && errno == EINTR);
            if (n <= 0)
                return n;
            FLen = size_t(n);
        }
        const size_t n = std::min(size, FLen - FPos);
        std::memcpy(ptr, FBuf + FPos, n);
        FPos += n;
        return ssize_t(n);
    }

    using httplib::Stream::write;
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable())
            return -1;
        ssize_t n;
        do
            n = ::send(FFd, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(FFd, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { Address(FFd, false, ip, port); }
    socket_t socket() const override { return FFd; }

private:
    milliseconds ReadWait() const {
        const auto left = std::chrono::duration_cast<milliseconds>(FDeadline - Clock::now());
        return std::max(milliseconds(0), std::min(left, FLimits.ReadTimeout));
    }

    socket_t FFd;
    const TSimServer::TLimits& FLimits;
    Clock::time_point FDeadline = Clock::now();
    char FBuf[4096];
    size_t FPos = 0;
    size_t FLen = 0;
};

} // namespace

TSimServer::TSimServer(const TLimits& ALimits) : FLimits(ALimits) {
    const size_t workers = FLimits.Workers;
    new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    set_payload_max_length(FLimits.MaxBody);
}

int TSimServer::Bind(const std::string& AHost, int APort) {
    const int port = APort > 0 ? (bind_to_port(AHost, APort) ? APort : -1) : bind_to_any_port(AHost);
    // The library listens with a backlog of 5: a burst of clients would
    // see their connections dropped and retried for seconds.
    if (port > 0)
        ::listen(svr_sock_, SOMAXCONN);
    return port;
}

bool TSimServer::Pause(std::chrono::milliseconds ADuration) {
    std::unique_lock l(FLock);
    ++FPausing;
    const bool stopped = FWake.wait_for(l, ADuration, [this] { return FStopping; });
    --FPausing;
    return !stopped;
}

int TSimServer::Pausing() const {
    std::lock_guard l(FLock);
    return FPausing;
}

bool TSimServer::Stopping() const {
    std::lock_guard l(FLock);
    return FStopping;
}

void TSimServer::Shutdown() {
    {
        std::lock_guard l(FLock);
        FStopping = true;
        // Reads on these sockets end at once, so a connection waiting for
        // (the rest of) a request closes; one whose request is being
        // handled can still send its reply. Each connection's thread
        // closes its own socket.
        for (socket_t s : FOpen)
            ::shutdown(s, SHUT_RD);
    }
    FWake.notify_all();
    stop();
}

bool TSimServer::Register(socket_t sock) {
    std::lock_guard l(FLock);
    if (FStopping)
        return false;
    FOpen.insert(sock);
    return true;
}

void TSimServer::Unregister(socket_t sock) {
    std::lock_guard l(FLock);
    FOpen.erase(sock);
}

bool TSimServer::process_and_close_socket(socket_t sock) {
    bool ok = false;
    if (Register(sock)) {
        TDeadlineStream stream(sock, FLimits);
        for (int left = FLimits.RequestsPerConnection; left > 0 && !Stopping(); --left) {
            if (!stream.WaitForRequest())
                break;
            stream.StartRequest();
            bool closed = false;
            ok = process_request(stream, left == 1, closed, {});
            if (!ok || closed)
                break;
        }
        Unregister(sock);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}
