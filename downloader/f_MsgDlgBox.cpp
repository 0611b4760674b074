/*
 * Builds and runs the program's own frameless message box. The constructor creates every panel
 * hidden or empty; Prepare fills the text, picks the width and message height, shows the buttons a
 * kind uses and places them from the right edge, and Arrange stacks title, message, optional
 * detail and button panels to fix the final size. Button slots and Esc record ButtonCode and
 * close, and ResultCode turns it, with the kind and the checkbox, into the value ShowMessageBox
 * returns.
 */
#include "f_MsgDlgBox.h"

#include "f_Platform.h"
#include "f_Skin.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace {
// Shared by the label and the checkbox so both line up; it also enters the width limits in
// Prepare.
constexpr int kLabelLeft = 80; // the message label's left edge (L)
constexpr int kLabelTop = 26;
constexpr int kRemindRow = 26;
const QColor kFrame(0x8E, 0x8E, 0x8E);

// Drops mnemonic ampersands for drawing while keeping doubled ones as a literal: "确定(&O)" becomes
// "确定(O)" and "A&&B" becomes "A&B".
QString VisibleCaption(QString caption) {
    return caption.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&')).replace(QChar(1), QLatin1Char('&'));
}
} // namespace

Tfrm_MsgDlg::Tfrm_MsgDlg(QWidget* AParent)
    : QDialog(AParent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    // FormCreate
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setFont(WendlowArt::UiFont(13));

    pnlTitle = new QWidget(this);
    pnlTitle->setAutoFillBackground(true);
    QPalette tp = pnlTitle->palette();
    tp.setColor(QPalette::Window, QColor(0x1F, 0x6F, 0xD6));
    pnlTitle->setPalette(tp);
    Image1 = new QLabel(pnlTitle);
    Image1->setPixmap(WendlowArt::TitleMark(18));
    Image1->setGeometry(8, 7, 18, 18);
    labTitle = new QLabel(pnlTitle);
    labTitle->setStyleSheet(QStringLiteral("color:white;"));
    labTitle->setFont(WendlowArt::UiFont(13, true));
    // Mouse presses pass through the title text and picture, so they reach the title panel
    // beneath.
    labTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    Image1->setAttribute(Qt::WA_TransparentForMouseEvents);
    Image2 = new TImageButton(pnlTitle);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->resize(32, 32);
    {
        // Transparent until the mouse is over it.
        QPixmap faint(Image2->size());
        faint.fill(Qt::transparent);
        QPainter g(&faint);
        g.setOpacity(0.55);
        g.drawPixmap(0, 0, WendlowArt::Glyph(Image2->size(), WendlowArt::TGlyph::Close, 0));
        g.end();
        Image2->SetPictures(faint, WendlowArt::Glyph(Image2->size(), WendlowArt::TGlyph::Close, 1),
                            WendlowArt::Glyph(Image2->size(), WendlowArt::TGlyph::Close, 2));
    }
    connect(Image2, &QAbstractButton::clicked, this, &Tfrm_MsgDlg::Image2Click);
    new TDragArea(pnlTitle);

    pnlMessage = new QWidget(this);
    imgIcon = new QLabel(pnlMessage);
    imgIcon->setGeometry(20, 16, 48, 48);
    imgIcon->hide();
    labMessage = new QLabel(pnlMessage);
    // Starts unwrapped so the sizeHint read in Prepare is the single-line width.
    labMessage->setWordWrap(false);
    labMessage->setTextFormat(Qt::PlainText);
    labMessage->move(kLabelLeft, kLabelTop);
    pnlRemind = new QWidget(pnlMessage);
    pnlRemind->hide();
    chkRemind = new QCheckBox(pnlRemind);
    chkRemind->move(kLabelLeft, 2);

    pnlDetail = new QWidget(this);
    labDetail = new QLabel(QStringLiteral(" 详细信息"), pnlDetail);
    labDetail->setGeometry(10, 0, 200, 22);
    memDetail = new QTextEdit(pnlDetail);
    memDetail->setReadOnly(true);
    memDetail->setLineWrapMode(QTextEdit::NoWrap);
    memDetail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memDetail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memDetail->setStyleSheet(QStringLiteral("background:white;"));
    memDetail->clear();
    pnlDetail->hide();

    pnlButton = new QWidget(this);
    pnlButton->setAutoFillBackground(true);
    QPalette bp = pnlButton->palette();
    bp.setColor(QPalette::Window, QColor(0xF4, 0xF6, 0xF9));
    pnlButton->setPalette(bp);
    // All four buttons are 28 high and start hidden; SetButton shows only those a kind uses.
    auto makeButton = [this](const char* name, int width) {
        auto* b = new TImageButton(pnlButton);
        b->setObjectName(QLatin1String(name));
        b->resize(width, 28);
        b->hide();
        return b;
    };
    sBtnLeft = makeButton("sBtnLeft", 80);
    sBtnCenter = makeButton("sBtnCenter", 80);
    sBtnRight = makeButton("sBtnRight", 80);
    sBtnDetail = makeButton("sBtnDetail", 100);
    connect(sBtnLeft, &QAbstractButton::clicked, this, &Tfrm_MsgDlg::sBtnLeftClick);
    connect(sBtnCenter, &QAbstractButton::clicked, this, &Tfrm_MsgDlg::sBtnCenterClick);
    connect(sBtnRight, &QAbstractButton::clicked, this, &Tfrm_MsgDlg::sBtnRightClick);
    connect(sBtnDetail, &QAbstractButton::clicked, this, &Tfrm_MsgDlg::sBtnDetailClick);
    new TDropShadow(this);
    // Lays out the empty box at the 300-pixel minimum width before any Prepare call.
    Arrange();
}

void Tfrm_MsgDlg::SetButton(TImageButton* AButton, const QString& ACaption) {
    AButton->SetPictures(
        WendlowArt::Button(AButton->size(), VisibleCaption(ACaption), WendlowArt::TButtonStyle::Secondary, 0),
        WendlowArt::Button(AButton->size(), VisibleCaption(ACaption), WendlowArt::TButtonStyle::Secondary, 1),
        WendlowArt::Button(AButton->size(), VisibleCaption(ACaption), WendlowArt::TButtonStyle::Secondary, 2));
    // The pictures carry the stripped caption, while setText gets the raw caption, ampersand
    // included.
    AButton->setText(ACaption);
    AButton->show();
}

void Tfrm_MsgDlg::Prepare(quint8 AKind, const QString& AMessage, const QString& ADetail, const QString& ARemindText,
                          bool ARemindChecked) {
    Kind = AKind;
    // The two trailing spaces widen the measured text slightly.
    labMessage->setText(AMessage + QStringLiteral("  "));
    // Detail or reminder text that is only whitespace counts as none.
    HasDetail = !ADetail.trimmed().isEmpty();
    if (HasDetail)
        memDetail->setPlainText(ADetail);
    HasRemind = !ARemindText.trimmed().isEmpty();
    if (HasRemind) {
        chkRemind->setText(ARemindText);
        chkRemind->setChecked(ARemindChecked);
        chkRemind->adjustSize();
        pnlRemind->show();
    }

    // Fit the message: one line up to 480 - L, wrapped in the widest window beyond.
    const int w = labMessage->sizeHint().width();
    const int lineHeight = labMessage->sizeHint().height();
    // For example a measured width of 150 keeps 300; 250 passes 200, giving 250 + 80 + 20 = 350;
    // 600 passes 400, giving 500 with a 400-wide label at least ceil(600 / 400) = 2 lines high.
    int width = MinWidth;
    if (w > 480 - kLabelLeft) {
        width = MaxWidth;
        labMessage->setWordWrap(true);
        const int labelWidth = 480 - kLabelLeft;
        // Never shorter than the text really wraps to, so no line is cut off.
        labMessage->resize(labelWidth, std::max(int(std::ceil(double(w) / labelWidth)) * lineHeight,
                                                labMessage->heightForWidth(labelWidth)));
    } else {
        if (w > 280 - kLabelLeft)
            width = w + kLabelLeft + 20;
        labMessage->resize(w, lineHeight);
    }
    FWidth = width;
    // With the label top at 26 and 18-pixel lines, two lines end at 62 and 72 fits in 80; five end
    // at 116, so the panel grows to 126; a reminder adds 26 more.
    FMessagePanelHeight = MessagePanelMin;
    const int labelBottom = labMessage->geometry().bottom() + 1;
    if (labelBottom + 10 > MessagePanelMin)
        FMessagePanelHeight += labelBottom + 10 - MessagePanelMin;
    if (HasRemind)
        FMessagePanelHeight += kRemindRow;

    static const QString kOk = QStringLiteral("确定(&O)");
    static const QString kYes = QStringLiteral("是(&Y)");
    static const QString kNo = QStringLiteral("否(&N)");
    static const QString kCancel = QStringLiteral("取消");
    QString title;
    const int W = width;
    switch (AKind) {
    case 0:
    case 1:
    case 2: {
        static const char* const kTitles[] = {"提示信息", "错误信息", "警告信息"};
        static const WendlowArt::TIcon kIcons[] = {WendlowArt::TIcon::Information, WendlowArt::TIcon::Error,
                                                    WendlowArt::TIcon::Warning};
        SetButton(sBtnLeft, kOk);
        // In kinds 0 to 2 the single button sits 16 pixels from the right edge: at width 300 it
        // lands at x 204.
        sBtnLeft->move(W - sBtnLeft->width() - 16, sBtnLeft->y());
        title = QString::fromUtf8(kTitles[AKind]);
        imgIcon->setPixmap(WendlowArt::Icon(kIcons[AKind]));
        imgIcon->show();
        break;
    }
    case 3:
    case 5:
    case 6:
        title = QStringLiteral("确认信息");
        imgIcon->setPixmap(WendlowArt::Icon(WendlowArt::TIcon::Question));
        imgIcon->show();
        SetButton(sBtnLeft, AKind == 3 ? kOk : kYes);
        SetButton(sBtnRight, AKind == 3 ? kCancel : kNo);
        // At width 300 the right button lands at 204 and the left one at 204 − 80 − 8 = 116.
        sBtnRight->move(W - sBtnRight->width() - 16, sBtnRight->y());
        sBtnLeft->move(sBtnRight->x() - sBtnLeft->width() - 8, sBtnLeft->y());
        break;
    case 4:
        title = QStringLiteral("确认信息");
        imgIcon->setPixmap(WendlowArt::Icon(WendlowArt::TIcon::Question));
        imgIcon->show();
        SetButton(sBtnLeft, kYes);
        SetButton(sBtnCenter, kNo);
        SetButton(sBtnRight, kCancel);
        sBtnRight->move(W - sBtnRight->width() - 16, sBtnRight->y());
        // At width 300 this gives right 204, centre 116 and left 28, each gap 8 pixels.
        sBtnCenter->move(sBtnRight->x() - 8 - sBtnLeft->width(), sBtnCenter->y());
        sBtnLeft->move(sBtnCenter->x() - sBtnCenter->width() - 8, sBtnLeft->y());
        break;
    default:
        break;
    }
    // Kinds above 6 set no title, icon or buttons, so the window keeps its previous title.
    if (!title.isEmpty())
        labTitle->setText(title);
    setWindowTitle(title.isEmpty() ? windowTitle() : title);
    if (HasDetail) {
        sBtnDetail->setText(QStringLiteral("显示详细信息"));
        SetButton(sBtnDetail, QStringLiteral("显示详细信息"));
        // The detail button goes left of the left button: for a kind 0 box 300 wide, left at 204
        // puts it at 96.
        sBtnDetail->move(sBtnLeft->x() - sBtnDetail->width() - 8, sBtnDetail->y());
    }
    Arrange();
    // Centred after every Prepare; showing details later grows the box downward from here.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void Tfrm_MsgDlg::Arrange() {
    // One pixel on each side is left for the frame paintEvent draws.
    const int inner = FWidth - 2;
    // isVisibleTo answers before the dialog itself is shown, where isVisible would still be false.
    const bool detail = pnlDetail->isVisibleTo(this);
    pnlTitle->setGeometry(1, 1, inner, TitlePanelHeight);
    labTitle->setGeometry(32, 0, inner - 72, TitlePanelHeight);
    Image2->move(inner - Image2->width(), 0);
    pnlMessage->setGeometry(1, 1 + TitlePanelHeight, inner, FMessagePanelHeight);
    pnlRemind->setGeometry(0, FMessagePanelHeight - kRemindRow, inner, kRemindRow);
    int y = 1 + TitlePanelHeight + FMessagePanelHeight;
    if (detail) {
        pnlDetail->setGeometry(1, y, inner, DetailPanelHeight);
        memDetail->setGeometry(10, 22, inner - 20, DetailPanelHeight - 26);
        y += DetailPanelHeight;
    }
    pnlButton->setGeometry(1, y, inner, ButtonPanelHeight);
    // Buttons are centred vertically: (46 − 28) / 2 puts their top at 9.
    for (TImageButton* b : {sBtnLeft, sBtnCenter, sBtnRight, sBtnDetail})
        b->move(b->x(), (ButtonPanelHeight - b->height()) / 2);
    // A default box is 32 + 80 + 46 + 2 = 160 high; showing details makes it 310.
    setFixedSize(FWidth, TitlePanelHeight + FMessagePanelHeight + ButtonPanelHeight + (detail ? DetailPanelHeight : 0) + 2);
}

// A close by icon or Esc gives 3 whatever the kind; kinds 0 to 2 otherwise give 1; a ticked
// reminder turns 1 into 10 and 3 into 30, while the centre's 2 never changes.
int Tfrm_MsgDlg::ResultCode() const {
    if (ButtonCode == 0)
        return 3;
    if (Kind <= 2)
        return 1;
    const bool ticked = HasRemind && chkRemind->isChecked();
    if (ButtonCode == 1 && ticked)
        return 10;
    if (ButtonCode == 3 && ticked)
        return 30;
    return ButtonCode;
}

void Tfrm_MsgDlg::sBtnLeftClick() {
    ButtonCode = 1;
    accept();
}

void Tfrm_MsgDlg::sBtnCenterClick() {
    ButtonCode = 2;
    accept();
}

void Tfrm_MsgDlg::sBtnRightClick() {
    ButtonCode = 3;
    accept();
}

void Tfrm_MsgDlg::sBtnDetailClick() {
    // Each press flips the panel, swaps the caption and rearranges, so the window grows or shrinks
    // by 150 pixels.
    const bool show = !pnlDetail->isVisibleTo(this);
    pnlDetail->setVisible(show);
    SetButton(sBtnDetail, show ? QStringLiteral("隐藏详细信息") : QStringLiteral("显示详细信息"));
    Arrange();
}

void Tfrm_MsgDlg::Image2Click() {
    ButtonCode = 0;
    reject();
}

void Tfrm_MsgDlg::keyPressEvent(QKeyEvent* AEvent) {
    // Esc closes like the close icon, with code 0, so ResultCode gives 3.
    if (AEvent->key() == Qt::Key_Escape) {
        ButtonCode = 0;
        reject();
        return;
    }
    QDialog::keyPressEvent(AEvent);
}

void Tfrm_MsgDlg::paintEvent(QPaintEvent* AEvent) {
    QDialog::paintEvent(AEvent);
    QPainter g(this);
    g.setPen(kFrame);
    // The rectangle is shrunk by one so the one-pixel frame lands inside the widget.
    g.drawRect(rect().adjusted(0, 0, -1, -1));
}

// The dialog lives on this stack with no parent, and its result is read after the modal run ends.
int ShowMessageBox(quint8 AKind, const QString& AMessage, const QString& ADetail, const QString& ARemindText,
                   bool ARemindChecked) {
    Tfrm_MsgDlg dialog;
    dialog.Prepare(AKind, AMessage, ADetail, ARemindText, ARemindChecked);
    WendlowPlatform::ExecModal(dialog);
    return dialog.ResultCode();
}
