/*
 * Serves simulated versions of the bureau's web sites. These are an internal hall with form login,
 * a single sign-on entry that accepts a signed, time-limited request, a public login page for
 * visitors without a session, a client hall with its own login, and a social-insurance entry
 * mounted on a separate main server. Start runs each site on its own server and thread. Sessions
 * are random tokens mapped to taxpayer numbers in FSessions, and each request a handler sees is
 * logged in FSeen; both are guarded by FLock. Taxpayers come from the shared TSimWorld, and an
 * optional fault hook can answer most page requests instead of the normal handler.
 */
#include "TaxSim.Bureau.h"

#include "TaxSim.World.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QUuid>

namespace {
// The internal hall and the SSO site set and read this same cookie name, so a session opened by
// SSO is what the hall's main page finds.
const char* kHallCookie = "HLWSB_SESSION";
const char* kClientCookie = "TAXCLIENT_SESSION";

// A missing parameter gives empty text, and surrounding blanks are trimmed, so " 123 " matches
// "123".
QString Param(const httplib::Request& req, const char* name) {
    return QString::fromStdString(req.get_param_value(name)).trimmed();
}

void Html(httplib::Response& res, const QString& html) {
    res.set_content(html.toStdString(), "text/html; charset=utf-8");
}

void Json(httplib::Response& res, const QJsonObject& o) {
    res.set_content(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(), "application/json; charset=utf-8");
}

// A page of the bureau. Its own style sheet and script sit in the head, as
// the bureau's pages have them; the client takes them away on login pages.
QString Page(const QString& title, const QString& body, const QString& ownScript = QString()) {
    // The title and script path are HTML-escaped, but the body goes in as given, so each caller
    // escapes its own values. The multi-argument arg fills %1, %2 and %3 in one pass, so a "%1"
    // inside the body stays literal.
    return QStringLiteral(
               "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title>"
               "<link rel=\"stylesheet\" href=\"/static/bureau.css\">"
               "<style>body{font-family:sans-serif;margin:0;color:#222;background:#f3f6fa}"
               ".top{background:#b3262d;color:#fff;padding:14px 28px;font-size:20px}"
               ".main{margin:28px auto;max-width:720px;background:#fff;border:1px solid #dde3ea;padding:24px 32px}"
               "label{display:inline-block;width:110px}input{margin:6px 0;padding:4px;width:220px}"
               "#msg{color:#b3262d;min-height:1.5em}.menu li{margin:6px 0}</style>"
               "%3</head><body><div class=\"top\">国家税务总局 网上办税服务厅</div>"
               "<div class=\"main\">%2</div></body></html>")
        .arg(title.toHtmlEscaped(), body,
             ownScript.isEmpty() ? QString()
                                 : QStringLiteral("<script src=\"%1\"></script>").arg(ownScript.toHtmlEscaped()));
}

QString LoginForm(const QString& heading) {
    // onsubmit returns false, so the form never posts by itself; a script has to read the fields
    // and send them.
    return QStringLiteral("<h2>%1</h2><form id=\"loginForm\" onsubmit=\"return false\">"
                          "<div><label for=\"nsrsbh\">纳税人识别号：</label><input id=\"nsrsbh\" name=\"nsrsbh\"></div>"
                          "<div><label for=\"password\">登录密码：</label>"
                          "<input id=\"password\" name=\"password\" type=\"password\"></div>"
                          "<div id=\"msg\"></div><button id=\"btnLogin\" type=\"submit\">登录</button></form>")
        .arg(heading.toHtmlEscaped());
}

QString MainPage(const QString& heading, const QJsonObject& t) {
    const QString nsrmc = t.value(QStringLiteral("nsrmc")).toString();
    const QString nsrsbh = t.value(QStringLiteral("nsrsbh")).toString();
    return Page(heading, QStringLiteral("<h2>%1</h2><p>欢迎您，<span id=\"nsrmc\">%2</span></p>"
                                        "<p>纳税人识别号：<span id=\"nsrsbh\">%3</span></p>"
                                        "<ul class=\"menu\"><li>增值税及附加税费申报</li><li>消费税及附加税费申报</li>"
                                        "<li>发票使用</li><li>税费缴纳</li><li>涉税信息查询</li></ul>")
                              .arg(heading.toHtmlEscaped(), nsrmc.toHtmlEscaped(), nsrsbh.toHtmlEscaped()));
}

// HMAC-SHA256 of the taxpayer number followed by the timestamp, under a fixed key, as lower-case
// hex. The SSO entry recomputes it and compares it with the request's "sign".
QByteArray Sign(const QString& nsrsbh, const QString& timestamp) {
    return QMessageAuthenticationCode::hash((nsrsbh + timestamp).toUtf8(), "taxsim-sign", QCryptographicHash::Sha256)
        .toHex();
}

// The request's cookie of this name; empty when there is none.
QString Cookie(const httplib::Request& req, const char* name) {
    // Splits the header on ";" and compares trimmed names; the first match wins. For "a=1;
    // HLWSB_SESSION=xyz" it returns "xyz". A part with no "=" before its value is skipped.
    const QString header = QString::fromStdString(req.get_header_value("Cookie"));
    for (const QString& part : header.split(QLatin1Char(';'))) {
        const int eq = part.indexOf(QLatin1Char('='));
        if (eq > 0 && part.left(eq).trimmed() == QLatin1String(name))
            return part.mid(eq + 1).trimmed();
    }
    return QString();
}
} // namespace

TSimBureau::TSimBureau(TSimWorld& AWorld, TFaultHook AFault) : FWorld(AWorld), FFault(std::move(AFault)) {}

// Stops the servers and joins their threads before the members go, because every handler captures
// this.
TSimBureau::~TSimBureau() {
    Stop();
}

// True only when the hook has written the response. AJson tells the hook whether the route
// normally answers with JSON. Without a hook, every request goes on.
bool TSimBureau::Fault(const httplib::Request& AReq, bool AJson, httplib::Response& ARes) {
    return FFault && FFault(QString::fromStdString(AReq.path), AJson, ARes);
}

void TSimBureau::Seen(const httplib::Request& AReq, const QString& ASite) {
    // The logged body is cut to 4096 characters, and a request carrying a password is logged as
    // "(login form)".
    QString body = QString::fromStdString(AReq.body).left(4096);
    // The logins' secrets are not kept.
    if (AReq.has_param("password"))
        body = QStringLiteral("(login form)");
    QJsonObject params;
    for (const auto& [name, value] : AReq.params)
        if (name != "password")
            params.insert(QString::fromStdString(name), QString::fromStdString(value));
    std::lock_guard<std::mutex> l(FLock);
    FSeen.append(QJsonObject{{"site", ASite},
                             {"params", params},
                             {"method", QString::fromStdString(AReq.method)},
                             {"path", QString::fromStdString(AReq.path)},
                             {"contentType", QString::fromStdString(AReq.get_header_value("Content-Type"))},
                             {"body", body}});
    // Only the latest 200 requests are kept; the oldest is dropped first.
    while (FSeen.size() > 200)
        FSeen.removeFirst();
}

QString TSimBureau::NewSession(const QString& ANsrsbh) {
    // A random UUID as 32 hex digits. Sessions are never removed, so each token issued stays
    // usable for the life of the bureau.
    const QString token = QUuid::createUuid().toString(QUuid::Id128);
    std::lock_guard<std::mutex> l(FLock);
    FSessions[token] = ANsrsbh;
    return token;
}

// Empty text when the cookie is missing or names no session.
QString TSimBureau::SessionTaxpayer(const httplib::Request& AReq, const char* ACookie) {
    const QString token = Cookie(AReq, ACookie);
    std::lock_guard<std::mutex> l(FLock);
    const auto it = FSessions.find(token);
    return it == FSessions.end() ? QString() : it->second;
}

bool TSimBureau::Start(const QString& AInternalHost, const QString& APublicHost, QString& AError) {
    // Set before any server starts, because handlers build their redirect addresses from these.
    FInternal = QStringLiteral("http://") + AInternalHost;
    FPublic = QStringLiteral("http://") + APublicHost;
    struct TSite {
        QString Host;
        int Port;
        void (TSimBureau::*Mount)(TSimServer&);
    };
    const TSite sites[] = {{AInternalHost, HallPort, &TSimBureau::MountInternalHall},
                           {AInternalHost, SsoPort, &TSimBureau::MountSso},
                           {APublicHost, HallPort, &TSimBureau::MountPublicHall},
                           {APublicHost, ClientPort, &TSimBureau::MountClientHall}};
    TSimServerLimits limits;
    limits.Workers = 8;
    for (const TSite& site : sites) {
        auto server = std::make_unique<TSimServer>(limits);
        (this->*site.Mount)(*server);
        // Bind returns the port it got; any other value counts as failure. The servers bound so
        // far are then shut down and AError names the host and port, so a partly started bureau
        // never serves.
        if (server->Bind(site.Host.toStdString(), site.Port) != site.Port) {
            AError = QStringLiteral("cannot listen on %1:%2").arg(site.Host).arg(site.Port);
            Stop();
            return false;
        }
        FServers.push_back(std::move(server));
    }
    // Listening starts only once every site is bound, with one thread per server.
    for (auto& server : FServers)
        FThreads.emplace_back([s = server.get()] { s->listen_after_bind(); });
    return true;
}

void TSimBureau::Stop() {
    // Each server is shut down before the joins so that its listen call returns and the thread can
    // end. A second call finds both lists empty and does nothing.
    for (auto& server : FServers)
        server->Shutdown();
    for (auto& t : FThreads)
        if (t.joinable())
            t.join();
    FThreads.clear();
    FServers.clear();
}

void TSimBureau::CheckLogin(const httplib::Request& AReq, httplib::Response& ARes, const char* ACookie) {
    // Success sets a session cookie under the given name and answers {"success":true}. The session
    // stores the taxpayer's own number from the world, not the posted text. A failure answers with
    // code NO_TAXPAYER or SECRET_ERROR and sets no cookie.
    const QJsonObject t = FWorld.TaxpayerByNsrsbh(Param(AReq, "nsrsbh"));
    if (t.isEmpty()) {
        Json(ARes, {{"success", false}, {"code", "NO_TAXPAYER"}, {"message", "纳税人识别号不存在"}});
        return;
    }
    if (t.value(QStringLiteral("stbSecret")).toString() != Param(AReq, "password")) {
        Json(ARes, {{"success", false}, {"code", "SECRET_ERROR"}, {"message", "登录密码错误"}});
        return;
    }
    const QString token = NewSession(t.value(QStringLiteral("nsrsbh")).toString());
    ARes.set_header("Set-Cookie",
                    (QStringLiteral("%1=%2; Path=/; HttpOnly").arg(QLatin1String(ACookie), token)).toStdString());
    Json(ARes, {{"success", true}});
}

void TSimBureau::MountInternalHall(TSimServer& AServer) {
    const QString site = QStringLiteral("hall");
    AServer.Get("/hlwsb/login.html", [this, site](const httplib::Request& req, httplib::Response& res) {
        Seen(req, site);
        if (Fault(req, false, res))
            return;
        Html(res, Page(QStringLiteral("网上办税服务厅登录"), LoginForm(QStringLiteral("网上办税服务厅登录")),
                       QStringLiteral("/hlwsb/js/login.js")));
    });
    AServer.Get("/hlwsb/js/login.js", [](const httplib::Request&, httplib::Response& res) {
        // The bureau's own login script; the client's login replaces it.
        res.set_content("window.__bureauLoginScript = true;", "text/javascript");
    });
    AServer.Post("/hlwsb/checkHlwsbLogin.do", [this, site](const httplib::Request& req, httplib::Response& res) {
        Seen(req, site);
        if (Fault(req, true, res))
            return;
        CheckLogin(req, res, kHallCookie);
    });
    AServer.Get("/hlwsb/main_fca.html", [this, site](const httplib::Request& req, httplib::Response& res) {
        Seen(req, site);
        if (Fault(req, false, res))
            return;
        const QJsonObject t = FWorld.TaxpayerByNsrsbh(SessionTaxpayer(req, kHallCookie));
        // Without a hall session the visitor is sent to the public site's login page, which says
        // the login has expired.
        if (t.isEmpty()) {
            res.set_redirect((FPublic + QStringLiteral(":9906/hlwsb/login.html")).toStdString());
            return;
        }
        Html(res, MainPage(QStringLiteral("网上办税服务厅"), t));
    });
}

void TSimBureau::MountSso(TSimServer& AServer) {
    const QString site = QStringLiteral("sso");
    AServer.Post("/web/server/gdsgjwt/gdsgjwtDsToGsLogin.do",
                 [this, site](const httplib::Request& req, httplib::Response& res) {
                     Seen(req, site);
                     if (Fault(req, false, res))
                         return;
                     const QString nsrsbh = Param(req, "nsrsbh");
                     const QString ts = Param(req, "timestamp");
                     const QJsonObject t = FWorld.TaxpayerByNsrsbh(nsrsbh);
                     const qint64 age = QDateTime::currentMSecsSinceEpoch() - ts.toLongLong();
                     // The timestamp is in milliseconds and may be up to one minute ahead of this
                     // clock and under ten minutes behind it. Example: a stamp 700000 ms old gives
                     // age 700000, which is not below 600000, so the request is sent to login. A
                     // non-numeric stamp reads as 0 and fails the same way. The sign and ssdabh
                     // must match too.
                     const bool ok = !t.isEmpty() && !ts.isEmpty() && age >= -60000 && age < 600000 &&
                                     Param(req, "sign").toLatin1() == Sign(nsrsbh, ts) &&
                                     Param(req, "ssdabh") == t.value(QStringLiteral("ssdabh")).toString();
                     if (!ok) {
                         res.set_redirect((FPublic + QStringLiteral(":9906/hlwsb/login.html")).toStdString());
                         return;
                     }
                     // Success opens a hall session under the shared cookie and moves on to the
                     // transfer page.
                     const QString token = NewSession(nsrsbh);
                     res.set_header("Set-Cookie", (QStringLiteral("%1=%2; Path=/; HttpOnly")
                                                       .arg(QLatin1String(kHallCookie), token))
                                                      .toStdString());
                     res.set_redirect("/web/hntaxclient/wsbs.html");
                 });
    AServer.Get("/web/hntaxclient/wsbs.html", [this, site](const httplib::Request& req, httplib::Response& res) {
        Seen(req, site);
        if (Fault(req, false, res))
            return;
        Html(res, Page(QStringLiteral("网上办税服务厅"),
                       QStringLiteral("<h2>身份认证通过</h2><p id=\"trans\">正在进入网上办税服务厅，请稍候……</p>"),
                       QStringLiteral("/web/hntaxclient/js/wsbs.js")));
    });
    AServer.Get("/web/hntaxclient/js/wsbs.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("window.__bureauTransScript = true;", "text/javascript");
    });
    AServer.Get("/web/taxclient/ssoLogin.do", [this, site](const httplib::Request& req, httplib::Response& res) {
        Seen(req, site);
        if (Fault(req, false, res))
            return;
        // Both the exact RJBB_DM value and a live hall session are required; either one missing
        // sends the visitor back to login.
        if (req.get_param_value("RJBB_DM") != "333333" || SessionTaxpayer(req, kHallCookie).isEmpty()) {
            res.set_redirect((FPublic + QStringLiteral(":9906/hlwsb/login.html")).toStdString());
            return;
        }
        // Goes on to the internal hall's main page, which reads the same hall session.
        res.set_redirect((FInternal + QStringLiteral(":9906/hlwsb/main_fca.html")).toStdString());
    });
}

void TSimBureau::MountPublicHall(TSimServer& AServer) {
    const QString site = QStringLiteral("public");
    // There is no fault hook here, so the page that failed sessions are sent to always answers.
    AServer.Get("/hlwsb/login.html", [this, site](const httplib::Request& req, httplib::Response& res) {
        Seen(req, site);
        Html(res, Page(QStringLiteral("电子税务局登录"),
                       QStringLiteral("<h2>电子税务局</h2><p>您的登录已失效，请重新登录。</p>") +
                           LoginForm(QStringLiteral("用户登录"))));
    });
}

void TSimBureau::MountClientHall(TSimServer& AServer) {
    const QString site = QStringLiteral("client");
    AServer.Get("/taxclient/manage/login.html", [this, site](const httplib::Request& req, httplib::Response& res) {
        Seen(req, site);
        if (Fault(req, false, res))
            return;
        Html(res, Page(QStringLiteral("办税服务厅登录"), LoginForm(QStringLiteral("办税服务厅（客户端）登录"))));
    });
    AServer.Post("/taxclient/manage/checkQyLogin.do", [this, site](const httplib::Request& req, httplib::Response& res) {
        Seen(req, site);
        if (Fault(req, true, res))
            return;
        // Client-hall sessions use their own cookie, so a hall session does not open the client
        // hall's main page.
        CheckLogin(req, res, kClientCookie);
    });
    AServer.Get("/taxclient/manage/main.html", [this, site](const httplib::Request& req, httplib::Response& res) {
        Seen(req, site);
        if (Fault(req, false, res))
            return;
        const QJsonObject t = FWorld.TaxpayerByNsrsbh(SessionTaxpayer(req, kClientCookie));
        if (t.isEmpty()) {
            res.set_redirect((FPublic + QStringLiteral(":9906/hlwsb/login.html")).toStdString());
            return;
        }
        Html(res, MainPage(QStringLiteral("办税服务厅（客户端）"), t));
    });
}

void TSimBureau::Mount(httplib::Server& AMain) {
    // The social-insurance site, entered with a token from the back end
    // ("D0011"): posted as a form ("token=..."), or in the address, either
    // as "&token=..." or as "&NSRDZDAH=..&sbType=..&webLoginToken=..". The
    // page shows the taxpayer the token was given to.
    auto sbf = [this](const httplib::Request& req, httplib::Response& res) {
        Seen(req, QStringLiteral("sbf"));
        if (Fault(req, false, res))
            return;
        // A POST must be form-encoded. A POST of another type, or any request without a token, is
        // refused with status 400.
        const bool post = req.method == "POST";
        const bool form = QString::fromStdString(req.get_header_value("Content-Type"))
                              .startsWith(QLatin1String("application/x-www-form-urlencoded"));
        const bool webLogin = req.has_param("webLoginToken");
        // When webLoginToken is present it takes precedence, and token is not read.
        const QString token = Param(req, webLogin ? "webLoginToken" : "token");
        auto refuse = [&](const QString& why) {
            res.status = 400;
            Html(res, Page(QStringLiteral("社保费申报系统"),
                           QStringLiteral("<h2>社保费申报系统</h2><p id=\"msg\">单点登录失败：%1</p>")
                               .arg(why.toHtmlEscaped())));
        };
        if ((post && !form) || token.isEmpty())
            return refuse(QStringLiteral("缺少登录凭证。"));
        const QJsonObject t = FWorld.TaxpayerBySbfToken(token);
        if (t.isEmpty())
            return refuse(QStringLiteral("登录凭证无效。"));
        QString how = post ? QStringLiteral("表单提交") : QStringLiteral("地址参数");
        // The address form must also carry the taxpayer's nsrdzdah. sbType "1" is reported as a CA
        // user, and any other value as an ordinary user.
        if (webLogin) {
            if (Param(req, "NSRDZDAH") != t.value(QStringLiteral("nsrdzdah")).toString())
                return refuse(QStringLiteral("纳税人电子档案号不符。"));
            how += Param(req, "sbType") == QLatin1String("1") ? QStringLiteral("（CA用户）")
                                                              : QStringLiteral("（普通用户）");
        }
        Html(res, Page(QStringLiteral("社保费申报系统"),
                       QStringLiteral("<h2>社保费申报系统</h2><p id=\"msg\">单点登录成功，欢迎使用社保费申报系统。</p>"
                                      "<p>纳税人名称：<span id=\"nsrmc\">%1</span></p>"
                                      "<p>纳税人识别号：<span id=\"nsrsbh\">%2</span></p>"
                                      "<p>登录方式：<span id=\"how\">%3</span></p>")
                           .arg(t.value(QStringLiteral("nsrmc")).toString().toHtmlEscaped(),
                                t.value(QStringLiteral("nsrsbh")).toString().toHtmlEscaped(), how.toHtmlEscaped())));
    };
    // POST and GET share one handler, which tells them apart by req.method.
    AMain.Post("/sbf/ssoLogin", sbf);
    AMain.Get("/sbf/ssoLogin", sbf);
    // Returns the logged requests, oldest first, as one JSON array, read under the lock the
    // handlers write under.
    AMain.Get("/_admin/bureau/seen", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> l(FLock);
        res.set_content(QJsonDocument(FSeen).toJson(QJsonDocument::Compact).toStdString(),
                        "application/json; charset=utf-8");
    });
}
