#pragma once
#include "TambApp.UI.HtmlForm.h"

// The taxpayers kept on this computer: import, switch, remove, their bureau
// login, password and taxpayer number, and the current one's tax items and
// tax days.
class TTaxpayerHomeForm : public THtmlPageForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleTaxpayerHome\",title:\"纳税人管理\"}")
public:
    Q_INVOKABLE explicit TTaxpayerHomeForm(QWidget* parent = nullptr)
        : THtmlPageForm(QStringLiteral("res:misc@/html/taxpayerHome.html"), parent) {}
};
