#pragma once
// The downloader's skinned controls: picture buttons, link labels, a drag
// area, a drop-shadow window, and the pictures themselves, all drawn here.
#include <QAbstractButton>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace WendlowArt {
enum class TButtonStyle { Primary, Secondary, Large };
enum class TIcon { Information, Error, Warning, Question };
enum class TGlyph { Minimise, Close };

QFont UiFont(int APixelSize, bool ABold = false);
QPixmap TopBanner(const QSize& ASize);
// state: 0 normal, 1 hover, 2 pressed
QPixmap Button(const QSize& ASize, const QString& ACaption, TButtonStyle AStyle, int AState);
QPixmap Glyph(const QSize& ASize, TGlyph AGlyph, int AState, const QColor& AColor = Qt::white);
QPixmap ProgressOuter(const QSize& ASize);
QPixmap ProgressInner(const QSize& ASize);
QPixmap Icon(TIcon AIcon, int ASize = 48);
QPixmap FolderButton(const QSize& ASize, int AState);
// The small mark at the left of a title bar.
QPixmap TitleMark(int ASize);
} // namespace WendlowArt

// A button drawn from three pictures (normal, hover, pressed).
class TImageButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TImageButton(QWidget* AParent = nullptr);
    void SetPictures(const QPixmap& ANormal, const QPixmap& AHover, const QPixmap& APressed);
    // Draws its own pictures from a caption and style at the current size.
    void SetCaptionPictures(const QString& ACaption, WendlowArt::TButtonStyle AStyle);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QPixmap FPictures[3];
    bool FHover = false;
};

// A label that acts like a link.
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(const QString& AText, QWidget* AParent = nullptr);
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
};

// Pressing the widget drags its window (the system move when the window
// system offers it, else by following the mouse).
class TDragArea : public QObject {
    Q_OBJECT
public:
    explicit TDragArea(QWidget* AHandle);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    QWidget* FHandle;
    QPoint FGrab;
    bool FManual = false;
};

// A soft shadow behind a borderless window: a separate, click-through
// window that follows the target's geometry and visibility.
class TDropShadow : public QWidget {
    Q_OBJECT
public:
    static constexpr int Margin = 10;
    explicit TDropShadow(QWidget* ATarget);
    void Follow();

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    void paintEvent(QPaintEvent*) override;

private:
    QPointer<QWidget> FTarget;
};
