#pragma once
// Asks for a local user and password and logs the user in.
#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class TShellPasswordDialog;

class TShellLoginDialog : public QDialog {
    Q_OBJECT
public:
    // On the first start of an installation the dialog names the built-in
    // administrator and says that its password must be changed.
    explicit TShellLoginDialog(QWidget* parent = nullptr);

    // Runs the new-password dialog when the typed password is the shipped
    // one; true when the password was changed and the user logged in. By
    // default the dialog runs modally.
    using TPasswordChanger = std::function<bool(TShellPasswordDialog&)>;
    void SetPasswordChanger(TPasswordChanger AChanger);

    void SetUser(const QString& AUser);
    void SetPassword(const QString& APassword);
    // Logs the typed user in (after the password change the shipped
    // password calls for); on success the dialog is accepted, otherwise the
    // reason is shown in the dialog and it stays open.
    bool TryLogIn();
    QString ErrorText() const;

private:
    QLineEdit* FUser = nullptr;
    QLineEdit* FPassword = nullptr;
    QLabel* FError = nullptr;
    TPasswordChanger FChanger;
};
