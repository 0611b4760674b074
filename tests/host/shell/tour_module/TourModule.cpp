// A small stand-in for ovra.app that the client's tour is run against: forms
// of the kinds the module has (plain, with an HTML page, one that opens a
// dialog, one that fails to open, one that fails each time it is shown and
// whose timer fails outside any guard), registered when the library is
// loaded. It registers the real user service as well: the client logs its
// users in through it.
#include "Tamb.Container.h"
#include "Tamb.Core.h"
#include "Tamb.Module.h"
#include "Tamb.UI.SciterEx.h"
#include "Tamb.UI.SkinForm.h"
#include "TambApp.Biz.Impl.UserService.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

class TTourShowFailingForm : public TTambSkinForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleTourShowFailing\",title:\"演示显示失败模块\"}")
public:
    Q_INVOKABLE explicit TTourShowFailingForm(QWidget* parent = nullptr) : TTambSkinForm(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("数据未能读取")));
    }

protected:
    void Initialize() override {
        // Deliberately unguarded: the client's last line of defence takes it.
        QTimer::singleShot(0, this, [] { throw ETambException(QStringLiteral("演示定时器失败")); });
    }
    void Showing() override { throw ETambException(QStringLiteral("演示模块显示失败")); }
};

class TTourLabelForm : public TTambSkinForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleTourLabel\",title:\"演示文字模块\"}")
public:
    Q_INVOKABLE explicit TTourLabelForm(QWidget* parent = nullptr) : TTambSkinForm(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("税企互动演示窗体：通知公告、风险提示、我的消息")));
    }
};

class TTourPageForm : public TTambSkinForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id: \"ModuleTourPage\", title: \"演示网页模块\"}")
public:
    Q_INVOKABLE explicit TTourPageForm(QWidget* parent = nullptr) : TTambSkinForm(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        FView = new TSciterEx(this);
        layout->addWidget(FView);
    }

protected:
    void Initialize() override {
        FView->SetUrl(QStringLiteral("res:tour@/page.html"));
        FView->Start();
    }

private:
    TSciterEx* FView = nullptr;
};

class TTourDialog : public TTambSkinForm {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TTourDialog(QWidget* parent = nullptr) : TTambSkinForm(parent) {
        setWindowTitle(QStringLiteral("演示对话框"));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("请确认演示对话框中的内容")));
    }
};

class TTourModalForm : public TTambSkinForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleTourModal\",title:\"演示对话框模块\"}")
public:
    Q_INVOKABLE explicit TTourModalForm(QWidget* parent = nullptr) : TTambSkinForm(parent) {}

protected:
    void Initialize() override { TTambSkinForm::DoModal<TTourDialog>(); }
};

class TTourFailingForm : public TTambSkinForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleTourFailing\",title:\"演示失败模块\"}")
public:
    Q_INVOKABLE explicit TTourFailingForm(QWidget* parent = nullptr) : TTambSkinForm(parent) {}

protected:
    void Initialize() override { throw ETambException(QStringLiteral("演示模块初始化失败")); }
};

namespace {
struct TTourModuleLoader {
    TTourModuleLoader() {
        ModuleManager().Register(TTourShowFailingForm::staticMetaObject);
        ModuleManager().Register(TTourLabelForm::staticMetaObject);
        ModuleManager().Register(TTourPageForm::staticMetaObject);
        ModuleManager().Register(TTourModalForm::staticMetaObject);
        ModuleManager().Register(TTourFailingForm::staticMetaObject);
        TSpringUtils::GetContainer().RegisterType<TUserService>().Implements<IUserService>();
    }
} gTourModuleLoader;
} // namespace

#include "TourModule.moc"
