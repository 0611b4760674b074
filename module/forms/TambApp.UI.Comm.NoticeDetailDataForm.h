#pragma once
// A risk warning from the local table, with the user's answer to it. The
// answer is left in the session value "tzggkzlx" when the form closes.
#include "Tamb.UI.SkinForm.h"

class QCheckBox;
class QFrame;
class QLabel;
class QTextEdit;

class TNoticeDetailDataForm : public TTambSkinForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleNoticeDetailData\",title:\"通知公告详情页面\"}")
public:
    Q_INVOKABLE explicit TNoticeDetailDataForm(QWidget* parent = nullptr);

    QFrame* titlePanel;
    QFrame* MfxxKtpnl2;
    QLabel* ktlbl1;
    QLabel* ktlbl2;
    QCheckBox* checkBox;
    QCheckBox* Bzchckbx;
    QFrame* bodyPanel;
    QLabel* textTitle;
    QTextEdit* TextBody;

protected:
    void Showing() override;
    void Finalize() override;

private:
    bool FShown = false;
};
