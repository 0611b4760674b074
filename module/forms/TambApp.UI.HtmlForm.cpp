/*
 * Hosts one HTML view filling the whole form: the constructor sets its page, Initialize starts it,
 * and Showing passes the show on.
 */
#include "TambApp.UI.HtmlForm.h"

#include <QVBoxLayout>

THtmlPageForm::THtmlPageForm(const QString& APage, QWidget* parent) : TTambSkinForm(parent), FView(new TSciterEx(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FView);
    FView->SetUrl(APage);
    resize(1024, 680);
}

void THtmlPageForm::Initialize() { FView->Start(); }

void THtmlPageForm::Showing() { FView->Showing(); }
