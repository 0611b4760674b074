/*
 * Builds a fixed-size, frameless dialog with a blue title strip, a warning icon, a message and
 * three buttons laid out from the right edge. Each button stores its option in Choice and then
 * accepts, so exec() reports Accepted for all three, and the caller must read Choice to know what
 * was picked. paintEvent draws a one-pixel grey frame around the window.
 */
#include "f_Info.h"

#include "f_Skin.h"

#include <QLabel>
#include <QPainter>

Tfrm_Info::Tfrm_Info(QWidget* AParent) : QDialog(AParent, Qt::Dialog | Qt::FramelessWindowHint) {
    setFixedSize(413, 161);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setFont(WendlowArt::UiFont(13));
    setWindowTitle(QStringLiteral("提示信息"));

    pnl_Titile = new QWidget(this);
    // The 1-pixel inset, with width 413 − 2 = 411, keeps the border drawn in paintEvent visible
    // around the title strip.
    pnl_Titile->setGeometry(1, 1, 411, 32);
    pnl_Titile->setAutoFillBackground(true);
    QPalette tp = pnl_Titile->palette();
    tp.setColor(QPalette::Window, QColor(0x1F, 0x6F, 0xD6));
    pnl_Titile->setPalette(tp);
    labTitle = new QLabel(QStringLiteral("提示信息"), pnl_Titile);
    labTitle->setGeometry(12, 0, 300, 32);
    labTitle->setStyleSheet(QStringLiteral("color:white;"));
    labTitle->setFont(WendlowArt::UiFont(13, true));
    // Mouse events pass through the label to the title panel beneath it.
    labTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    new TDragArea(pnl_Titile);

    auto* icon = new QLabel(this);
    icon->setPixmap(WendlowArt::Icon(WendlowArt::TIcon::Warning, 36));
    icon->setGeometry(22, 52, 36, 36);
    labText = new QLabel(QStringLiteral("在线下载异常，您可以选择重新下载或直接下载安装包安装"), this);
    labText->setGeometry(70, 48, 325, 44);
    labText->setWordWrap(true);

    // Every button sits at y 112 with height 32, ending at 144 and leaving 17 px below inside the
    // 161 px height.
    auto make = [this](const QString& caption, int x, int width, WendlowArt::TButtonStyle style) {
        auto* b = new TImageButton(this);
        b->setGeometry(x, 112, width, 32);
        b->SetCaptionPictures(caption, style);
        return b;
    };
    // Each position derives from the button to its right, so the order matters: close at 413 − 16
    // − 76 = 321, browser at 321 − 8 − 104 = 209, reload at 209 − 8 − 96 = 105.
    btnClose = make(QStringLiteral("关闭"), 413 - 16 - 76, 76, WendlowArt::TButtonStyle::Secondary);
    btnUseIE = make(QStringLiteral("浏览器下载"), btnClose->x() - 8 - 104, 104, WendlowArt::TButtonStyle::Secondary);
    btnReLoad = make(QStringLiteral("重新下载"), btnUseIE->x() - 8 - 96, 96, WendlowArt::TButtonStyle::Primary);
    connect(btnReLoad, &QAbstractButton::clicked, this, &Tfrm_Info::btnReLoadClick);
    connect(btnUseIE, &QAbstractButton::clicked, this, &Tfrm_Info::btnUseIEClick);
    connect(btnClose, &QAbstractButton::clicked, this, &Tfrm_Info::btnCloseClick);
    new TDropShadow(this);
}

void Tfrm_Info::btnReLoadClick() {
    Choice = ChoiceReload;
    accept();
}

void Tfrm_Info::btnUseIEClick() {
    Choice = ChoiceBrowser;
    accept();
}

void Tfrm_Info::btnCloseClick() {
    Choice = ChoiceClose;
    accept();
}

void Tfrm_Info::paintEvent(QPaintEvent* AEvent) {
    QDialog::paintEvent(AEvent);
    QPainter g(this);
    g.setPen(QColor(0x8E, 0x8E, 0x8E));
    // Shrinking the rect by one pixel keeps the 1-pixel pen inside the widget, so the right and
    // bottom edges are not clipped.
    g.drawRect(rect().adjusted(0, 0, -1, -1));
}
