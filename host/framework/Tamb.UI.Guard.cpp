/*
 * Turns a caught exception into a log entry and an error dialog. Report is the entry point: an
 * EAbort is only traced, anything else is logged with LogText's detail and shown with
 * UserMessage's text on the user-interface thread, posted there from other threads. Only one
 * dialog from here shows at a time.
 */
#include "Tamb.UI.Guard.h"

#include "Tamb.Container.h"
#include "Tamb.Log.h"
#include "Tamb.UI.CommonDialog.h"

#include <QCoreApplication>
#include <QThread>

namespace {
// Set while a dialog opened here is showing (user-interface thread only):
// a repeating timer that keeps failing must not stack dialogs.
bool gShowing = false;

const QString kGeneral = QStringLiteral("程序运行出错，操作未能完成。详细信息已记录在错误日志中。");

bool OnUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void ShowOnUiThread(const QString& text) {
    // While a dialog is up, further failures are logged but not shown; none is shown while the
    // application is closing down.
    if (gShowing || QCoreApplication::closingDown())
        return;
    gShowing = true;
    // ShowErrorMessage runs a modal loop, so timers and queued calls can come back here before it
    // returns.
    try {
        TCommonDialog::ShowErrorMessage(text);
    } catch (...) {
        // Nothing more can be done about a dialog that cannot be shown.
    }
    gShowing = false;
}
} // namespace

bool TUIGuard::IsAbort(std::exception_ptr AError) {
    try {
        std::rethrow_exception(AError);
    } catch (const EAbort&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Only a Tamb exception's own text reaches the user; other exceptions show the general text and
// leave their details to the log.
QString TUIGuard::UserMessage(std::exception_ptr AError) {
    try {
        std::rethrow_exception(AError);
    } catch (const EAbort&) {
        return QString();
    } catch (const ETambException& e) {
        return e.Message().isEmpty() ? kGeneral : e.Message();
    } catch (...) {
        return kGeneral;
    }
}

QString TUIGuard::LogText(std::exception_ptr AError) {
    try {
        std::rethrow_exception(AError);
    } catch (const ETambException& e) {
        return e.Message();
    } catch (const std::exception& e) {
        // Standard exceptions are logged with their what() text and their type name.
        return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(e.what()), TambTypeName(typeid(e)));
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

void TUIGuard::Report(const QString& AWhere, std::exception_ptr AError) noexcept {
    try {
        if (IsAbort(AError)) {
            TDebugUtils::Trace(AWhere + QStringLiteral("已中止"));
            return;
        }
        TLoggerUtils::Error(QStringLiteral("%1出错:%2").arg(AWhere, LogText(AError)), false);
        const QString text = UserMessage(AError);
        if (OnUiThread()) {
            ShowOnUiThread(text);
        } else if (QCoreApplication* app = QCoreApplication::instance()) {
            // The text is captured by value for the queued call; with no application object the
            // failure is only logged.
            QMetaObject::invokeMethod(
                app, [text] { ShowOnUiThread(text); }, Qt::QueuedConnection);
        }
    } catch (...) {
        // Reporting must never be the thing that fails.
    }
}
