/*
 * Asks for a local user name and password, and shows the first-run hint when the built-in
 * administrator still has the shipped password. OK runs TryLogIn instead of accepting, so the
 * dialog closes only after a successful login. A shipped password is sent through
 * TShellPasswordDialog before any login is tried, and every failure writes its reason into FError.
 */
#include "Tamb.Shell.LoginDialog.h"

#include "Tamb.App.h"
#include "Tamb.ShippedPassword.h"
#include "Tamb.Shell.LocalData.h"
#include "Tamb.Shell.PasswordDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TShellLoginDialog::TShellLoginDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("用户登录"));
    setMinimumWidth(360);

    auto* caption = new QLabel(QStringLiteral("请输入本机用户名和密码"));
    caption->setTextFormat(Qt::PlainText);
    caption->setStyleSheet(QStringLiteral("font-size: 12pt; font-weight: bold;"));
    FUser = new QLineEdit;
    FUser->setPlaceholderText(QStringLiteral("用户名"));
    FPassword = new QLineEdit;
    FPassword->setEchoMode(QLineEdit::Password);
    FPassword->setPlaceholderText(QStringLiteral("密码"));
    FError = new QLabel;
    // The reason may quote the user's input or a database message.
    FError->setTextFormat(Qt::PlainText);
    FError->setStyleSheet(QStringLiteral("color: #c0392b;"));
    FError->setWordWrap(true);
    FError->hide();

    QLabel* firstRun = nullptr;
    // On first run the user name is filled with admin and the shipped password is shown in the
    // hint.
    if (TambShell::FirstRun()) {
        FUser->setText(QStringLiteral("admin"));
        firstRun =
            new QLabel(QStringLiteral("首次使用：请以系统管理员admin登录，初始密码为%1，登录时须修改密码。")
                           .arg(QString::fromLatin1(TShippedPassword::Text)));
        firstRun->setObjectName(QStringLiteral("lblFirstRun"));
        firstRun->setWordWrap(true);
        firstRun->setStyleSheet(QStringLiteral("color: #1d5fb8;"));
    }

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("用户名："), FUser);
    form->addRow(QStringLiteral("密　码："), FPassword);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("登录"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    // OK is routed through TryLogIn, which calls accept itself only on success.
    connect(buttons, &QDialogButtonBox::accepted, this, &TShellLoginDialog::TryLogIn);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    if (firstRun)
        layout->addWidget(firstRun);
    layout->addLayout(form);
    layout->addWidget(FError);
    layout->addWidget(buttons);
}

void TShellLoginDialog::SetUser(const QString& AUser) { FUser->setText(AUser); }
void TShellLoginDialog::SetPassword(const QString& APassword) { FPassword->setText(APassword); }
QString TShellLoginDialog::ErrorText() const { return FError->text(); }
// Lets a caller run the password dialog its own way instead of through the modal exec.
void TShellLoginDialog::SetPasswordChanger(TPasswordChanger AChanger) { FChanger = std::move(AChanger); }

bool TShellLoginDialog::TryLogIn() {
    // The user name is trimmed; the password is passed as typed.
    const QString user = FUser->text().trimmed();
    if (user.isEmpty()) {
        FError->setText(QStringLiteral("请输入用户名"));
        FError->show();
        FUser->setFocus();
        return false;
    }
    // The shipped password is checked before LogIn, so it never logs anyone in directly. The
    // change dialog receives the typed old password.
    if (TambShell::PasswordMustChange(user, FPassword->text())) {
        TShellPasswordDialog dialog(user, FPassword->text(), this);
        // Without a changer the dialog runs modally and counts as changed when it is accepted.
        const bool changed = FChanger ? FChanger(dialog) : dialog.exec() == QDialog::Accepted;
        if (!changed) {
            const QString reason = dialog.ErrorText();
            // The dialog's own error, when there is one, is added after the fixed message.
            FError->setText(QStringLiteral("首次登录必须修改初始密码") +
                            (reason.isEmpty() ? QString() : QStringLiteral("：") + reason));
            FError->show();
            // The password field is cleared so the shipped password is not tried again as it is.
            FPassword->clear();
            FPassword->setFocus();
            return false;
        }
        FError->clear();
        FError->hide();
        // The change dialog is taken to have logged the user in, so LogIn is not called again.
        accept();
        return true;
    }
    QString error;
    if (!TambShell::LogIn(user, FPassword->text(), error)) {
        // A failure without a message still shows a generic text.
        FError->setText(error.isEmpty() ? QStringLiteral("登录失败") : error);
        FError->show();
        // Selecting the password lets the user retype it at once.
        FPassword->selectAll();
        FPassword->setFocus();
        return false;
    }
    FError->clear();
    FError->hide();
    accept();
    return true;
}
