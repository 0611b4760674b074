#pragma once
#include "TambApp.UI.HtmlForm.h"

// The home of the communication area: notices, risk warnings, messages and
// the question-and-answer forum.
class TCommunicationHomeForm : public THtmlPageForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleCommHome\",title:\"税企互动首页\"}")
public:
    Q_INVOKABLE explicit TCommunicationHomeForm(QWidget* parent = nullptr)
        : THtmlPageForm(QStringLiteral("res:misc@/html/commHome.html"), parent) {}
};
