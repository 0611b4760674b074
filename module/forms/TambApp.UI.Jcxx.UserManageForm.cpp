/*
 * Serves the local-user page; Initialize checks the current user's IsAdmin flag with
 * ShowErrorMessageAbort before the base class starts the view.
 */
#include "TambApp.UI.Jcxx.UserManageForm.h"

#include "Tamb.App.h"
#include "Tamb.UI.CommonDialog.h"

TUserManageForm::TUserManageForm(QWidget* parent)
    : THtmlPageForm(QStringLiteral("res:misc@/html/userManage.html"), parent) {}

void TUserManageForm::Initialize() {
    if (!TApp::GetContext().GetSession().GetCurrentUser().IsAdmin)
        TCommonDialog::ShowErrorMessageAbort(QStringLiteral("只有系统管理员可以管理本机用户"));
    THtmlPageForm::Initialize();
}
