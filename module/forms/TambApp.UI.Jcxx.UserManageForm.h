#pragma once
#include "TambApp.UI.HtmlForm.h"

// The local users of this computer, for the administrator: list, add,
// change, remove, set a password and switch to another user.
class TUserManageForm : public THtmlPageForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleUserManage\",title:\"本机用户管理\"}")
public:
    Q_INVOKABLE explicit TUserManageForm(QWidget* parent = nullptr);

protected:
    // Refuses to open for a login without an administrator role.
    void Initialize() override;
};
