/*
 * Backs the shared test helpers: the scripted dialog handler appends "kind:text" to a locked list
 * that TakeDialogs drains and answers confirms with the value SetConfirmAnswer stored, WaitUntil
 * polls while pumping the event loop, and TInstalledRoot swaps in a temporary root, restoring the
 * saved one when destroyed.
 */
#include "TestSupport.h"

#include "Tamb.App.h"
#include "Tamb.UI.CommonDialog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>

namespace {
QMutex gLock;
QStringList gDialogs;
bool gConfirm = true;
} // namespace

namespace TestSupport {
QString DataDir() { return TApp::GetLocalDataDir(); }
QString ConfigDir() { return TApp::GetConfigDir(); }
QString RootDir() { return TTambApp::GetRootPath(); }
QString SourceDir() { return qEnvironmentVariable("OVRA_SOURCE_DIR"); }
QString FixturesDir() { return qEnvironmentVariable("OVRA_FIXTURES"); }

QStringList TakeDialogs() {
    QMutexLocker l(&gLock);
    // Copy and clear under one lock, so no message is lost or returned twice.
    QStringList out = gDialogs;
    gDialogs.clear();
    return out;
}

void SetConfirmAnswer(bool answer) {
    QMutexLocker l(&gLock);
    gConfirm = answer;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Events run for at most 10 ms per pass so queued results reach done; the 1 ms sleep
        // avoids a busy spin.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

TInstalledRoot::TInstalledRoot() : FSaved(TTambApp::GetRootPath()) {
    TApp::Configure(FRoot.path(), QString(), QString());
}

TInstalledRoot::~TInstalledRoot() {
    TApp::Configure(FSaved, QString(), QString());
}

void InstallScriptedDialogs() {
    TCommonDialog::SetHandler([](const QString& kind, const QString& text) {
        QMutexLocker l(&gLock);
        gDialogs.append(kind + QLatin1Char(':') + text);
        // Only "confirm" reads gConfirm; every other kind gets true.
        return kind == QLatin1String("confirm") ? gConfirm : true;
    });
}
} // namespace TestSupport
