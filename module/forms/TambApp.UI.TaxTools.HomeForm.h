#pragma once
#include "TambApp.UI.HtmlForm.h"

// The tools page: a tile per calculator, each opening its dialog.
class TTaxToolsHomeForm : public THtmlPageForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleTaxToolsHome\",title:\"办税工具\"}")
public:
    Q_INVOKABLE explicit TTaxToolsHomeForm(QWidget* parent = nullptr)
        : THtmlPageForm(QStringLiteral("res:misc@/html/taxTools.html"), parent) {}
};
