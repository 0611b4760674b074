#include "Tamb.App.h"
#include "Tamb.Module.h"
#include "TambApp.UI.Comm.HomeForm.h"
#include "TambApp.UI.Ovra.HomeForm.h"
#include "TambApp.TaxApply.MainForm.h"
#include "TambApp.UI.PersonalIncomeTaxABC.h"

#include <gtest/gtest.h>

// The risk-warning page is chosen only for exactly "Y"; lowercase "y", "1" and empty all give the
// plain home page.
TEST(TOvraHomeForm, ShowsTheRiskWarningPageOnlyWhenTheSwitchIsY) {
    struct Case {
        const char* value;
        const char* page;
    } cases[] = {
        {"Y", "res:misc@/html/homeFxtx.html"},
        {"N", "res:misc@/html/home.html"},
        {"y", "res:misc@/html/home.html"},
        {"1", "res:misc@/html/home.html"},
        {"", "res:misc@/html/home.html"},
    };
    auto& settings = TApp::GetContext().GetSettings();
    for (const auto& c : cases) {
        settings.SetValue(QStringLiteral("FXTS_SWITCH"), QString::fromLatin1(c.value));
        TOvraHomeForm form;
        form.RunInitialize();
        EXPECT_EQ(form.View()->Url(), QString::fromLatin1(c.page)) << c.value;
    }
}

// Each form picks its page in RunInitialize; ModuleCommHome must also be registered with its title
// and the TCommunicationHomeForm class name.
TEST(PageForms, OpenTheirPagesAndAreRegisteredUnderTheirIds) {
    TCommunicationHomeForm comm;
    TTaxApplyMainFormV1 apply;
    TPersonalIncomeTaxForm pit;
    for (TTambSkinForm* f : {static_cast<TTambSkinForm*>(&comm), static_cast<TTambSkinForm*>(&apply),
                             static_cast<TTambSkinForm*>(&pit)})
        f->RunInitialize();
    EXPECT_EQ(comm.View()->Url(), QStringLiteral("res:misc@/html/commHome.html"));
    EXPECT_EQ(apply.View()->Url(), QStringLiteral("res:apply@v1/html/applyHome.html"));
    EXPECT_EQ(pit.View()->Url(), QStringLiteral("res:misc@/html/taxquery/gsscjysdnscx.html"));

    const TModuleInfo* info = ModuleManager().Find(QStringLiteral("ModuleCommHome"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Entry.Title, QStringLiteral("税企互动首页"));
    EXPECT_EQ(info->ClassName(), QStringLiteral("TCommunicationHomeForm"));
}
