// Every test executable starts here: an off-screen application, fresh data
// and config folders, scripted message boxes.
#include "TestSupport.h"

#include "Tamb.App.h"
#include "Tamb.UI.SciterEx.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir tmp;
    tmp.setAutoRemove(qEnvironmentVariableIsEmpty("OVRA_KEEP_TEST_DATA"));
    TApp::Configure(QString(), tmp.path() + QStringLiteral("/data"), tmp.path() + QStringLiteral("/config"));
    TSciterEx::RegisterSchemes();
    QApplication app(argc, argv);
    TestSupport::InstallScriptedDialogs();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
