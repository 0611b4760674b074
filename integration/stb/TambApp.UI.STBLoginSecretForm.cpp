/*
 * A fixed-size dialog that asks for the bureau login secret of the current taxpayer. The
 * constructor builds a message, the taxpayer number, a masked entry field and an OK button.
 * Showing refreshes the taxpayer number and focuses the entry. The OK handler rejects a blank
 * entry, stores the trimmed secret as the out value and accepts. AskSecret in the support code
 * reads that out value after the modal run.
 */
#include "TambApp.UI.STBLoginSecretForm.h"

#include "Tamb.App.h"
#include "Tamb.UI.CommonDialog.h"
#include "Tamb.UI.Guard.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Maximize and minimize buttons are removed and the size is fixed, so the layout below is laid out
// for 520 by 280 pixels.
TSTBLoginSecretForm::TSTBLoginSecretForm(QWidget* parent) : TTambSkinForm(parent) {
    setObjectName(QStringLiteral("STBLoginSecretForm"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    setFixedSize(520, 280);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pnlBody = new QFrame(this);
    pnlBody->setObjectName(QStringLiteral("pnlBody"));
    outer->addWidget(pnlBody);

    auto* layout = new QVBoxLayout(pnlBody);
    layout->setContentsMargins(32, 24, 32, 20);
    layout->setSpacing(14);
    TambLabel1 = new TTambLabel(QStringLiteral("首次启动Corrowen(增值税、消费税)系统进行业务办理，\n"
                                               "为了验证您的身份保证数据的安全性，需要您输入\n"
                                               "Corrowen(增值税、消费税)系统的登录密码。"),
                                pnlBody);
    TambLabel1->setObjectName(QStringLiteral("TambLabel1"));
    layout->addWidget(TambLabel1);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    TambLabel2 = new TTambLabel(QStringLiteral("纳税人识别号："), pnlBody);
    TambLabel2->setObjectName(QStringLiteral("TambLabel2"));
    lblTaxpayerNo = new TTambLabel(pnlBody);
    lblTaxpayerNo->setObjectName(QStringLiteral("lblTaxpayerNo"));
    TambLabel3 = new TTambLabel(QStringLiteral("登录密码："), pnlBody);
    TambLabel3->setObjectName(QStringLiteral("TambLabel3"));
    txtSecret = new QLineEdit(pnlBody);
    txtSecret->setObjectName(QStringLiteral("txtSecret"));
    txtSecret->setEchoMode(QLineEdit::Password);
    // The buddy lets the label's mnemonic move focus to the secret field.
    TambLabel3->setBuddy(txtSecret);
    grid->addWidget(TambLabel2, 0, 0, Qt::AlignRight);
    grid->addWidget(lblTaxpayerNo, 0, 1);
    grid->addWidget(TambLabel3, 1, 0, Qt::AlignRight);
    grid->addWidget(txtSecret, 1, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout();
    btnOK = new QPushButton(QStringLiteral("确定"), pnlBody);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    layout->addLayout(buttons);

    // TUIGuard wraps the handler under an entry name, so a failure in it is handled by the guard
    // rather than escaping the slot.
    connect(btnOK, &QPushButton::clicked, this,
            TUIGuard::Slot(EntryName(QStringLiteral("确定")), [this] { btnOKClick(); }));
}

void TSTBLoginSecretForm::Initialize() {
    setWindowTitle(QStringLiteral("Corrowen"));
}

// Refreshed on each show, so a reused dialog follows the taxpayer currently selected in the
// session.
void TSTBLoginSecretForm::Showing() {
    lblTaxpayerNo->SetCaption(TApp::GetContext().GetSession().GetCurrentTaxpayer().nsrsbh);
    txtSecret->setFocus();
}

void TSTBLoginSecretForm::btnOKClick() {
    // Trimming makes an all-blank entry count as empty. Leading and trailing spaces never become
    // part of the saved secret.
    const QString secret = txtSecret->text().trimmed();
    if (secret.isEmpty()) {
        TCommonDialog::ShowMessage(QStringLiteral("请输入Corrowen(增值税、消费税)系统登录密码"));
        txtSecret->setFocus();
        return;
    }
    // The out value is set before accept(), so the modal caller finds the secret once the dialog
    // returns.
    SetOutValue(secret);
    accept();
}
