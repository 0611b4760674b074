#pragma once
// Asks for a local user and password and logs the user in.
#include <QDialog>

class QLabel;
class QLineEdit;

class TShellLoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit TShellLoginDialog(QWidget* parent = nullptr);

    void SetUser(const QString& AUser);
    void SetPassword(const QString& APassword);
    // Logs the typed user in; on success the dialog is accepted, otherwise
    // the reason is shown in the dialog and it stays open.
    bool TryLogIn();
    QString ErrorText() const;

private:
    QLineEdit* FUser = nullptr;
    QLineEdit* FPassword = nullptr;
    QLabel* FError = nullptr;
};
