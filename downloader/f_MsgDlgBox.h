#pragma once
// The downloader's own modal message box.
#include <QDialog>

class QCheckBox;
class QLabel;
class QTextEdit;
class TImageButton;

// Kinds: 0 information, 1 error, 2 warning, 3 confirm (OK/Cancel),
// 4 yes/no/cancel, 5 and 6 yes/no. Result: the button pressed, left 1 (10
// with the box ticked), centre 2, right 3 (30 with the box ticked); kinds 0-2
// always give 1; Esc or the close icon give 3.
int ShowMessageBox(quint8 AKind, const QString& AMessage, const QString& ADetail = QString(),
                   const QString& ARemindText = QString(), bool ARemindChecked = false);

class Tfrm_MsgDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int MinWidth = 300;
    static constexpr int MaxWidth = 500;
    static constexpr int MessagePanelMin = 80;
    static constexpr int TitlePanelHeight = 32;
    static constexpr int ButtonPanelHeight = 46;
    static constexpr int DetailPanelHeight = 150;

    explicit Tfrm_MsgDlg(QWidget* AParent = nullptr);

    // Arranges the dialog for a call of ShowMessageBox (steps before showing).
    void Prepare(quint8 AKind, const QString& AMessage, const QString& ADetail, const QString& ARemindText,
                 bool ARemindChecked);
    // The code ShowMessageBox returns for how the dialog was closed.
    int ResultCode() const;

    quint8 Kind = 0;
    int ButtonCode = 0; // 1 left, 2 centre, 3 right, 0 closed otherwise
    bool HasDetail = false;
    bool HasRemind = false;

    QWidget* pnlTitle = nullptr;
    QLabel* Image1 = nullptr; // title picture
    QLabel* labTitle = nullptr;
    TImageButton* Image2 = nullptr; // close icon
    QWidget* pnlMessage = nullptr;
    QLabel* imgIcon = nullptr;
    QLabel* labMessage = nullptr;
    QWidget* pnlRemind = nullptr;
    QCheckBox* chkRemind = nullptr;
    QWidget* pnlDetail = nullptr;
    QLabel* labDetail = nullptr;
    QTextEdit* memDetail = nullptr;
    QWidget* pnlButton = nullptr;
    TImageButton* sBtnLeft = nullptr;
    TImageButton* sBtnCenter = nullptr;
    TImageButton* sBtnRight = nullptr;
    TImageButton* sBtnDetail = nullptr;

public slots:
    void sBtnLeftClick();
    void sBtnCenterClick();
    void sBtnRightClick();
    void sBtnDetailClick();
    void Image2Click();

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;
    void paintEvent(QPaintEvent*) override;

private:
    void Arrange();
    void SetButton(TImageButton* AButton, const QString& ACaption);
    int FMessagePanelHeight = MessagePanelMin;
    int FWidth = MinWidth;
};
