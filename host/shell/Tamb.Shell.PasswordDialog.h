#pragma once
// Asks for a new password in place of the shipped one, at the first login.
#include <QDialog>

class QLabel;
class QLineEdit;

class TShellPasswordDialog : public QDialog {
    Q_OBJECT
public:
    // AUser logged in with AOldPassword, the shipped password.
    TShellPasswordDialog(const QString& AUser, const QString& AOldPassword, QWidget* parent = nullptr);

    void SetNewPassword(const QString& APassword, const QString& AConfirmation);
    // Changes the password and logs the user in with the new one; on
    // success the dialog is accepted, otherwise the reason is shown and it
    // stays open.
    bool TryChange();
    QString ErrorText() const;

private:
    void ShowError(const QString& AText);

    QString FUser;
    QString FOldPassword;
    QLineEdit* FPassword = nullptr;
    QLineEdit* FConfirmation = nullptr;
    QLabel* FError = nullptr;
};
