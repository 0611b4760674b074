#pragma once
// A form that shows one page of the resource packages in the HTML view.
#include "Tamb.UI.SciterEx.h"
#include "Tamb.UI.SkinForm.h"

class THtmlPageForm : public TTambSkinForm {
    Q_OBJECT
public:
    // APage is the page of the form's definition, shown unless Initialize
    // sets another one.
    THtmlPageForm(const QString& APage, QWidget* parent);

    TSciterEx* View() const { return FView; }

protected:
    void Initialize() override;
    void Showing() override;

    TSciterEx* FView;
};
