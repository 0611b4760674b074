#pragma once
// Driving a form's page in an off-screen WebEngine view: show the form and
// wait for its page, run a script and wait for its value, keep a picture.
#include "TestSupport.h"

#include "Tamb.UI.SciterEx.h"
#include "Tamb.Utils.h"
#include "TambApp.UI.HtmlForm.h"

#include <QDir>
#include <QObject>
#include <QWebEnginePage>
#include <QWidget>
#include <gtest/gtest.h>

namespace PageTest {

// The script's value; fails the test when the page does not answer.
inline QVariant Eval(QWebEnginePage* page, const QString& script) {
    QVariant out;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& v) {
        out = v;
        done = true;
    });
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return done; }, 60000)) << script.toStdString();
    return out;
}

// Shows the form (one with a View(), as THtmlPageForm) and waits until its
// page has loaded; its page, or null.
template <class TForm> QWebEnginePage* Open(TForm& form) {
    form.resize(1180, 760);
    bool loaded = false;
    QObject::connect(form.View(), &TSciterEx::PageLoaded, [&](bool ok) { loaded = ok; });
    form.RunInitialize();
    form.show();
    return TestSupport::WaitUntil([&] { return loaded; }, 120000) ? form.View()->page() : nullptr;
}

// Leaves a picture of the widget where OVRA_SCREENSHOT_DIR points, if set.
inline void Shoot(QWidget& w, const QString& name) {
    const QString dir = qEnvironmentVariable("OVRA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    TUtils::Delay(500); // let the compositor paint the last change
    w.grab().save(dir + "/" + name);
}

} // namespace PageTest
