#pragma once
// The client's own settings as the settings form edits them: close
// behaviour, backup on exit and the HTTP proxy of the remote transport,
// over the host's key-value settings (GetSettings). The transport reads the
// proxy at every exchange, so a saved change counts from the next call on.
#include "Tamb.Core.h"

class ISettings;

class TAMB_API TClientSettings {
public:
    // Keys besides the transport's (TRemoteSettings).
    static constexpr const char* CloseOptionKey = "CLOSE_OPTION";               // "EXIT" or "HIDE"
    static constexpr const char* ShowCloseOptionUIKey = "SHOW_CLOSE_OPTION_UI"; // 1 = ask on close
    static constexpr const char* AutoBackupDataKey = "AUTO_BACKUP_DATA";        // 1 = back up on exit
    static constexpr const char* SafeDeclareUrlKey = "SAFE_DECLARE_URL";
    static constexpr const char* SystemUpgradeUrlKey = "SYSTEM_UPGRADE_URL";

    // The application's settings (TApp::GetContext().GetSettings()).
    TClientSettings();
    explicit TClientSettings(ISettings& ASettings) : FSettings(ASettings) {}

    QString GetProxyServerAddr() const;
    void SetProxyServerAddr(const QString& AValue);
    int GetProxyServerPort() const;
    void SetProxyServerPort(int AValue);
    QString GetProxyUserName() const;
    void SetProxyUserName(const QString& AValue);
    QString GetProxyPassword() const;
    void SetProxyPassword(const QString& AValue);
    bool GetUseProxy() const;
    void SetUseProxy(bool AValue);
    bool GetAutoBackupData() const;
    void SetAutoBackupData(bool AValue);
    bool GetShowCloseOptionUI() const;
    void SetShowCloseOptionUI(bool AValue);
    QString GetCloseOption() const;
    void SetCloseOption(const QString& AValue);
    // Shown, not edited here. Without a value of their own they are the
    // gateway's addresses.
    QString GetSafeDeclareUrl() const;
    QString GetSystemUpgradeUrl() const;

    // Writes the settings to the user's file; raises ETambException when
    // the file could not be written.
    void Persist();

    // The values this class edits, as they are now, and putting them back
    // (a save that failed half-way leaves nothing of itself behind).
    struct TSnapshot {
        QStringList Keys;
        QStringList Values;
    };
    TSnapshot Snapshot() const;
    void Restore(const TSnapshot& ASnapshot);

private:
    QString Get(const char* key) const;
    void Set(const char* key, const QString& value);

    ISettings& FSettings;
};
