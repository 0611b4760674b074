/*
 * Builds a two-tab settings dialog in code, loads it from TClientSettings in Initialize and writes
 * it back on Save. Save requires the proxy address and port only when the proxy is on, then
 * snapshots the settings, sets and persists them, and restores the snapshot when the application's
 * exception is thrown. The connection test asks the general remote service and adds its error
 * text. Save and the test run through TUIGuard under the form's entry names, while Cancel just
 * rejects the dialog.
 */
#include "TambApp.UI.SystemSettings.h"

#include "Tamb.Container.h"
#include "Tamb.Remote.h"
#include "Tamb.Settings.h"
#include "Tamb.UI.CommonDialog.h"
#include "Tamb.UI.Guard.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// Sets the object name and returns the same widget, so creating and naming fit in one expression;
// each name matches its member.
template <class W> W* Named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}
} // namespace

TSystemSettingsForm::TSystemSettingsForm(QWidget* parent)
    : TTambSkinForm(parent), FTabs(new QTabWidget(this)) {
    setWindowTitle(QStringLiteral("系统设置"));
    // Only a close button in the title bar; setFixedSize then stops resizing.
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setFixedSize(468, 366);

    // 基本设置
    auto* basic = new QWidget;
    auto* basicLayout = new QVBoxLayout(basic);
    auto* closeGroup = new QGroupBox(QStringLiteral("关闭主界面操作设置"));
    auto* closeLayout = new QVBoxLayout(closeGroup);
    rdCloseOptionExit = Named(new QRadioButton(QStringLiteral("安全退出")), "rdCloseOptionExit");
    rdCloseOptionHide =
        Named(new QRadioButton(QStringLiteral("隐藏到系统右下角托盘区")), "rdCloseOptionHide");
    // Exclusive but allowed to start with neither chosen.
    auto* closeButtons = new QButtonGroup(this);
    closeButtons->addButton(rdCloseOptionExit);
    closeButtons->addButton(rdCloseOptionHide);
    chkShowCloseOptionUI =
        Named(new QCheckBox(QStringLiteral("关闭主界面时显示提示框")), "chkShowCloseOptionUI");
    closeLayout->addWidget(rdCloseOptionExit);
    closeLayout->addWidget(rdCloseOptionHide);
    closeLayout->addWidget(chkShowCloseOptionUI);
    auto* backupGroup = new QGroupBox(QStringLiteral("数据备份设置"));
    auto* backupLayout = new QVBoxLayout(backupGroup);
    chkAutoBackupData = Named(new QCheckBox(QStringLiteral("退出程序时自动备份数据")), "chkAutoBackupData");
    backupLayout->addWidget(chkAutoBackupData);
    basicLayout->addWidget(closeGroup);
    basicLayout->addWidget(backupGroup);
    basicLayout->addStretch(1);

    // 网络设置
    auto* network = new QWidget;
    auto* networkLayout = new QVBoxLayout(network);
    auto* servers = new QFormLayout;
    edtXtsjdz = Named(new QLineEdit, "edtXtsjdz");
    edtAqsbdz = Named(new QLineEdit, "edtAqsbdz");
    // Both server addresses are for display only; Save never writes them.
    edtXtsjdz->setReadOnly(true);
    edtAqsbdz->setReadOnly(true);
    servers->addRow(QStringLiteral("系统升级地址："), edtXtsjdz);
    auto* secure = new QHBoxLayout;
    btnTestServerUrl = Named(new QPushButton(QStringLiteral("连接测试")), "btnTestServerUrl");
    secure->addWidget(edtAqsbdz, 1);
    secure->addWidget(btnTestServerUrl);
    servers->addRow(QStringLiteral("安全申报地址："), secure);
    networkLayout->addLayout(servers);
    auto* proxyGroup = new QGroupBox(QStringLiteral("代理服务器设置"));
    auto* proxyLayout = new QFormLayout(proxyGroup);
    chkUseProxy = Named(new QCheckBox(QStringLiteral("使用代理服务器通讯")), "chkUseProxy");
    cmbProxyServerType = Named(new QComboBox, "cmbProxyServerType");
    txtProxyServerAddr = Named(new QLineEdit, "txtProxyServerAddr");
    txtProxyServerPort = Named(new QLineEdit, "txtProxyServerPort");
    txtProxyUserName = Named(new QLineEdit, "txtProxyUserName");
    txtProxyPassword = Named(new QLineEdit, "txtProxyPassword");
    proxyLayout->addRow(chkUseProxy);
    proxyLayout->addRow(QStringLiteral("代理类型："), cmbProxyServerType);
    auto* addrRow = new QHBoxLayout;
    addrRow->addWidget(txtProxyServerAddr, 3);
    addrRow->addWidget(new QLabel(QStringLiteral("端口：")));
    addrRow->addWidget(txtProxyServerPort, 1);
    proxyLayout->addRow(QStringLiteral("地址："), addrRow);
    auto* userRow = new QHBoxLayout;
    userRow->addWidget(txtProxyUserName, 1);
    userRow->addWidget(new QLabel(QStringLiteral("密码：")));
    userRow->addWidget(txtProxyPassword, 1);
    proxyLayout->addRow(QStringLiteral("用户名："), userRow);
    networkLayout->addWidget(proxyGroup);
    networkLayout->addStretch(1);

    // addTab reparents the two parentless pages to the tab widget, which then owns them and their
    // children.
    FTabs->addTab(basic, QStringLiteral("基本设置"));
    FTabs->addTab(network, QStringLiteral("网络设置"));

    btnSave = Named(new QPushButton(QStringLiteral("保存")), "btnSave");
    btnCancel = Named(new QPushButton(QStringLiteral("退出")), "btnCancel");
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    bar->addWidget(btnSave);
    bar->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FTabs, 1);
    layout->addLayout(bar);

    connect(btnSave, &QPushButton::clicked, this,
            [this] { TUIGuard::Run(EntryName(QStringLiteral("保存")), [this] { btnSaveClick(); }); });
    connect(btnTestServerUrl, &QPushButton::clicked, this, [this] {
        TUIGuard::Run(EntryName(QStringLiteral("连接测试")), [this] { btnTestServerUrlClick(); });
    });
    // Cancel rejects directly, without the guard.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TSystemSettingsForm::Initialize() {
    // HTTP is the only proxy type offered, and Save never reads the combo.
    cmbProxyServerType->addItem(QStringLiteral("HTTP"));
    cmbProxyServerType->setCurrentIndex(0);
    const TClientSettings s;
    txtProxyServerAddr->setText(s.GetProxyServerAddr());
    txtProxyServerPort->setText(QString::number(s.GetProxyServerPort()));
    txtProxyPassword->setText(s.GetProxyPassword());
    txtProxyUserName->setText(s.GetProxyUserName());
    chkUseProxy->setChecked(s.GetUseProxy());
    edtAqsbdz->setText(s.GetSafeDeclareUrl());
    edtXtsjdz->setText(s.GetSystemUpgradeUrl());
    chkAutoBackupData->setChecked(s.GetAutoBackupData());
    chkShowCloseOptionUI->setChecked(s.GetShowCloseOptionUI());
    // A stored value other than "EXIT" or "HIDE" leaves both radio buttons unchecked, which the
    // group allows.
    const QString option = s.GetCloseOption();
    rdCloseOptionExit->setChecked(option == QLatin1String("EXIT"));
    rdCloseOptionHide->setChecked(option == QLatin1String("HIDE"));
}

void TSystemSettingsForm::btnSaveClick() {
    const QString addr = txtProxyServerAddr->text().trimmed();
    const QString port = txtProxyServerPort->text().trimmed();
    // Address and port are required only with the proxy on; with it off, empty values are saved as
    // they are.
    if (chkUseProxy->isChecked()) {
        if (addr.isEmpty())
            TCommonDialog::ShowErrorMessageAbort(QStringLiteral("请输入代理服务器地址"));
        if (port.isEmpty())
            TCommonDialog::ShowErrorMessageAbort(QStringLiteral("请输入代理服务器端口"));
    }
    const QString user = txtProxyUserName->text().trimmed();
    // The password is trimmed too, so leading or trailing spaces in it are dropped.
    const QString password = txtProxyPassword->text().trimmed();

    TClientSettings s;
    // A save that fails half-way puts every value back: the transport,
    // which reads them at each call, never sees half a proxy.
    const TClientSettings::TSnapshot before = s.Snapshot();
    try {
        s.SetProxyServerAddr(addr);
        s.SetProxyServerPort(port.toInt()); // 0 when it is not a number
        s.SetProxyUserName(user);
        s.SetProxyPassword(password);
        s.SetUseProxy(chkUseProxy->isChecked());
        // With neither radio button chosen, the close option keeps its stored value.
        if (rdCloseOptionExit->isChecked())
            s.SetCloseOption(QStringLiteral("EXIT"));
        if (rdCloseOptionHide->isChecked())
            s.SetCloseOption(QStringLiteral("HIDE"));
        s.SetAutoBackupData(chkAutoBackupData->isChecked());
        s.SetShowCloseOptionUI(chkShowCloseOptionUI->isChecked());
        // Persist comes after all setters, so a throw from any step lands in the restore.
        s.Persist();
    } catch (const ETambException& e) {
        // Only ETambException triggers the restore; the form stays open with the user's input
        // after the message.
        s.Restore(before);
        TCommonDialog::ShowErrorMessage(QStringLiteral("保存失败,") + e.Message());
        return;
    }
    // Success is reported but the dialog stays open; only Cancel or the close button closes it.
    TCommonDialog::ShowMessage(QStringLiteral("系统设置保存成功"));
}

void TSystemSettingsForm::btnTestServerUrlClick() {
    auto service = ServiceLocator::GetService<IGeneralRemoteService>();
    // The test returns its result directly, so the dialog waits for it.
    if (service->TestConnection())
        TCommonDialog::ShowMessage(QStringLiteral("远程服务器连接正常"));
    else
        // The transport's reason under the message (a proxy that does not
        // resolve, a refused connection, a time-out).
        TCommonDialog::ShowErrorMessage(QStringLiteral("远程服务器连接失败") +
                                        (service->GetErrorMessage().isEmpty()
                                             ? QString()
                                             : QLatin1Char('\n') + service->GetErrorMessage()));
}
