/*
 * Shows information, warning, error and confirmation boxes, or hands them to a handler installed
 * with SetHandler. Every public call goes through Show, which asks the handler first and builds a
 * box with CreateMessageBox only when none is set; the handler's return value then stands for the
 * user's answer. The handler is shared across threads and guarded by gLock.
 */
#include "Tamb.UI.CommonDialog.h"

#include "Tamb.UI.SkinForm.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QMutex>
#include <QPushButton>
#include <QSpacerItem>
#include <algorithm>

namespace {
constexpr int kMinimumBoxWidth = 300;

QMutex gLock;
TCommonDialog::Handler gHandler;

struct TBoxLook {
    QMessageBox::Icon Icon;
    QString Title;
};

// A confirm kind always looks like a question, whatever the type; CreateMessageBox passes an empty
// kind, so there only the type decides.
TBoxLook LookOf(const QString& kind, TMessageBoxType type) {
    if (kind == QLatin1String("confirm"))
        return {QMessageBox::Question, QStringLiteral("确认")};
    switch (type) {
    case TMessageBoxType::Error:
        return {QMessageBox::Critical, QStringLiteral("错误")};
    case TMessageBoxType::Warning:
        return {QMessageBox::Warning, QStringLiteral("警告")};
    case TMessageBoxType::Question:
        return {QMessageBox::Question, QStringLiteral("确认")};
    default:
        return {QMessageBox::Information, QStringLiteral("提示")};
    }
}

bool Show(const QString& kind, const QString& text, TMessageBoxType type) {
    // The handler is copied under the lock and called outside it, so a handler that itself calls
    // SetHandler or ClearHandler does not wait on the mutex it would already hold.
    TCommonDialog::Handler h;
    {
        QMutexLocker l(&gLock);
        h = gHandler;
    }
    if (h)
        return h(kind, text);
    const bool confirm = kind == QLatin1String("confirm");
    const std::unique_ptr<QMessageBox> box = TCommonDialog::CreateMessageBox(
        text, confirm ? TMessageBoxType::Question : type, QApplication::activeWindow());
    const int answer = TModalSeam::Exec(*box);
    // Only a confirmation can answer false, and it answers true only for Yes; Escape gives No
    // because CreateMessageBox makes No the escape button.
    return !confirm || answer == QMessageBox::Yes;
}
} // namespace

std::unique_ptr<QMessageBox> TCommonDialog::CreateMessageBox(const QString& text, TMessageBoxType type,
                                                             QWidget* parent) {
    const TBoxLook look = LookOf(QString(), type);
    const bool question = type == TMessageBoxType::Question;
    auto box = std::make_unique<QMessageBox>(
        look.Icon, look.Title, text, question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
    // The text comes from the platform and from users: shown as it is, so
    // markup in it can neither load files nor make links.
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(question ? QMessageBox::Yes : QMessageBox::Ok);
    if (question)
        box->setEscapeButton(QMessageBox::No);
    // A short text makes a box narrower than its title bar needs: the window
    // manager's buttons leave no room and the title is cut off. A spacer
    // across the box keeps it wide enough.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        // A title 60 pixels wide asks for 260 and gets the 300 floor; one 150 wide gets 350. The
        // spacer takes a new bottom row across every column and adds no height.
        const int width = std::max(kMinimumBoxWidth, box->fontMetrics().horizontalAdvance(look.Title) + 200);
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
                      0, 1, grid->columnCount());
    }
    return box;
}

void TCommonDialog::ShowMessage(const QString& text, TMessageBoxType type) { Show(QStringLiteral("message"), text, type); }

void TCommonDialog::ShowErrorMessage(const QString& text) { Show(QStringLiteral("error"), text, TMessageBoxType::Error); }

void TCommonDialog::ShowErrorMessageAbort(const QString& text) {
    ShowErrorMessage(text);
    // The guard's Report treats EAbort as a quiet stop and only traces it, so the user sees just
    // this box.
    throw EAbort();
}

bool TCommonDialog::Confirm(const QString& text) {
    return Show(QStringLiteral("confirm"), text, TMessageBoxType::Question);
}

void TCommonDialog::SetHandler(Handler handler) {
    QMutexLocker l(&gLock);
    // Setting an empty function works like ClearHandler: boxes are shown again.
    gHandler = std::move(handler);
}

void TCommonDialog::ClearHandler() {
    QMutexLocker l(&gLock);
    gHandler = nullptr;
}
