/*
 * The widgets and both click handlers are public members; the protected Initialize loads the
 * current nickname before showing.
 */
#pragma once
// The modal nickname editor.
#include "Tamb.UI.SkinForm.h"

class QLineEdit;
class QPushButton;

class TUserEditNickNameForm : public TTambSkinForm {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TUserEditNickNameForm(QWidget* parent = nullptr);

    QLineEdit* txtNickName;
    QPushButton* btnSubmit;
    QPushButton* btnExit;

    void btnSubmitClick();
    void btnExitClick();

protected:
    void Initialize() override;
};
