#pragma once
// The bureau's client service hall in the embedded browser: its own login
// page on the public server, with our script files added to it.
#include "Tamb.UI.SkinForm.h"
#include "TambApp.UI.WBContainer.h"

#include <memory>

class TSTBIntegrationBSForm : public TTambSkinForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleSTBIntegrationBS\",title:\"集成国税网上办税服务厅办税模块\"}")
    Q_CLASSINFO("Unit", "TambApp.UI.STBIntegrationBSForm")
public:
    Q_INVOKABLE explicit TSTBIntegrationBSForm(QWidget* parent = nullptr);
    ~TSTBIntegrationBSForm() override;

    Q_INVOKABLE void SaveSecret(const QString& ASecret);
    Q_INVOKABLE void OpenSecretInputForm();
    Q_INVOKABLE void MaxForm();
    Q_INVOKABLE void DragForm();
    Q_INVOKABLE void MinForm();
    Q_INVOKABLE void CloseForm();

    TWebBrowser* WebBrowser1;
    QString FLoginUrl;
    std::unique_ptr<TWBContainer> FWBContainer;

protected:
    void Initialize() override;
    void Showing() override;
    void Finalize() override;

private:
    void DocumentComplete(const QString& AUrl);
    void InjectFile(const QString& AName);
};
