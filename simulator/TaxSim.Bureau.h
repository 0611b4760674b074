#pragma once
// The bureau's web sites, as the client's embedded browser meets them, on
// loopback addresses of their own (the ports are fixed by the bureau):
//   internal host :9906  /hlwsb/login.html            the service hall's login page
//                        POST /hlwsb/checkHlwsbLogin.do  taxpayer number + secret -> session
//                        /hlwsb/main_fca.html         the main page (needs the session)
//   internal host :9911  POST /web/server/gdsgjwt/gdsgjwtDsToGsLogin.do  signed platform login
//                        /web/hntaxclient/wsbs.html   the transfer page
//                        /web/taxclient/ssoLogin.do   single sign-on into the main page
//   public host   :9906  /hlwsb/login.html            the public login page ("session rejected")
//   public host   :9921  /taxclient/manage/login.html, POST checkQyLogin.do, main.html
// and on taxsim's own address:
//   POST/GET /sbf/ssoLogin            the social-insurance site entered with a token
//   GET  /_admin/bureau/seen          the last requests the sites received
// A page that needs the session and has none redirects to the public login page.
#include "TaxSim.Server.h"

#include <QJsonArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TSimWorld;

class TSimBureau {
public:
    // Decides a request by an injected fault (key: the request's path);
    // true when it has answered.
    using TFaultHook = std::function<bool(const QString& AKey, bool AJson, httplib::Response& ARes)>;

    TSimBureau(TSimWorld& AWorld, TFaultHook AFault);
    ~TSimBureau();

    // Listens on the four sites; false with the reason when one cannot.
    bool Start(const QString& AInternalHost, const QString& APublicHost, QString& AError);
    // The routes on taxsim's own server.
    void Mount(httplib::Server& AMain);
    void Stop();

    static constexpr int HallPort = 9906;
    static constexpr int SsoPort = 9911;
    static constexpr int ClientPort = 9921;

private:
    void MountInternalHall(TSimServer& AServer);
    void MountSso(TSimServer& AServer);
    void MountPublicHall(TSimServer& AServer);
    void MountClientHall(TSimServer& AServer);
    void Seen(const httplib::Request& AReq, const QString& ASite);
    // A hall's login check: taxpayer number and secret; a session cookie
    // of this name when they match.
    void CheckLogin(const httplib::Request& AReq, httplib::Response& ARes, const char* ACookie);
    // Session cookie value -> taxpayer number.
    QString NewSession(const QString& ANsrsbh);
    QString SessionTaxpayer(const httplib::Request& AReq, const char* ACookie);
    bool Fault(const httplib::Request& AReq, bool AJson, httplib::Response& ARes);

    TSimWorld& FWorld;
    TFaultHook FFault;
    QString FInternal; // "http://host"
    QString FPublic;
    std::vector<std::unique_ptr<TSimServer>> FServers;
    std::vector<std::thread> FThreads;
    std::mutex FLock;
    std::map<QString, QString> FSessions;
    QJsonArray FSeen;
    int FCounter = 0;
};
