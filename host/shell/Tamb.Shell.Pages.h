#pragma once
// The client's own pages: taxpayers, tools, local users, training videos
// and frequently asked questions. They are pages of the module's action
// namespaces shown by the client, opened by module id like the module's
// forms (THostModules).
#include "Tamb.UI.SciterEx.h"
#include "Tamb.UI.SkinForm.h"

// A form that shows one page of the resource packages.
class TShellPageForm : public TTambSkinForm {
    Q_OBJECT
public:
    TShellPageForm(const QString& APage, QWidget* parent);
    TSciterEx* View() const { return FView; }

protected:
    void Initialize() override;
    void Showing() override;

    TSciterEx* FView;
};

// The taxpayers kept on this computer: import, switch, remove, their bureau
// login, password and taxpayer number, and the current one's tax items and
// tax days.
class TTaxpayerHomeForm : public TShellPageForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleTaxpayerHome\",title:\"纳税人管理\"}")
public:
    Q_INVOKABLE explicit TTaxpayerHomeForm(QWidget* parent = nullptr);
};

// The tools page: a tile per calculator, each opening its dialog.
class TTaxToolsHomeForm : public TShellPageForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleTaxToolsHome\",title:\"办税工具\"}")
public:
    Q_INVOKABLE explicit TTaxToolsHomeForm(QWidget* parent = nullptr);
};

// The local users of this computer, for the administrator: list, add,
// change, remove, set a password and switch to another user.
class TUserManageForm : public TShellPageForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleUserManage\",title:\"本机用户管理\"}")
public:
    Q_INVOKABLE explicit TUserManageForm(QWidget* parent = nullptr);

protected:
    // Refuses to open for a login without an administrator role.
    void Initialize() override;
};

// The training videos (在线培训视频): categories, a paged list with the
// preview pictures, and the player window.
class TCoursewareHomeForm : public TShellPageForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleCoursewareHome\",title:\"在线培训视频\"}")
public:
    Q_INVOKABLE explicit TCoursewareHomeForm(QWidget* parent = nullptr);
};

// The frequently asked questions: categories, a search and the answers.
class TFaqHomeForm : public TShellPageForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleFaqHome\",title:\"常见问题\"}")
public:
    Q_INVOKABLE explicit TFaqHomeForm(QWidget* parent = nullptr);
};

namespace TambShell {
// Makes the pages above known to the launcher; a second call does nothing.
void RegisterPages();
} // namespace TambShell
