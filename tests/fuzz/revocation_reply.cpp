// The certificate-revocation service's reply: the host's JSON client over the
// real transport to a loopback server answering with the input, then the
// check of what it says. The first byte picks how the input is sent: as the
// body of a 200 reply, or as the raw HTTP reply itself.
#include "FuzzApp.h"

#include "Tamb.App.h"
#include "Tamb.Http.h"
#include "TambApp.Biz.Impl.MiscService.h"

#include <cstdlib>

namespace {
TLoopbackServer* gServer = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzApp::StartApplication(argc, argv, false);
    gServer = new TLoopbackServer();
    TApp::GetContext().GetSettings().SetValue(QStringLiteral("TAX_GATEWAY_TIMEOUT"), QStringLiteral("5"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const bool raw = FuzzSupport::Choose(AData, ASize, 2) == 1;
    const QByteArray input(reinterpret_cast<const char*>(AData), qsizetype(ASize));
    gServer->SetReplies(raw ? FuzzSupport::SplitReplies(input)
                            : QList<QByteArray>{TLoopbackServer::Ok(input)});
    QJsonObject reply;
    try {
        THttpClient http;
        reply = http.PostJSON(gServer->Url() + QStringLiteral("/revocation"),
                              QStringLiteral("{\"sid\":1,\"data\":{\"sn\":\"4F5652410002\"}}"));
    } catch (const ETambException&) {
        return 0;
    }
    QString error;
    const bool revoked = TMiscService::ReadRevocationAnswer(
        reply, TTambApp::GetRootPath() + QStringLiteral("/sollent.dll"), error);
    // An answer that is no answer must never pass in silence.
    if (!revoked && reply.contains(QStringLiteral("error")) && error.trimmed().isEmpty())
        abort();
    return 0;
}
