#pragma once
#include "TambApp.UI.HtmlForm.h"

// The training videos (在线培训视频): categories, a paged list with the
// preview pictures, and the player window.
class TCoursewareHomeForm : public THtmlPageForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleCoursewareHome\",title:\"在线培训视频\"}")
public:
    Q_INVOKABLE explicit TCoursewareHomeForm(QWidget* parent = nullptr)
        : THtmlPageForm(QStringLiteral("res:misc@/html/courseware.html"), parent) {}
};

// The frequently asked questions: categories, a search and the answers.
class TFaqHomeForm : public THtmlPageForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleFaqHome\",title:\"常见问题\"}")
public:
    Q_INVOKABLE explicit TFaqHomeForm(QWidget* parent = nullptr)
        : THtmlPageForm(QStringLiteral("res:misc@/html/faq.html"), parent) {}
};
