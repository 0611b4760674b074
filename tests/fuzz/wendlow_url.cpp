// Wendlow's URL parser and the escaping of the addresses it is given.
#include "FuzzSupport.h"
#include "f_HttpClientImpl.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzSupport::StartQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const QString url = QString::fromUtf8(reinterpret_cast<const char*>(AData), qsizetype(ASize));
    THttpClient client;
    TURLParts parts;
    for (const QString& u : {url, EncodeUrl(url)}) {
        if (!client.ParseURL(u, parts))
            continue;
        // The host is what stands between the scheme and the path: no part
        // of the path, the query or the user information may leak into it.
        for (const QChar c : {u'/', u'?', u'#', u'@'})
            if (parts.HostName.contains(c))
                abort();
        if (!parts.UrlPath.isEmpty() && !parts.UrlPath.startsWith(u'/'))
            abort();
    }
    return 0;
}
