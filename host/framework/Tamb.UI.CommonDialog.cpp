#include "Tamb.UI.CommonDialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QMutex>

namespace {
QMutex gLock;
TCommonDialog::Handler gHandler;

bool Show(const QString& kind, const QString& text, TMessageBoxType type) {
    TCommonDialog::Handler h;
    {
        QMutexLocker l(&gLock);
        h = gHandler;
    }
    if (h)
        return h(kind, text);
    QWidget* parent = QApplication::activeWindow();
    const QString title = QStringLiteral("提示");
    if (kind == QLatin1String("confirm"))
        return QMessageBox::question(parent, QStringLiteral("确认"), text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    switch (type) {
    case TMessageBoxType::Error:
        QMessageBox::critical(parent, QStringLiteral("错误"), text);
        break;
    case TMessageBoxType::Warning:
        QMessageBox::warning(parent, QStringLiteral("警告"), text);
        break;
    default:
        QMessageBox::information(parent, title, text);
        break;
    }
    return true;
}
} // namespace

void TCommonDialog::ShowMessage(const QString& text, TMessageBoxType type) { Show(QStringLiteral("message"), text, type); }

void TCommonDialog::ShowErrorMessage(const QString& text) { Show(QStringLiteral("error"), text, TMessageBoxType::Error); }

void TCommonDialog::ShowErrorMessageAbort(const QString& text) {
    ShowErrorMessage(text);
    throw EAbort();
}

bool TCommonDialog::Confirm(const QString& text) {
    return Show(QStringLiteral("confirm"), text, TMessageBoxType::Question);
}

void TCommonDialog::SetHandler(Handler handler) {
    QMutexLocker l(&gLock);
    gHandler = std::move(handler);
}

void TCommonDialog::ClearHandler() {
    QMutexLocker l(&gLock);
    gHandler = nullptr;
}
