/*
 * Replaces the shipped password at the first login, in a dialog with the user name, two password
 * fields and a hidden error line. The OK button runs TryChange instead of accept, so the dialog
 * closes only when the change and login succeed; any failure leaves it open with the reason shown.
 * SetNewPassword and ErrorText let code fill the fields and read the shown message without anyone
 * typing.
 */
#include "Tamb.Shell.PasswordDialog.h"

#include "Tamb.App.h"
#include "Tamb.ShippedPassword.h"
#include "Tamb.Shell.LocalData.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TShellPasswordDialog::TShellPasswordDialog(const QString& AUser, const QString& AOldPassword, QWidget* parent)
    : QDialog(parent), FUser(AUser), FOldPassword(AOldPassword) {
    setWindowTitle(QStringLiteral("修改初始密码"));
    setMinimumWidth(380);

    auto* caption = new QLabel(QStringLiteral("首次登录须修改初始密码"));
    caption->setStyleSheet(QStringLiteral("font-size: 12pt; font-weight: bold;"));
    auto* hint = new QLabel(
        QStringLiteral("初始密码人人皆知，修改后才能使用客户端。新密码至少%1位，且不能与初始密码相同。")
            .arg(TShippedPassword::MinLength));
    hint->setWordWrap(true);
    FPassword = new QLineEdit;
    FPassword->setEchoMode(QLineEdit::Password);
    FPassword->setObjectName(QStringLiteral("txtNewPassword"));
    FConfirmation = new QLineEdit;
    FConfirmation->setEchoMode(QLineEdit::Password);
    FConfirmation->setObjectName(QStringLiteral("txtConfirmPassword"));
    FError = new QLabel;
    // Plain text, so a returned error message is never read as rich-text markup; the user name
    // label below is set the same way.
    FError->setTextFormat(Qt::PlainText);
    FError->setStyleSheet(QStringLiteral("color: #c0392b;"));
    FError->setWordWrap(true);
    // Hidden until the first ShowError, so a fresh dialog has no empty error line.
    FError->hide();

    auto* form = new QFormLayout;
    auto* user = new QLabel(AUser);
    user->setTextFormat(Qt::PlainText);
    form->addRow(QStringLiteral("用户名："), user);
    form->addRow(QStringLiteral("新密码："), FPassword);
    form->addRow(QStringLiteral("确认新密码："), FConfirmation);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    // Connecting accepted to TryChange rather than accept keeps the dialog open on failure; accept
    // is reached only from TryChange's success path.
    connect(buttons, &QDialogButtonBox::accepted, this, &TShellPasswordDialog::TryChange);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(hint);
    layout->addLayout(form);
    layout->addWidget(FError);
    layout->addWidget(buttons);
    FPassword->setFocus();
}

void TShellPasswordDialog::SetNewPassword(const QString& APassword, const QString& AConfirmation) {
    FPassword->setText(APassword);
    FConfirmation->setText(AConfirmation);
}

QString TShellPasswordDialog::ErrorText() const {
    return FError->text();
}

void TShellPasswordDialog::ShowError(const QString& AText) {
    FError->setText(AText);
    FError->show();
}

// Checks stop at the first failure: an empty password, then a mismatch, and only then the change
// itself. For example, new "abc" with confirmation "abd" shows the mismatch message, selects the
// confirmation and sends nothing. Length and sameness with the shipped password are not tested
// here; any reason comes back as the change call's error text.
bool TShellPasswordDialog::TryChange() {
    if (FPassword->text().isEmpty()) {
        ShowError(QStringLiteral("请输入新密码"));
        FPassword->setFocus();
        return false;
    }
    if (FPassword->text() != FConfirmation->text()) {
        ShowError(QStringLiteral("两次输入的新密码不一致"));
        FConfirmation->selectAll();
        FConfirmation->setFocus();
        return false;
    }
    QString error;
    if (!TambShell::ChangeShippedPasswordAndLogIn(FUser, FOldPassword, FPassword->text(), error)) {
        // An empty reason falls back to a generic failure message, so the error line is not shown
        // blank.
        ShowError(error.isEmpty() ? QStringLiteral("修改密码失败") : error);
        FPassword->selectAll();
        FPassword->setFocus();
        return false;
    }
    FError->clear();
    FError->hide();
    accept();
    return true;
}
