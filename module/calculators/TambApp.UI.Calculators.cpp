/*
 * Maps a calculator menu index to the meta-object of its dialog class and opens that dialog
 * modally. The table order is the menu order: six tax forms, then six insurance and housing-fund
 * forms.
 */
#include "TambApp.UI.Calculators.h"

#include "TambApp.UI.Sfjsq.Fcsf.h"
#include "TambApp.UI.Sfjsq.Gsjsq.h"
#include "TambApp.UI.Sfjsq.Sfznj.h"
#include "TambApp.UI.Sfjsq.Ygzsf.h"
#include "TambApp.UI.Sfjsq.Yhsjsq.h"
#include "TambApp.UI.Sfjsq.Yysjsq.h"
#include "TambApp.UI.Wxyj.Gjjjc.h"
#include "TambApp.UI.Wxyj.Gsbx.h"
#include "TambApp.UI.Wxyj.Sybx.h"
#include "TambApp.UI.Wxyj.Syubx.h"
#include "TambApp.UI.Wxyj.Ylaobx.h"
#include "TambApp.UI.Wxyj.Ylbx.h"

const QMetaObject* TaxCalculatorClass(int AIndex) {
    static const QMetaObject* const kForms[] = {
        &TYysjsqForm::staticMetaObject, &TYhsjsqForm::staticMetaObject, &TFcsfForm::staticMetaObject,
        &TSfznjForm::staticMetaObject,  &TYgzsfForm::staticMetaObject,  &TGsjsqForm::staticMetaObject,
        &TSybxForm::staticMetaObject,   &TYbaoForm::staticMetaObject,   &TYlbxForm::staticMetaObject,
        &TGsbxForm::staticMetaObject,   &TSyubxForm::staticMetaObject,  &TGjjjcForm::staticMetaObject};
    // For example, -1 or 12 gives nullptr, so ShowTaxCalculator opens nothing.
    if (AIndex < 0 || AIndex >= static_cast<int>(std::size(kForms)))
        return nullptr;
    return kForms[AIndex];
}

void ShowTaxCalculator(int AIndex) {
    // The form is created from its meta-object, which is why each form's constructor is
    // Q_INVOKABLE.
    if (const QMetaObject* form = TaxCalculatorClass(AIndex))
        TTambSkinForm::DoModal(*form);
}
