#pragma once
#include "TambApp.UI.HtmlForm.h"

// Query of the personal income tax declared on business income.
class TPersonalIncomeTaxForm : public THtmlPageForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry",
                "{id:\"ModulePersonalIncomeTaxQuery\",title:\"生产经营所得个人所得税纳税申报查询\"}")
public:
    Q_INVOKABLE explicit TPersonalIncomeTaxForm(QWidget* parent = nullptr)
        : THtmlPageForm(QStringLiteral("res:misc@/html/taxquery/gsscjysdnscx.html"), parent) {}
};
