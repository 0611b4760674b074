#pragma once
// The HTTP server under taxsim. A client that connects and then sends its
// request slowly, or not at all, must not keep others from being served, and
// stopping must not wait for such clients or for an injected delay:
// - many workers, so a handful of slow connections leaves the rest free;
// - one request (request line, headers and body) must arrive within a
//   deadline, an idle keep-alive connection is closed after a while, and a
//   connection serves a bounded number of requests;
// - Shutdown() wakes every Pause() and closes the connections still open.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

struct TSimServerLimits {
    size_t Workers = 128;
    std::chrono::milliseconds RequestDeadline{10000};
    std::chrono::milliseconds ReadTimeout{5000};
    std::chrono::milliseconds WriteTimeout{5000};
    std::chrono::milliseconds IdleTimeout{5000};
    int RequestsPerConnection = 100;
    size_t MaxBody = 8u << 20;
};

class TSimServer : public httplib::Server {
public:
    using TLimits = TSimServerLimits;

    explicit TSimServer(const TLimits& ALimits = TLimits());

    // Listens on AHost:APort (0: a free port) with room for a burst of
    // connections; the port, or -1.
    int Bind(const std::string& AHost, int APort);

    // Waits for ADuration unless the server stops first; false when it
    // stopped (the caller then gives up its request).
    bool Pause(std::chrono::milliseconds ADuration);
    // Requests waiting in Pause() now.
    int Pausing() const;
    // Stops accepting, wakes every Pause() and closes open connections.
    void Shutdown();
    bool Stopping() const;

private:
    // Replaces the library's connection loop so the socket is known: the
    // request deadline is kept by the stream, and Shutdown() can close it.
    bool process_and_close_socket(socket_t sock) override;
    bool Register(socket_t sock);
    void Unregister(socket_t sock);

    TLimits FLimits;
    mutable std::mutex FLock;
    std::condition_variable FWake;
    bool FStopping = false;
    int FPausing = 0;
    std::set<socket_t> FOpen;
};
