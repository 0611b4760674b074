// Runs one Download and prints "SECONDS BYTES PEAK_RSS_KIB".
// usage: download_bench_client URL TARGET [resume]
#include "f_HttpClientImpl.h"

#include <QFileInfo>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s URL TARGET [resume]\n", argv[0]);
        return 2;
    }
    THttpClient client;
    // Resume is on only when the third argument is exactly "resume".
    client.SetResumeEnabled(argc > 3 && std::strcmp(argv[3], "resume") == 0);
    QString url = QString::fromLocal8Bit(argv[1]);
    QString target = QString::fromLocal8Bit(argv[2]);
    qint64 progressCalls = 0;
    const auto start = std::chrono::steady_clock::now();
    // The progress callback only counts its calls.
    const qint32 result = client.Download(
        url, target, [&](const THttpDownloadInfo&, bool&) { ++progressCalls; }, 0, QStringLiteral("GET"), QString());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A nonzero result means the download failed and the program exits with 1; bad usage exits
    // with 2.
    if (result != 0) {
        std::fprintf(stderr, "download failed (%d): %s\n", result, qPrintable(client.GetLastErrorText()));
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The size is read from the target file on disk; ru_maxrss is the process's peak resident set,
    // which Linux reports in KiB.
    std::printf("%.6f %lld %ld\n", seconds, static_cast<long long>(QFileInfo(target).size()), usage.ru_maxrss);
    return 0;
}
