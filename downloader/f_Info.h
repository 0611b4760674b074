#pragma once
// The failure dialog: download again, fetch the installer in the browser, or close.
#include <QDialog>

class QLabel;
class TImageButton;

class Tfrm_Info : public QDialog {
    Q_OBJECT
public:
    enum TChoice { ChoiceClose = 0, ChoiceBrowser = 1, ChoiceReload = 2 };

    explicit Tfrm_Info(QWidget* AParent = nullptr);
    int Choice = ChoiceClose;

    QWidget* pnl_Titile = nullptr;
    QLabel* labTitle = nullptr;
    QLabel* labText = nullptr;
    TImageButton* btnReLoad = nullptr;
    TImageButton* btnUseIE = nullptr;
    TImageButton* btnClose = nullptr;

public slots:
    void btnReLoadClick();
    void btnUseIEClick();
    void btnCloseClick();

protected:
    void paintEvent(QPaintEvent*) override;
};
