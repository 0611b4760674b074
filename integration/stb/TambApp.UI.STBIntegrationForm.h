#pragma once
// The bureau's service hall in the embedded browser, logged in as the
// current taxpayer: the bureau's own login page is loaded, its styles and
// scripts are removed, and our scripts log in with the saved secret.
#include "Tamb.UI.SkinForm.h"
#include "TambApp.UI.WBContainer.h"

#include <memory>

class TSTBIntegrationForm : public TTambSkinForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleSTBIntegration\",title:\"集成国税网上办税服务厅模块\"}")
    Q_CLASSINFO("Unit", "TambApp.UI.STBIntegrationForm")
public:
    Q_INVOKABLE explicit TSTBIntegrationForm(QWidget* parent = nullptr);
    ~TSTBIntegrationForm() override;

    // Called by page script through window.external.
    Q_INVOKABLE void SaveSecret(const QString& ASecret);
    Q_INVOKABLE void OpenSecretInputForm();
    Q_INVOKABLE void MaxForm();
    Q_INVOKABLE void DragForm();
    Q_INVOKABLE void MinForm();
    Q_INVOKABLE void CloseForm();

    TWebBrowser* XBrowser;
    std::unique_ptr<TWBContainer> FWBContainer;
    QString FLoginSubmitUriPath;
    QString FLoginUrl;
    QString FMainUrl;
    QString FDefaultSecret;

protected:
    void Initialize() override;
    void Showing() override;
    void Finalize() override;

private:
    void DocumentComplete(const QString& AUrl);
    QString SecretToUse() const;
};
