// taxsim: a loopback stand-in for the tax platform, the operator's back end
// and the certificate-revocation service.
//
//   taxsim [--port N] [--tls-port N] [--seed FILE] [--keys DIR] [--root DIR]
//
// Port 0 (the default) takes a free port. The address it listens on is
// printed as the first line: "taxsim listening on http://127.0.0.1:PORT".
// With --tls-port the revocation service is also served over TLS with the
// certificate in sollent.dll, and only to clients whose certificate the demo
// client CA signed (dremmick.dll); its address follows as
// "taxsim tls listening on https://127.0.0.1:PORT".
//
// Endpoints:
//   POST /service                 taxML services (envelope, see Tamb.Remote.h)
//   POST /remote/<sid>/<op>       JSON operations (TAXPAYER/*, 00000/D0011..D0013)
//   POST /ca/revocation           {"sid":1,"data":{"sn":...}}
//   GET  /ping
//   POST /_admin/fault            {"serviceId":..,"kind":"delay|http|drop|empty|malformed|business",
//                                  "ms":..,"status":..,"message":..,"times":n}   (times 0 = until cleared)
//   POST /_admin/fault/clear      {"serviceId":..} or {} for all
//   POST /_admin/reset            back to the seed
//   GET  /_admin/world            the current world as JSON
#include "TaxSim.World.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QXmlStreamReader>

#include <httplib.h>

#include <csignal>
#include <memory>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

struct TFault {
    QString Kind;
    int Ms = 0;
    int HttpStatus = 500;
    QString Message;
    int Times = 0; // 0: until cleared
};

class TFaults {
public:
    void Set(const QString& sid, const TFault& f) {
        std::lock_guard<std::mutex> l(FLock);
        FItems.insert(sid, f);
    }
    void Clear(const QString& sid) {
        std::lock_guard<std::mutex> l(FLock);
        if (sid.isEmpty())
            FItems.clear();
        else
            FItems.remove(sid);
    }
    // The fault for this call, used up when it was counted.
    bool Take(const QString& sid, TFault& out) {
        std::lock_guard<std::mutex> l(FLock);
        auto it = FItems.find(sid);
        if (it == FItems.end())
            return false;
        out = *it;
        if (it->Times > 0 && --it->Times == 0)
            FItems.erase(it);
        return true;
    }

private:
    std::mutex FLock;
    QHash<QString, TFault> FItems;
};

std::string Utf8(const QString& s) {
    return s.toStdString();
}

void Send(httplib::Response& res, const TSimReply& r) {
    res.status = r.Status;
    res.set_content(r.Body.toStdString(), r.ContentType.toStdString());
}

// Applies a fault; true when the reply has been decided by it.
bool ApplyFault(TFaults& faults, const QString& sid, bool json, httplib::Response& res) {
    TFault f;
    if (!faults.Take(sid, f))
        return false;
    const std::string ct = json ? "application/json; charset=utf-8" : "application/xml; charset=utf-8";
    if (f.Kind == QLatin1String("delay")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(f.Ms > 0 ? f.Ms : 1000));
        return false; // then answer normally
    }
    if (f.Kind == QLatin1String("http")) {
        res.status = f.HttpStatus > 0 ? f.HttpStatus : 500;
        res.set_content("<html><body>Internal Server Error</body></html>", "text/html");
        return true;
    }
    if (f.Kind == QLatin1String("drop")) {
        // Headers promise a body that never comes; the connection closes.
        res.status = 200;
        res.set_content_provider(
            4096, ct, [](size_t, size_t, httplib::DataSink&) { return false; }, nullptr);
        return true;
    }
    if (f.Kind == QLatin1String("empty")) {
        res.status = 200;
        res.set_content("", ct);
        return true;
    }
    if (f.Kind == QLatin1String("malformed")) {
        res.status = 200;
        res.set_content(
            json ? "{\"success\":tru" : "<taxML xmlns=\"urn:ovra:taxml\"><ret_code>0</ret_code><open>", ct);
        return true;
    }
    if (f.Kind == QLatin1String("business")) {
        const QString msg = f.Message.isEmpty() ? QStringLiteral("系统繁忙，请稍后再试") : f.Message;
        res.status = 200;
        if (json) {
            const QJsonObject e{
                {"success", false},
                {"error",
                 QJsonObject{{"code", 9}, {"message", msg}, {"reason", QString()}, {"type", "business"}}}};
            res.set_content(QJsonDocument(e).toJson(QJsonDocument::Compact).toStdString(), ct);
        } else {
            res.set_content(
                Utf8(QStringLiteral(
                         "<fault xmlns=\"urn:ovra:envelope\"><code>9</code><message>%1</message></fault>")
                         .arg(msg.toHtmlEscaped())),
                ct);
        }
        return true;
    }
    return false;
}

struct TEnvelope {
    QString Sid, Djxh, Nsrsbh, Body;
    bool Ok = false;
};

TEnvelope ReadEnvelope(const std::string& text) {
    TEnvelope e;
    QXmlStreamReader r(QByteArray::fromStdString(text));
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = r.name();
        if (name == QLatin1String("request"))
            e.Ok = true;
        else if (name == QLatin1String("sid"))
            e.Sid = r.readElementText();
        else if (name == QLatin1String("djxh"))
            e.Djxh = r.readElementText();
        else if (name == QLatin1String("nsrsbh"))
            e.Nsrsbh = r.readElementText();
        else if (name == QLatin1String("body"))
            e.Body = r.readElementText();
    }
    if (r.hasError())
        e.Ok = false;
    return e;
}

bool WellFormedFragment(const QString& body) {
    QXmlStreamReader r(QStringLiteral("<body>") + body + QStringLiteral("</body>"));
    while (!r.atEnd())
        r.readNext();
    return !r.hasError();
}

QJsonObject ParseObject(const std::string& body, bool& ok) {
    QJsonParseError pe;
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(body), &pe);
    ok = pe.error == QJsonParseError::NoError && d.isObject();
    return d.object();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int port = 0;
    int tlsPort = -1;
    QString seed, keys, root;
    const QString exeDir = QCoreApplication::applicationDirPath();
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        auto next = [&]() { return i + 1 < argc ? QString::fromLocal8Bit(argv[++i]) : QString(); };
        if (a == QLatin1String("--port"))
            port = next().toInt();
        else if (a == QLatin1String("--tls-port"))
            tlsPort = next().toInt();
        else if (a == QLatin1String("--seed"))
            seed = next();
        else if (a == QLatin1String("--keys"))
            keys = next();
        else if (a == QLatin1String("--root"))
            root = next();
        else {
            std::fprintf(stderr,
                         "usage: taxsim [--port N] [--tls-port N] [--seed FILE] [--keys DIR] [--root DIR]\n");
            return 2;
        }
    }
    if (root.isEmpty())
        root = exeDir; // the installation folder taxsim is built into
#ifdef TAXSIM_DEFAULT_SEED
    if (seed.isEmpty())
        seed = QStringLiteral(TAXSIM_DEFAULT_SEED);
#endif
#ifdef TAXSIM_DEFAULT_KEYS
    if (keys.isEmpty())
        keys = QStringLiteral(TAXSIM_DEFAULT_KEYS);
#endif

    TSimWorld world;
    QString error;
    if (!world.Load(seed, keys, root, error)) {
        std::fprintf(stderr, "taxsim: %s\n", error.toLocal8Bit().constData());
        return 1;
    }

    // SIGTERM and SIGINT are taken by a thread of their own so the server
    // stops from normal code, not from a signal handler.
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGINT);
    pthread_sigmask(SIG_BLOCK, &sigs, nullptr);

    httplib::Server server;
    TFaults faults;

    server.Post("/service", [&](const httplib::Request& req, httplib::Response& res) {
        const TEnvelope e = ReadEnvelope(req.body);
        if (!e.Ok || e.Sid.isEmpty()) {
            res.status = 400;
            res.set_content(
                "<fault "
                "xmlns=\"urn:ovra:envelope\"><code>400</code><message>请求报文格式错误</message></fault>",
                "application/xml; charset=utf-8");
            return;
        }
        if (ApplyFault(faults, e.Sid, false, res))
            return;
        // The platform reads the body as XML: a fragment that is not
        // well-formed (a value put in unescaped, say) is refused.
        if (!WellFormedFragment(e.Body)) {
            res.status = 400;
            res.set_content(
                "<fault "
                "xmlns=\"urn:ovra:envelope\"><code>400</code><message>请求报文格式错误</message></fault>",
                "application/xml; charset=utf-8");
            return;
        }
        Send(res, world.CallService(e.Sid, e.Djxh, e.Nsrsbh, e.Body));
    });
    server.Post(R"(/remote/([^/]+)/([^/]+))", [&](const httplib::Request& req, httplib::Response& res) {
        const QString sid = QString::fromStdString(req.matches[1]);
        const QString op = QString::fromStdString(req.matches[2]);
        if (ApplyFault(faults, sid + QLatin1Char('/') + op, true, res) || ApplyFault(faults, op, true, res))
            return;
        bool ok = false;
        const QJsonObject params = ParseObject(req.body, ok);
        Send(res, world.Invoke(sid, op, params));
    });
    auto revocation = [&](const httplib::Request& req, httplib::Response& res) {
        TFault f;
        if (faults.Take(QStringLiteral("CA_REVOCATION"), f)) {
            if (f.Kind == QLatin1String("business")) {
                const QString msg = f.Message.isEmpty() ? QStringLiteral("证书状态服务暂不可用") : f.Message;
                res.set_content(
                    QJsonDocument(QJsonObject{{"error", msg}}).toJson(QJsonDocument::Compact).toStdString(),
                    "application/json; charset=utf-8");
                return;
            }
            f.Times = 1;
            faults.Set(QStringLiteral("CA_REVOCATION#"), f);
            if (ApplyFault(faults, QStringLiteral("CA_REVOCATION#"), true, res))
                return;
        }
        bool ok = false;
        const QJsonObject o = ParseObject(req.body, ok);
        Send(res, world.Revocation(o));
    };
    server.Post("/ca/revocation", revocation);
    server.Get("/ping", [&](const httplib::Request&, httplib::Response& res) {
        if (ApplyFault(faults, QStringLiteral("PING"), false, res))
            return;
        res.set_content("pong", "text/plain");
    });
    // Courseware the lists link to: a thumbnail and a page to play it.
    server.Get(R"(/courseware/([A-Za-z0-9_-]+)/thumb\.png)",
               [&](const httplib::Request& req, httplib::Response& res) {
                   QFile f(world.SeedDir() + QStringLiteral("/courseware/") +
                           QString::fromStdString(req.matches[1]) + QStringLiteral(".png"));
                   if (!f.open(QIODevice::ReadOnly)) {
                       res.status = 404;
                       return;
                   }
                   res.set_content(f.readAll().toStdString(), "image/png");
               });
    server.Get(R"(/courseware/([A-Za-z0-9_-]+)/play\.html)", [&](const httplib::Request& req,
                                                                 httplib::Response& res) {
        const QJsonObject k = world.Courseware(QString::fromStdString(req.matches[1]));
        if (k.isEmpty()) {
            res.status = 404;
            return;
        }
        const QString html =
            QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                           "<body><h1>%1</h1><p>%2</p><img src=\"thumb.png\" alt=\"\"></body></html>")
                .arg(k.value(QStringLiteral("kjmc")).toString().toHtmlEscaped(),
                     k.value(QStringLiteral("description")).toString().toHtmlEscaped());
        res.set_content(html.toStdString(), "text/html; charset=utf-8");
    });

    server.Post("/_admin/fault", [&](const httplib::Request& req, httplib::Response& res) {
        bool ok = false;
        const QJsonObject o = ParseObject(req.body, ok);
        TFault f;
        f.Kind = o.value(QStringLiteral("kind")).toString();
        f.Ms = o.value(QStringLiteral("ms")).toInt();
        f.HttpStatus = o.value(QStringLiteral("status")).toInt(500);
        f.Message = o.value(QStringLiteral("message")).toString();
        f.Times = o.value(QStringLiteral("times")).toInt(0);
        static const QStringList kinds = {"delay", "http", "drop", "empty", "malformed", "business"};
        const QString sid = o.value(QStringLiteral("serviceId")).toString();
        if (!ok || sid.isEmpty() || !kinds.contains(f.Kind)) {
            res.status = 400;
            res.set_content(
                "{\"error\":\"serviceId and kind (delay|http|drop|empty|malformed|business) are required\"}",
                "application/json");
            return;
        }
        faults.Set(sid, f);
        res.set_content("{\"ok\":true}", "application/json");
    });
    server.Post("/_admin/fault/clear", [&](const httplib::Request& req, httplib::Response& res) {
        bool ok = false;
        const QJsonObject o = ParseObject(req.body, ok);
        faults.Clear(o.value(QStringLiteral("serviceId")).toString());
        res.set_content("{\"ok\":true}", "application/json");
    });
    server.Post("/_admin/reset", [&](const httplib::Request&, httplib::Response& res) {
        world.Reset();
        faults.Clear(QString());
        res.set_content("{\"ok\":true}", "application/json");
    });
    server.Get("/_admin/world", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(QJsonDocument(world.Dump()).toJson().toStdString(),
                        "application/json; charset=utf-8");
    });

    const int bound = port > 0 ? (server.bind_to_port("127.0.0.1", port) ? port : -1)
                               : server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) {
        std::fprintf(stderr, "taxsim: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    world.SetBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(bound));
    std::printf("taxsim listening on http://127.0.0.1:%d\n", bound);

    std::unique_ptr<httplib::SSLServer> tls;
    std::thread tlsThread;
    if (tlsPort >= 0) {
        const std::string cert = (root + QStringLiteral("/sollent.dll")).toStdString();
        const std::string key = (keys + QStringLiteral("/sollent.key")).toStdString();
        const std::string clientCa = (keys + QStringLiteral("/clientca.crt")).toStdString();
        tls = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str(), clientCa.c_str());
        const int tlsBound = !tls->is_valid() ? -1
                             : tlsPort > 0    ? (tls->bind_to_port("127.0.0.1", tlsPort) ? tlsPort : -1)
                                              : tls->bind_to_any_port("127.0.0.1");
        if (tlsBound <= 0) {
            std::fprintf(stderr, "taxsim: cannot serve TLS on 127.0.0.1:%d\n", tlsPort);
            return 1;
        }
        tls->Post("/ca/revocation", revocation);
        tls->Get("/ping", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("pong", "text/plain");
        });
        std::printf("taxsim tls listening on https://127.0.0.1:%d\n", tlsBound);
        tlsThread = std::thread([&] { tls->listen_after_bind(); });
    }
    std::fflush(stdout);

    std::thread waiter([&] {
        int sig = 0;
        sigwait(&sigs, &sig);
        server.stop();
    });
    server.listen_after_bind();
    if (tls) {
        tls->stop();
        tlsThread.join();
    }
    // Stopped by a signal: the waiter has returned. Stopped otherwise: wake it.
    if (waiter.joinable()) {
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
    }
    std::printf("taxsim stopped\n");
    return 0;
}
