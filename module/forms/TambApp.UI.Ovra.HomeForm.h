#pragma once
#include "TambApp.UI.HtmlForm.h"

// The e-tax home. With risk warnings switched on ("FXTS_SWITCH" = "Y") it
// shows the page that carries them.
class TOvraHomeForm : public THtmlPageForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleOvraHome\",title:\"电子税局首页\"}")
public:
    Q_INVOKABLE explicit TOvraHomeForm(QWidget* parent = nullptr)
        : THtmlPageForm(QStringLiteral("res:misc@/html/home.html"), parent) {}

protected:
    void Initialize() override;
};
