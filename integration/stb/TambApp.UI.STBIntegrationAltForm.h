#pragma once
// The bureau's service hall entered by the platform's single sign-on: a
// local start page is loaded, the module checks the secret with the tax
// platform, and the page then submits the platform's signed login data to
// the bureau.
#include "Tamb.UI.SkinForm.h"
#include "TambApp.UI.WBContainer.h"

#include <memory>

class TSTBIntegrationAltForm : public TTambSkinForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleSTBIntegrationAlt\",title:\"集成国税网上办税服务厅模块2\"}")
    Q_CLASSINFO("Unit", "TambApp.UI.STBIntegrationAltForm")
public:
    Q_INVOKABLE explicit TSTBIntegrationAltForm(QWidget* parent = nullptr);
    ~TSTBIntegrationAltForm() override;

    Q_INVOKABLE void SaveSecret(const QString& ASecret);
    Q_INVOKABLE void OpenSecretInputForm();
    Q_INVOKABLE void MaxForm();
    Q_INVOKABLE void DragForm();
    Q_INVOKABLE void MinForm();
    Q_INVOKABLE void CloseForm();

    static constexpr const char* StartPageName = "514843E6AF814FA0BC02CA8D98A99FBE.html";
    static constexpr const char* LoginServiceId = "SWZJ.DZSWJ.JSPT.YHGL.CONNECTGSBYNAMEANDPWD.KHD";

    TWebBrowser* XBrowser;
    QString FLoginUrl;
    std::unique_ptr<TWBContainer> FWBContainer;
    QString FloginSubmitUrl;
    QString FTransUrl;
    QString FMainSSOUrl;
    QString FMainUrl;

protected:
    void Initialize() override;
    void Showing() override;
    void Finalize() override;

private:
    void DocumentComplete(const QString& AUrl);
    // Checks ASecret (or the one to use when empty) with the platform and
    // goes on as its answer says.
    void Login(QString ASecret);
    // The platform's answer, read off the user-interface thread; raises
    // with the reason when the call or the reply fails.
    QByteArray CallLoginService(const QString& ABody);
};
