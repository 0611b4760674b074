// taxsim: a loopback stand-in for the tax platform, the operator's back end
// and the certificate-revocation service.
//
//   taxsim [--port N] [--tls-port N] [--seed FILE] [--keys DIR] [--root DIR]
//          [--bureau-internal-host HOST --bureau-public-host HOST]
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
//   GET  /tzgg/detail?id=..       the bureau's page of one notice
//   POST /_admin/fault            {"serviceId":..,"kind":"delay|http|drop|empty|malformed|business",
//                                  "ms":..,"status":..,"message":..,"times":n}   (times 0 = until cleared)
//   POST /_admin/fault/clear      {"serviceId":..} or {} for all
//   POST /_admin/reset            back to the seed
//   GET  /_admin/world            the current world as JSON
//   GET  /_admin/status           {"delaying": requests held by a delay fault now}
//
// With the two bureau hosts (loopback addresses such as 127.0.0.2 and
// 127.0.0.3) it also serves the bureau's web sites on their fixed ports; see
// TaxSim.Bureau.h. A fault whose serviceId is a site's path applies there.
#include "TaxSim.Bureau.h"
#include "TaxSim.Media.h"
#include "TaxSim.Server.h"
#include "TaxSim.World.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QXmlStreamReader>

#include <cmath>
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
bool ApplyFault(TSimServer& server, TFaults& faults, const QString& sid, bool json, httplib::Response& res) {
    TFault f;
    if (!faults.Take(sid, f))
        return false;
    const std::string ct = json ? "application/json; charset=utf-8" : "application/xml; charset=utf-8";
    if (f.Kind == QLatin1String("delay")) {
        // Stopping taxsim ends the wait: the request is given up.
        if (server.Pause(std::chrono::milliseconds(f.Ms > 0 ? f.Ms : 1000)))
            return false; // then answer normally
        res.status = 503;
        res.set_header("Connection", "close");
        res.set_content("taxsim is stopping", "text/plain");
        return true;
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

// A whole number in [lo, hi]; an absent member reads as its default.
bool WholeNumber(const QJsonObject& o, const char* name, double lo, double hi, int& out, QString& error) {
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isUndefined() || v.isNull())
        return true;
    const double d = v.toDouble(std::nan(""));
    if (!v.isDouble() || std::floor(d) != d || d < lo || d > hi) {
        error = QStringLiteral("%1 must be a whole number from %2 to %3")
                    .arg(QLatin1String(name))
                    .arg(lo)
                    .arg(hi);
        return false;
    }
    out = int(d);
    return true;
}

// Reads a fault request; false with a message for the caller when any of it
// is unusable. A status that is no final HTTP status would go out as a
// broken status line, so it is refused here rather than sent.
bool ReadFault(const QJsonObject& o, QString& sid, TFault& f, QString& error) {
    static const QStringList kinds = {"delay", "http", "drop", "empty", "malformed", "business"};
    sid = o.value(QStringLiteral("serviceId")).toString();
    f.Kind = o.value(QStringLiteral("kind")).toString();
    if (sid.isEmpty() || !kinds.contains(f.Kind)) {
        error = QStringLiteral("serviceId and kind (delay|http|drop|empty|malformed|business) are required");
        return false;
    }
    const QJsonValue message = o.value(QStringLiteral("message"));
    if (!message.isUndefined() && !message.isNull() && !message.isString()) {
        error = QStringLiteral("message must be a text");
        return false;
    }
    f.Message = message.toString();
    int status = 0;
    if (!WholeNumber(o, "ms", 0, 3600000, f.Ms, error) ||
        !WholeNumber(o, "times", 0, 1000000, f.Times, error) ||
        !WholeNumber(o, "status", 0, 599, status, error))
        return false;
    // 0 or none: the default 500.
    if (status != 0 && status < 200) {
        error = QStringLiteral("status must be a final HTTP status from 200 to 599");
        return false;
    }
    f.HttpStatus = status == 0 ? 500 : status;
    return true;
}

QString NoticePage(const QJsonObject& n) {
    QString title, body;
    if (n.isEmpty()) {
        title = QStringLiteral("通知公告不存在");
        body = QStringLiteral("<p>该通知公告不存在或已撤销。</p>");
    } else {
        title = n.value(QStringLiteral("tzzy")).toString();
        QString text = n.value(QStringLiteral("tznr")).toString();
        if (text.isEmpty())
            text = title;
        body = QStringLiteral("<p class=\"date\">发布时间：%1</p>")
                   .arg(n.value(QStringLiteral("cjsj")).toString().left(19).toHtmlEscaped());
        for (const QString& para : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            body += QStringLiteral("<p>") + para.toHtmlEscaped() + QStringLiteral("</p>");
    }
    return QStringLiteral(
               "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title>"
               "<style>body{font-family:sans-serif;margin:32px 48px;color:#222;line-height:1.8}"
               "h1{font-size:22px;color:#1d5fa8;text-align:center}.date{color:#888;text-align:center}"
               "p{text-indent:2em}.date{text-indent:0}</style></head>"
               "<body><h1>%1</h1>%2</body></html>")
        .arg(title.toHtmlEscaped(), body);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int port = 0;
    int tlsPort = -1;
    QString seed, keys, root, bureauInternal, bureauPublic;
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
        else if (a == QLatin1String("--bureau-internal-host"))
            bureauInternal = next();
        else if (a == QLatin1String("--bureau-public-host"))
            bureauPublic = next();
        else {
            std::fprintf(stderr,
                         "usage: taxsim [--port N] [--tls-port N] [--seed FILE] [--keys DIR] [--root DIR]\n"
                         "              [--bureau-internal-host HOST --bureau-public-host HOST]\n");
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

    TSimServer server;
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
        if (ApplyFault(server, faults, e.Sid, false, res))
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
        if (ApplyFault(server, faults, sid + QLatin1Char('/') + op, true, res) ||
            ApplyFault(server, faults, op, true, res))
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
            if (ApplyFault(server, faults, QStringLiteral("CA_REVOCATION#"), true, res))
                return;
        }
        bool ok = false;
        const QJsonObject o = ParseObject(req.body, ok);
        Send(res, world.Revocation(o));
    };
    server.Post("/ca/revocation", revocation);
    server.Get("/ping", [&](const httplib::Request&, httplib::Response& res) {
        if (ApplyFault(server, faults, QStringLiteral("PING"), false, res))
            return;
        res.set_content("pong", "text/plain");
    });
    // Courseware the lists link to: a thumbnail, a page to play it and its clip.
    TaxSimAddCoursewarePages(server, world, root);

    // The bureau's notice page, as the client's notice form opens it.
    server.Get("/tzgg/detail", [&](const httplib::Request& req, httplib::Response& res) {
        const QJsonObject n = world.Notice(QString::fromStdString(req.get_param_value("id")));
        res.status = n.isEmpty() ? 404 : 200;
        res.set_content(NoticePage(n).toStdString(), "text/html; charset=utf-8");
    });

    server.Post("/_admin/fault", [&](const httplib::Request& req, httplib::Response& res) {
        bool ok = false;
        const QJsonObject o = ParseObject(req.body, ok);
        QString sid, error;
        TFault f;
        if (!ok)
            error = QStringLiteral("the body is not a JSON object");
        else
            ReadFault(o, sid, f, error);
        if (!error.isEmpty()) {
            res.status = 400;
            res.set_content(
                QJsonDocument(QJsonObject{{"error", error}}).toJson(QJsonDocument::Compact).toStdString(),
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
    server.Get("/_admin/status", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(QJsonDocument(QJsonObject{{"delaying", server.Pausing()}})
                            .toJson(QJsonDocument::Compact)
                            .toStdString(),
                        "application/json");
    });

    TSimBureau bureau(world, [&](const QString& key, bool json, httplib::Response& res) {
        return ApplyFault(server, faults, key, json, res);
    });
    bureau.Mount(server);

    const int bound = server.Bind("127.0.0.1", port);
    if (bound <= 0) {
        std::fprintf(stderr, "taxsim: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    world.SetBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(bound));
    std::printf("taxsim listening on http://127.0.0.1:%d\n", bound);
    if (!bureauInternal.isEmpty() && !bureauPublic.isEmpty()) {
        // Without its sites the rest of taxsim still serves.
        QString bureauError;
        if (bureau.Start(bureauInternal, bureauPublic, bureauError)) {
            world.SetBureauUrl(QStringLiteral("http://") + bureauInternal);
            std::printf("taxsim bureau on http://%s and http://%s\n", qPrintable(bureauInternal),
                        qPrintable(bureauPublic));
        } else {
            std::fprintf(stderr, "taxsim: the bureau's sites are not served: %s\n", qPrintable(bureauError));
        }
    }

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
        server.Shutdown();
    });
    server.listen_after_bind();
    bureau.Stop();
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
