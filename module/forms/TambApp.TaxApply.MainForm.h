/*
 * The online-applications home page: an HTML form that is built without an address and sets the
 * bundled apply home page in Initialize before starting the view.
 */
#pragma once
#include "TambApp.UI.HtmlForm.h"

// The home of online applications.
class TTaxApplyMainFormV1 : public THtmlPageForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id: \"ModuleTaxApplyHomeV1\",title:\"在线办税首页\"}")
public:
    Q_INVOKABLE explicit TTaxApplyMainFormV1(QWidget* parent = nullptr) : THtmlPageForm(QString(), parent) {}

protected:
    void Initialize() override {
        FView->SetUrl(QStringLiteral("res:apply@v1/html/applyHome.html"));
        FView->Start();
    }
};
