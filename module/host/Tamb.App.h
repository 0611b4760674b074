#pragma once
// The application object and its context: settings, session and shell.
#include "Tamb.Core.h"

#include <QObject>
#include <QReadWriteLock>
#include <functional>
#include <memory>

class TPersister;

// The current taxpayer as the session knows it (a row of "t_taxpayers").
struct TAMB_API TSessionTaxpayer {
    QString Id;
    QString djxh;
    QString nsrsbh;
    QString nsrmc;
    bool IsEmpty() const { return Id.isEmpty() && djxh.isEmpty(); }
};

// The local user logged in to the client (a row of "xt_user").
struct TAMB_API TSessionUser {
    QString Id;
    QString LoginId;
    QString Name;
    QString NickName;
    QString PortraitPicture;
    bool IsAdmin = false;
    bool IsEmpty() const { return Id.isEmpty(); }
};

// Host settings: an INI file in the config folder over the defaults shipped
// in resources/config/settings.ini.
class TAMB_API ISettings {
public:
    virtual ~ISettings() = default;
    virtual QString GetValue(const QString& key) const = 0;
    virtual void SetValue(const QString& key, const QString& value) = 0;
    // Writes the values set so far to the user's INI file; raises
    // ETambException when it could not be written.
    virtual void Save() = 0;
};

// Per-run session state. Thread-safe: tasks read it from executor threads.
class TAMB_API ISession {
public:
    virtual ~ISession() = default;
    virtual TSessionTaxpayer GetCurrentTaxpayer() const = 0;
    virtual void SetCurrentTaxpayer(const TSessionTaxpayer& taxpayer) = 0;
    virtual TSessionUser GetCurrentUser() const = 0;
    virtual void SetCurrentUser(const TSessionUser& user) = 0;
    virtual QVariant GetValue(const QString& key) const = 0;
    virtual void SetValue(const QString& key, const QVariant& value) = 0;
};

// What the client window offers the module.
class TAMB_API IShell {
public:
    virtual ~IShell() = default;
    // Makes the taxpayer with this id current (see
    // TSessionManager::SwitchTaxpayer for the password) and shows it.
    virtual void SwitchTaxpayer(const QString& taxpayerId, const QString& password) = 0;
    // Refreshes whatever shows the current user after a user switch.
    virtual void AfterUserSwitched() = 0;
};

class TAMB_API IAppContext {
public:
    virtual ~IAppContext() = default;
    virtual ISettings& GetSettings() = 0;
    virtual ISession& GetSession() = 0;
    virtual IShell& GetShell() = 0;
};

// Emits the changes of the session so windows can follow them.
class TAMB_API TSessionNotifier : public QObject {
    Q_OBJECT
public:
    static TSessionNotifier* Instance();
signals:
    void CurrentTaxpayerChanged();
    void CurrentUserChanged();
};

class TAMB_API TApp {
public:
    static IAppContext& GetContext();
    // True when the installation runs in a tax hall (setting "HALL_VERSION" = "1").
    static bool IsHallVersion();
    // Folder of the local database, logs and attachments.
    static QString GetLocalDataDir();
    // Folder of the user's settings file.
    static QString GetConfigDir();

    // The client window installs its shell; until then a shell that only
    // updates the session is used.
    static void SetShell(IShell* shell);
    // Points the application at other folders (tests, the demo run). Empty
    // texts keep the current value.
    static void Configure(const QString& rootPath, const QString& dataDir, const QString& configDir);
    // Drops the cached settings and session so the next use starts afresh.
    static void Reset();
    // Loads Qt's Chinese translations and makes Chinese the default locale.
    // Runs by itself when the application object is made; false when a
    // translation file is missing.
    static bool InstallTranslations();
};

class TAMB_API TTambApp {
public:
    // The installation folder: OVRA_ROOT, else the folder of the program.
    static QString GetRootPath();
};

// Logs a local user in to the client and switches the current taxpayer.
class TAMB_API TSessionManager {
public:
    // Session value: "Y" when switching the taxpayer asks for the taxpayer's
    // online-bureau password. Set at each login from the setting
    // SWITCH_TAXPAYER_REQUIRE_PASSWORD.
    static constexpr const char* RequirePasswordKey = "switchTaxpayerRequirePassword";
    static constexpr const char* RequirePasswordSetting = "SWITCH_TAXPAYER_REQUIRE_PASSWORD";

    // Logs the user with this id in through the module's user service
    // (IUserService::Login, which checks the password and finds the
    // administrator role) and makes the user current. A removed user cannot
    // log in. On failure returns false, fills AError with a message for the
    // user and leaves the current user as it was.
    static bool SetCurrentUser(const QString& userId, const QString& password, QString& AError);

    static bool SwitchTaxpayerRequiresPassword();
    // Makes the taxpayer with this id current. When the session asks for the
    // password, APassword must be the taxpayer's online-bureau password: the
    // platform checks it with the taxpayer's bureau login. Raises
    // ETambException with a message for the user, the current taxpayer
    // unchanged, when the taxpayer is unknown or the password is refused.
    static void SwitchTaxpayer(const QString& taxpayerId, const QString& password);
    // The taxpayer the client had current last time (empty when none).
    static QString LastTaxpayerId();
    static void RememberTaxpayer(const QString& id);
    // Makes the remembered taxpayer current; false when there is none or
    // its record is gone.
    static bool RestoreTaxpayer();
};
