#pragma once
// Asks the user for the bureau login secret of the current taxpayer. The
// secret entered is the form's out value; closing it otherwise cancels.
#include "Tamb.UI.Controls.h"
#include "Tamb.UI.SkinForm.h"

class QFrame;
class QLineEdit;
class QPushButton;

class TSTBLoginSecretForm : public TTambSkinForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleSTBLoginSecret\",title:\"登录国税网厅密码输入模块\"}")
public:
    Q_INVOKABLE explicit TSTBLoginSecretForm(QWidget* parent = nullptr);

    QFrame* pnlBody;
    TTambLabel* TambLabel1;
    QLineEdit* txtSecret;
    QPushButton* btnOK;
    TTambLabel* TambLabel2;
    TTambLabel* TambLabel3;
    TTambLabel* lblTaxpayerNo;

protected:
    void Initialize() override;
    void Showing() override;

private:
    void btnOKClick();
};
