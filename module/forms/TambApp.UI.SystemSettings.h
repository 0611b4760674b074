#pragma once
// The client's own settings: what closing the main window does, the backup
// on exit, and the HTTP proxy of the remote transport; it also shows the
// two server addresses and tests the connection to the platform.
#include "Tamb.UI.SkinForm.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

class TSystemSettingsForm : public TTambSkinForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleXtszHome\",title:\"系统设置首页\"}")
public:
    Q_INVOKABLE explicit TSystemSettingsForm(QWidget* parent = nullptr);

    // Validates, writes every setting and persists them; all or nothing.
    void btnSaveClick();
    // Asks the platform's gateway and says how it went.
    void btnTestServerUrlClick();

    QTabWidget* Tabs() const { return FTabs; }
    QRadioButton* rdCloseOptionExit = nullptr;
    QRadioButton* rdCloseOptionHide = nullptr;
    QCheckBox* chkShowCloseOptionUI = nullptr;
    QCheckBox* chkAutoBackupData = nullptr;
    QLineEdit* edtXtsjdz = nullptr;
    QLineEdit* edtAqsbdz = nullptr;
    QPushButton* btnTestServerUrl = nullptr;
    QCheckBox* chkUseProxy = nullptr;
    QComboBox* cmbProxyServerType = nullptr;
    QLineEdit* txtProxyServerAddr = nullptr;
    QLineEdit* txtProxyServerPort = nullptr;
    QLineEdit* txtProxyUserName = nullptr;
    QLineEdit* txtProxyPassword = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void Initialize() override;

private:
    QTabWidget* FTabs;
};
