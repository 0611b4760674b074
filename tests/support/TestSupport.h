#pragma once
// Helpers shared by the test executables.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace TestSupport {
// The fresh temporary folder this test executable uses as data folder.
QString DataDir();
QString ConfigDir();
// The installation folder the tests run against (the build's dist folder).
QString RootDir();
QString SourceDir();
QString FixturesDir();
// Messages shown through TCommonDialog since the last call, as "kind:text".
QStringList TakeDialogs();
// The answer the scripted dialogs give to Confirm (default true).
void SetConfirmAnswer(bool answer);
// (Re)installs the scripted message boxes every test starts with.
void InstallScriptedDialogs();
// Runs the event loop until `done` is true or the time is up.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// For its lifetime the host sees an installation folder that, unlike the
// build's, does not carry the demo world (an installed client); the
// database already open stays as it is.
class TInstalledRoot {
public:
    TInstalledRoot();
    ~TInstalledRoot();
    TInstalledRoot(const TInstalledRoot&) = delete;
    TInstalledRoot& operator=(const TInstalledRoot&) = delete;

private:
    QTemporaryDir FRoot;
    QString FSaved;
};
} // namespace TestSupport
