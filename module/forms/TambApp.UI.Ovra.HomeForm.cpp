/*
 * Replaces the constructor's page before Start only when the setting equals "Y"; any other value
 * keeps home.html.
 */
#include "TambApp.UI.Ovra.HomeForm.h"

#include "Tamb.App.h"

void TOvraHomeForm::Initialize() {
    if (TApp::GetContext().GetSettings().GetValue(QStringLiteral("FXTS_SWITCH")) == QLatin1String("Y"))
        FView->SetUrl(QStringLiteral("res:misc@/html/homeFxtx.html"));
    FView->Start();
}
