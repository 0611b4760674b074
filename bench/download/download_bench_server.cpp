// Serves FILE on a free loopback port: /big (the whole file) and /half (its
// second half as a file of its own), both with a fixed Last-Modified so that
// a partial file can be resumed. Prints the port, then serves until killed.
#include "TestHttpServer.h"

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    struct stat st{};
    if (::stat(argv[1], &st) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    TTestHttpServer server;
    TServedFile big;
    big.MappedPath = argv[1];
    big.LastModified = "Tue, 08 Dec 2026 06:30:15 GMT";
    server.Serve("/big", big);
    TServedFile half = big;
    half.MappedOffset = st.st_size / 2;
    server.Serve("/half", half);
    std::printf("%d\n", server.Port());
    std::fflush(stdout);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    int sig = 0;
    sigwait(&set, &sig);
    return 0;
}
