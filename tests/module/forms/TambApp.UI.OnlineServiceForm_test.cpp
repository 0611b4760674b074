/*
 * Tests the online-service form, which on show loads the ZXKF_URL setting into its browser when it
 * is a web address, and otherwise logs an error and leaves the browser empty. A log observer set
 * around show collects the messages and is removed before the assertions, so later log lines do
 * not write into the local list.
 */
#include "Tamb.App.h"
#include "Tamb.Log.h"
#include "TambApp.UI.OnlineServiceForm.h"
#include "TestSupport.h"

#include <QWebEngineView>
#include <gtest/gtest.h>

TEST(TZxkfHomeForm, LoadsTheConfiguredWebAddressWhenShown) {
    const QUrl address(QStringLiteral("http://127.0.0.1:9/kf/index.html"));
    TApp::GetContext().GetSettings().SetValue(QStringLiteral("ZXKF_URL"), address.toString());
    TZxkfHomeForm form;
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("在线客服"));
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return form.Browser()->url() == address; }, 20000))
        << form.Browser()->url().toString().toStdString();
    form.close();
}

TEST(TZxkfHomeForm, RefusesAddressesThatAreNotWebAddresses) {
    QStringList errors;
    TLoggerUtils::SetObserver([&](const QString&, const QString& t) { errors << t; });
    TApp::GetContext().GetSettings().SetValue(QStringLiteral("ZXKF_URL"), QStringLiteral("file:///etc/passwd"));
    TZxkfHomeForm form;
    form.show();
    TLoggerUtils::SetObserver(nullptr);
    EXPECT_EQ(errors, QStringList{QStringLiteral("在线客服地址无效:file:///etc/passwd")});
    EXPECT_TRUE(form.Browser()->url().isEmpty());
    form.close();
}
