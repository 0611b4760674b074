/*
 * Typed accessors over the application context's settings, keyed by constant names from
 * TRemoteSettings and TClientSettings. Flags are stored as "1"/"0" and read leniently, and the
 * proxy port is kept as decimal text. The two URL getters fall back to the gateway address when
 * nothing is stored. Snapshot copies the values of a fixed list of edited keys, and Restore writes
 * them back, so edits can be undone. Only Persist calls Save.
 */
#include "Tamb.Settings.h"

#include "Tamb.App.h"
#include "Tamb.Remote.h"
#include "Tamb.Remote.Transport.h"

namespace {
// Trimmed and lower-cased first, so " TRUE " and "y" count as on; "yes", "on" and an empty value
// count as off.
bool IsOn(const QString& v) {
    const QString t = v.trimmed().toLower();
    return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("y");
}
// The text IsOn reads back: "1" counts as on.
QString Flag(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// The keys Snapshot captures and Restore writes back. A key missing here is not undone by Restore,
// and the two URL keys are not in the list.
const char* const kEdited[] = {TRemoteSettings::ProxyAddr,         TRemoteSettings::ProxyPort,
                               TRemoteSettings::ProxyUser,         TRemoteSettings::ProxyPassword,
                               TRemoteSettings::UseProxy,          TClientSettings::CloseOptionKey,
                               TClientSettings::AutoBackupDataKey, TClientSettings::ShowCloseOptionUIKey};
} // namespace

TClientSettings::TClientSettings() : FSettings(TApp::GetContext().GetSettings()) {}

// Key constants are read as Latin-1, so their text must stay within that range to match the stored
// names.
QString TClientSettings::Get(const char* key) const {
    return FSettings.GetValue(QString::fromLatin1(key));
}
void TClientSettings::Set(const char* key, const QString& value) {
    FSettings.SetValue(QString::fromLatin1(key), value);
}

QString TClientSettings::GetProxyServerAddr() const {
    return Get(TRemoteSettings::ProxyAddr);
}
void TClientSettings::SetProxyServerAddr(const QString& AValue) {
    Set(TRemoteSettings::ProxyAddr, AValue);
}
int TClientSettings::GetProxyServerPort() const {
    // toInt gives 0 for empty or non-numeric text: " 8080 " reads as 8080, while "" or "80a" read
    // as 0.
    return Get(TRemoteSettings::ProxyPort).trimmed().toInt();
}
void TClientSettings::SetProxyServerPort(int AValue) {
    Set(TRemoteSettings::ProxyPort, QString::number(AValue));
}
QString TClientSettings::GetProxyUserName() const {
    return Get(TRemoteSettings::ProxyUser);
}
void TClientSettings::SetProxyUserName(const QString& AValue) {
    Set(TRemoteSettings::ProxyUser, AValue);
}
QString TClientSettings::GetProxyPassword() const {
    return Get(TRemoteSettings::ProxyPassword);
}
void TClientSettings::SetProxyPassword(const QString& AValue) {
    Set(TRemoteSettings::ProxyPassword, AValue);
}
bool TClientSettings::GetUseProxy() const {
    return IsOn(Get(TRemoteSettings::UseProxy));
}
void TClientSettings::SetUseProxy(bool AValue) {
    Set(TRemoteSettings::UseProxy, Flag(AValue));
}
bool TClientSettings::GetAutoBackupData() const {
    return IsOn(Get(AutoBackupDataKey));
}
void TClientSettings::SetAutoBackupData(bool AValue) {
    Set(AutoBackupDataKey, Flag(AValue));
}
bool TClientSettings::GetShowCloseOptionUI() const {
    return IsOn(Get(ShowCloseOptionUIKey));
}
void TClientSettings::SetShowCloseOptionUI(bool AValue) {
    Set(ShowCloseOptionUIKey, Flag(AValue));
}
QString TClientSettings::GetCloseOption() const {
    return Get(CloseOptionKey);
}
void TClientSettings::SetCloseOption(const QString& AValue) {
    Set(CloseOptionKey, AValue);
}

QString TClientSettings::GetSafeDeclareUrl() const {
    const QString v = Get(SafeDeclareUrlKey);
    // An empty stored value means "use the gateway", so no value can be stored to turn the
    // fallback off.
    return v.isEmpty() ? TambGatewayUrl() : v;
}

QString TClientSettings::GetSystemUpgradeUrl() const {
    const QString v = Get(SystemUpgradeUrlKey);
    if (!v.isEmpty())
        return v;
    const QString gw = TambGatewayUrl();
    return gw.isEmpty() ? QString() : gw + QStringLiteral("/update");
}

// None of the setters call Save; changes reach the store's saved form only through this call.
void TClientSettings::Persist() {
    FSettings.Save();
}

// Keys and Values are filled in step, one pair per entry of kEdited, in the list's order.
TClientSettings::TSnapshot TClientSettings::Snapshot() const {
    TSnapshot s;
    for (const char* k : kEdited) {
        s.Keys << QString::fromLatin1(k);
        s.Values << FSettings.GetValue(QString::fromLatin1(k));
    }
    return s;
}

void TClientSettings::Restore(const TSnapshot& ASnapshot) {
    // Pairs are matched by index, and the store is not saved here; Persist has to follow if the
    // restored values must be kept.
    for (qsizetype i = 0; i < ASnapshot.Keys.size(); ++i)
        FSettings.SetValue(ASnapshot.Keys.at(i), ASnapshot.Values.at(i));
}
