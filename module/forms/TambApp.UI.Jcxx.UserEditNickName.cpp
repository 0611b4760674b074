/*
 * Builds a fixed-size dialog in code with a hint, one nickname field and submit and exit buttons.
 * Initialize fills the field with the session's current user's nickname. Submit trims the text,
 * refuses an empty one, passes it with the user's Id to the user service and then accepts the
 * dialog. Exit rejects the dialog.
 */
#include "TambApp.UI.Jcxx.UserEditNickName.h"

#include "Tamb.App.h"
#include "Tamb.UI.CommonDialog.h"
#include "Tamb.UI.Guard.h"
#include "TambApp.Biz.Intf.UserService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TUserEditNickNameForm::TUserEditNickNameForm(QWidget* parent) : TTambSkinForm(parent) {
    setWindowTitle(QStringLiteral("修改昵称"));
    setFixedSize(491, 268);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(36, 30, 36, 24);
    layout->setSpacing(18);

    auto* hint = new QLabel(QStringLiteral("请提供您的昵称，以方便与其他用户更好的沟通"), this);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto* row = new QHBoxLayout();
    auto* label = new QLabel(QStringLiteral("您的昵称："), this);
    txtNickName = new QLineEdit(this);
    txtNickName->setObjectName(QStringLiteral("txtNickName"));
    // The field caps input at 50 characters, so longer text never reaches the service.
    txtNickName->setMaxLength(50);
    label->setBuddy(txtNickName);
    row->addWidget(label);
    row->addWidget(txtNickName, 1);
    layout->addLayout(row);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout();
    btnSubmit = new QPushButton(QStringLiteral("确定"), this);
    btnSubmit->setObjectName(QStringLiteral("btnSubmit"));
    // As the default button, Submit is pressed by Enter in the field.
    btnSubmit->setDefault(true);
    btnExit = new QPushButton(QStringLiteral("退出"), this);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    buttons->addStretch(1);
    buttons->addWidget(btnSubmit);
    buttons->addWidget(btnExit);
    layout->addLayout(buttons);

    connect(btnSubmit, &QPushButton::clicked, this,
            TUIGuard::Slot(EntryName(QStringLiteral("确定")), [this] { btnSubmitClick(); }));
    connect(btnExit, &QPushButton::clicked, this,
            TUIGuard::Slot(EntryName(QStringLiteral("退出")), [this] { btnExitClick(); }));
}

void TUserEditNickNameForm::Initialize() {
    txtNickName->setText(TApp::GetContext().GetSession().GetCurrentUser().NickName);
}

void TUserEditNickNameForm::btnSubmitClick() {
    // Whitespace-only input trims to empty, so "  " is refused like an empty field and the dialog
    // stays open.
    const QString nick = txtNickName->text().trimmed();
    if (nick.isEmpty()) {
        TCommonDialog::ShowErrorMessage(QStringLiteral("请输入昵称"));
        return;
    }
    ServiceLocator::GetService<IUserService>()->ChangeNickName(nick, TApp::GetContext().GetSession().GetCurrentUser().Id);
    accept();
}

void TUserEditNickNameForm::btnExitClick() { reject(); }
