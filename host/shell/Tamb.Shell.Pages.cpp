/*
 * Forms that each show one fixed resource page in a web view filling the whole form, and the call
 * that registers their classes with THostModules. The constructor sets the page's URL, Initialize
 * starts the view and Showing forwards to it. The user-management form also tests the current
 * user's administrator flag before its view is started.
 */
#include "Tamb.Shell.Pages.h"

#include "Tamb.App.h"
#include "Tamb.Module.h"
#include "Tamb.UI.CommonDialog.h"

#include <QVBoxLayout>

// Zero margins let the view take the whole form. The URL is only set here; the view is started
// later, in Initialize.
TShellPageForm::TShellPageForm(const QString& APage, QWidget* parent)
    : TTambSkinForm(parent), FView(new TSciterEx(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FView);
    FView->SetUrl(APage);
    resize(1024, 680);
}

void TShellPageForm::Initialize() {
    FView->Start();
}

void TShellPageForm::Showing() {
    FView->Showing();
}

TTaxpayerHomeForm::TTaxpayerHomeForm(QWidget* parent)
    : TShellPageForm(QStringLiteral("res:misc@/html/taxpayerHome.html"), parent) {}

TTaxToolsHomeForm::TTaxToolsHomeForm(QWidget* parent)
    : TShellPageForm(QStringLiteral("res:misc@/html/taxTools.html"), parent) {}

TUserManageForm::TUserManageForm(QWidget* parent)
    : TShellPageForm(QStringLiteral("res:misc@/html/userManage.html"), parent) {}

void TUserManageForm::Initialize() {
    // The check comes before the base Initialize, so the page's view is started only after it.
    if (!TApp::GetContext().GetSession().GetCurrentUser().IsAdmin)
        TCommonDialog::ShowErrorMessageAbort(QStringLiteral("只有系统管理员可以管理本机用户"));
    TShellPageForm::Initialize();
}

TCoursewareHomeForm::TCoursewareHomeForm(QWidget* parent)
    : TShellPageForm(QStringLiteral("res:misc@/html/courseware.html"), parent) {}

TFaqHomeForm::TFaqHomeForm(QWidget* parent)
    : TShellPageForm(QStringLiteral("res:misc@/html/faq.html"), parent) {}

void TambShell::RegisterPages() {
    for (const QMetaObject* mo : {&TTaxpayerHomeForm::staticMetaObject, &TTaxToolsHomeForm::staticMetaObject,
                                  &TUserManageForm::staticMetaObject, &TCoursewareHomeForm::staticMetaObject,
                                  &TFaqHomeForm::staticMetaObject})
        THostModules::Add(*mo);
}
