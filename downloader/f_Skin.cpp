/*
 * Paints every picture of the downloader in code with QPainter, mostly on transparent pixmaps, and
 * provides the widgets that show them. TImageButton holds three pictures and picks one from its
 * pressed and hover state at paint time; SetCaptionPictures fills them from Button. TDragArea
 * filters a handle widget's mouse events to move its window. TDropShadow is a separate
 * click-through window that an event filter on its target keeps sized, stacked and shown around
 * it, and only where TranslucencyWorks reports that see-through windows render.
 */
#include "f_Skin.h"

#include <QEnterEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <dlfcn.h>
#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace WendlowArt {

namespace {
// Shared palette: the blues colour buttons, progress fill, icons and marks; the green is reserved
// for the Large button style.
const QColor kBlue(0x1F, 0x6F, 0xD6);
const QColor kBlueLight(0x3E, 0x8C, 0xEE);
const QColor kBlueDark(0x17, 0x58, 0xAD);
const QColor kGreen(0x2E, 0xA4, 0x4F);

// A new QPixmap's contents are undefined, so every picture with transparent parts starts from this
// cleared one.
QPixmap blank(const QSize& s) {
    QPixmap p(s);
    p.fill(Qt::transparent);
    return p;
}
} // namespace

// Sizes are in pixels, matching the fixed pixel coordinates the pictures below draw at.
QFont UiFont(int APixelSize, bool ABold) {
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    f.setPixelSize(APixelSize);
    f.setBold(ABold);
    return f;
}

// Not cleared first because the gradient covers the whole rectangle. The text and badge positions
// are fixed, so the layout assumes a banner wide and tall enough to hold them.
QPixmap TopBanner(const QSize& ASize) {
    QPixmap p(ASize);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, ASize.width(), ASize.height());
    sky.setColorAt(0, QColor(0x12, 0x4E, 0xA8));
    sky.setColorAt(1, QColor(0x3A, 0x9A, 0xF0));
    g.fillRect(p.rect(), sky);
    // Soft rings for depth.
    g.setPen(Qt::NoPen);
    // Rings share a centre 70 px left of the right edge and 20 px below the bottom. Their radii
    // are 260, 210, 160 and 110 with alpha 14, 18, 22 and 26, so overlaps brighten towards the
    // centre.
    for (int i = 0; i < 4; ++i) {
        g.setBrush(QColor(255, 255, 255, 14 + i * 4));
        const int r = 260 - i * 50;
        g.drawEllipse(QPoint(ASize.width() - 70, ASize.height() + 20), r, r);
    }
    // A download badge: a circle with an arrow into a tray.
    const QRect badge(60, 70, 96, 96);
    g.setBrush(QColor(255, 255, 255, 235));
    g.drawEllipse(badge);
    g.setPen(QPen(kBlue, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPoint c = badge.center();
    g.drawLine(c + QPoint(0, -28), c + QPoint(0, 12));
    g.drawPolyline(QPolygon({c + QPoint(-16, -4), c + QPoint(0, 12), c + QPoint(16, -4)}));
    g.drawPolyline(QPolygon({c + QPoint(-26, 14), c + QPoint(-26, 26), c + QPoint(26, 26), c + QPoint(26, 14)}));
    g.setPen(Qt::white);
    g.setFont(UiFont(30, true));
    g.drawText(QRect(180, 78, ASize.width() - 200, 44), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("个人所得税客户端"));
    g.setFont(UiFont(17));
    g.drawText(QRect(182, 124, ASize.width() - 200, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Marlinsk（辽宁）在线安装"));
    return p;
}

// AState 1 lightens the base colour by 12% and 2 darkens it by 15%; any other value keeps the
// normal look. Large buttons are green pills, Secondary light grey with a grey border and dark
// text, Primary blue.
QPixmap Button(const QSize& ASize, const QString& ACaption, TButtonStyle AStyle, int AState) {
    QPixmap p = blank(ASize);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    QColor base = AStyle == TButtonStyle::Secondary ? QColor(0xF3, 0xF5, 0xF8) : (AStyle == TButtonStyle::Large ? kGreen : kBlue);
    if (AState == 1)
        base = base.lighter(112);
    else if (AState == 2)
        base = base.darker(115);
    // The half-pixel inset puts the 1 px antialiased border on pixel centres so the outer edge is
    // not clipped.
    const QRectF r = QRectF(p.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(0, 0, 0, ASize.height());
    fill.setColorAt(0, base.lighter(108));
    fill.setColorAt(1, base);
    g.setBrush(fill);
    g.setPen(AStyle == TButtonStyle::Secondary ? QPen(QColor(0xC4, 0xCB, 0xD4)) : QPen(base.darker(115)));
    // Large uses half the height, giving fully round ends: a 30 px tall button gets radius 15.
    const qreal radius = AStyle == TButtonStyle::Large ? ASize.height() / 2.0 : 4;
    g.drawRoundedRect(r, radius, radius);
    g.setPen(AStyle == TButtonStyle::Secondary ? QColor(0x33, 0x3A, 0x44) : Qt::white);
    g.setFont(UiFont(AStyle == TButtonStyle::Large ? 22 : 13, AStyle == TButtonStyle::Large));
    g.drawText(p.rect(), Qt::AlignCenter, ACaption);
    return p;
}

// AState above 0 fills a background: red for Close, translucent white for Minimise. Pressed is
// more opaque (255 against 210, 80 against 50). The glyph is centred, so its size fits any ASize.
QPixmap Glyph(const QSize& ASize, TGlyph AGlyph, int AState, const QColor& AColor) {
    QPixmap p = blank(ASize);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    if (AState > 0)
        g.fillRect(p.rect(), AGlyph == TGlyph::Close ? QColor(0xE8, 0x4A, 0x3C, AState == 2 ? 255 : 210)
                                                     : QColor(255, 255, 255, AState == 2 ? 80 : 50));
    g.setPen(QPen(AColor, 1.6));
    const QPointF c = QRectF(p.rect()).center();
    // The cross spans 10 px each way and the minimise bar 12 px.
    if (AGlyph == TGlyph::Close) {
        g.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
        g.drawLine(c + QPointF(5, -5), c + QPointF(-5, 5));
    } else {
        g.drawLine(c + QPointF(-6, 0), c + QPointF(6, 0));
    }
    return p;
}

QPixmap ProgressOuter(const QSize& ASize) {
    QPixmap p = blank(ASize);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QColor(0xD5, 0xDB, 0xE3));
    g.setBrush(QColor(0xEE, 0xF1, 0xF5));
    // A radius of half the height rounds the trough's ends fully.
    g.drawRoundedRect(QRectF(p.rect()).adjusted(0.5, 0.5, -0.5, -0.5), ASize.height() / 2.0, ASize.height() / 2.0);
    return p;
}

QPixmap ProgressInner(const QSize& ASize) {
    QPixmap p = blank(ASize);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    // The gradient spans the inner picture's own width, so it always runs from blue to light blue,
    // however wide the fill is.
    QLinearGradient fill(0, 0, ASize.width(), 0);
    fill.setColorAt(0, kBlue);
    fill.setColorAt(1, kBlueLight);
    g.setPen(Qt::NoPen);
    g.setBrush(fill);
    g.drawRoundedRect(QRectF(p.rect()), ASize.height() / 2.0, ASize.height() / 2.0);
    return p;
}

// Each icon is a coloured shape with a white mark: a triangle for Warning and a circle for the
// others.
QPixmap Icon(TIcon AIcon, int ASize) {
    QPixmap p = blank(QSize(ASize, ASize));
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    QColor color;
    QString mark;
    switch (AIcon) {
    case TIcon::Information: color = kBlue; mark = QStringLiteral("i"); break;
    case TIcon::Error: color = QColor(0xD9, 0x3B, 0x30); mark = QStringLiteral("×"); break;
    case TIcon::Warning: color = QColor(0xF0, 0xA0, 0x20); mark = QStringLiteral("!"); break;
    case TIcon::Question: color = kBlueDark; mark = QStringLiteral("?"); break;
    }
    // The 2 px inset keeps the antialiased edge inside the pixmap.
    const QRectF r(2, 2, ASize - 4, ASize - 4);
    g.setPen(Qt::NoPen);
    g.setBrush(color);
    if (AIcon == TIcon::Warning) {
        QPainterPath tri;
        tri.moveTo(r.center().x(), r.top());
        tri.lineTo(r.right(), r.bottom() - 2);
        tri.lineTo(r.left(), r.bottom() - 2);
        tri.closeSubpath();
        g.drawPath(tri);
    } else {
        g.drawEllipse(r);
    }
    g.setPen(Qt::white);
    // The mark is 60% of the icon size in integer arithmetic: 48 gives 28 px.
    QFont f = UiFont(ASize * 6 / 10, true);
    g.setFont(f);
    // Warning's mark is pushed down by ASize/8 (6 px at 48) into the triangle's wider lower part.
    g.drawText(r.adjusted(0, AIcon == TIcon::Warning ? ASize / 8 : 0, 0, 0), Qt::AlignCenter, mark);
    return p;
}

// Starts from a Secondary button with no caption, so it has the same states and border, then adds
// a folder: a small tab above a body it overlaps by 2 px.
QPixmap FolderButton(const QSize& ASize, int AState) {
    QPixmap p = Button(ASize, QString(), TButtonStyle::Secondary, AState);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0xF2, 0xB1, 0x3A));
    const QPointF c = QRectF(p.rect()).center();
    g.drawRoundedRect(QRectF(c.x() - 9, c.y() - 7, 8, 4), 1, 1);
    g.drawRoundedRect(QRectF(c.x() - 9, c.y() - 5, 18, 12), 2, 2);
    return p;
}

QPixmap TitleMark(int ASize) {
    QPixmap p = blank(QSize(ASize, ASize));
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(Qt::white);
    g.drawEllipse(QRectF(0.5, 0.5, ASize - 1, ASize - 1));
    g.setPen(QPen(kBlue, ASize / 9.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF c(ASize / 2.0, ASize / 2.0);
    // Coordinates are in eighteenths of the size: at 18 px, u is 1, the pen is 2 px wide, and the
    // shaft runs from 5 px above to 3 px below the centre.
    const qreal u = ASize / 18.0;
    g.drawLine(c + QPointF(0, -5 * u), c + QPointF(0, 3 * u));
    g.drawPolyline(QPolygonF({c + QPointF(-4 * u, -1 * u), c + QPointF(0, 3 * u), c + QPointF(4 * u, -1 * u)}));
    return p;
}

} // namespace WendlowArt

// ---------------------------------------------------------------------------

TImageButton::TImageButton(QWidget* AParent) : QAbstractButton(AParent) {
    // NoFocus keeps a click from taking keyboard focus from other widgets.
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void TImageButton::SetPictures(const QPixmap& ANormal, const QPixmap& AHover, const QPixmap& APressed) {
    FPictures[0] = ANormal;
    FPictures[1] = AHover;
    FPictures[2] = APressed;
    // The widget takes the normal picture's size, so pictures must be drawn at the size the button
    // should have.
    if (size() != ANormal.size())
        resize(ANormal.size());
    update();
}

// Pictures are drawn at size() as it is now, so the button has to be resized to its final size
// before this call.
void TImageButton::SetCaptionPictures(const QString& ACaption, WendlowArt::TButtonStyle AStyle) {
    setText(ACaption);
    SetPictures(WendlowArt::Button(size(), ACaption, AStyle, 0), WendlowArt::Button(size(), ACaption, AStyle, 1),
                WendlowArt::Button(size(), ACaption, AStyle, 2));
}

// 80×30 is reported only until a normal picture is set.
QSize TImageButton::sizeHint() const {
    return FPictures[0].isNull() ? QSize(80, 30) : FPictures[0].size();
}

void TImageButton::paintEvent(QPaintEvent*) {
    QPainter g(this);
    // Pressed outranks hover; a missing hover or pressed picture falls back to the normal one.
    const int state = isDown() ? 2 : (FHover ? 1 : 0);
    g.drawPixmap(0, 0, FPictures[state].isNull() ? FPictures[0] : FPictures[state]);
}

void TImageButton::enterEvent(QEnterEvent*) {
    FHover = true;
    update();
}

void TImageButton::leaveEvent(QEvent*) {
    FHover = false;
    update();
}

TLinkLabel::TLinkLabel(const QString& AText, QWidget* AParent) : QLabel(AText, AParent) {
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("color:#1F6FD6;"));
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* AEvent) {
    // Emits only when the release lands inside the label, so dragging off before releasing cancels
    // the click.
    if (AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint()))
        emit clicked();
}

// Parented to the handle, so it is deleted with it.
TDragArea::TDragArea(QWidget* AHandle) : QObject(AHandle), FHandle(AHandle) {
    AHandle->installEventFilter(this);
}

bool TDragArea::eventFilter(QObject* AWatched, QEvent* AEvent) {
    QWidget* window = FHandle->window();
    switch (AEvent->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(AEvent);
        if (e->button() != Qt::LeftButton || window->isMinimized() || window->isMaximized())
            break;
        // If there is no native window, or the window system refuses the system move, the window
        // is moved by hand on each mouse move instead.
        FManual = !(window->windowHandle() && window->windowHandle()->startSystemMove());
        // Offset of the cursor from the frame's top-left. For a press at (500,300) with the frame
        // at (400,250) it is (100,50); a move to (520,310) then places the window at (420,260).
        FGrab = e->globalPosition().toPoint() - window->frameGeometry().topLeft();
        return true;
    }
    case QEvent::MouseMove:
        if (FManual) {
            auto* e = static_cast<QMouseEvent*>(AEvent);
            if (e->buttons() & Qt::LeftButton) {
                window->move(e->globalPosition().toPoint() - FGrab);
                return true;
            }
        }
        break;
    // Ends a manual drag but is not consumed, so the release still reaches the handle.
    case QEvent::MouseButtonRelease:
        FManual = false;
        break;
    default:
        break;
    }
    return QObject::eventFilter(AWatched, AEvent);
}

// A top-level window with no parent, so the target's bounds do not clip it. It takes no input or
// focus, and it is deleted later once the target is destroyed.
TDropShadow::TDropShadow(QWidget* ATarget)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      FTarget(ATarget) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    ATarget->installEventFilter(this);
    connect(ATarget, &QObject::destroyed, this, &QObject::deleteLater);
}

namespace {
#if QT_CONFIG(xcb)
// Whether an X11 compositing manager runs; without one a translucent window
// shows black where it should be see-through. libxcb is already loaded by
// the platform plugin, so it is only looked up here, not linked.
bool X11Compositing() {
    // A compositing manager owns the selection _NET_WM_CM_S followed by the screen number. The
    // check asks the X server who owns that selection.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return false;
    // Opened once per process and never closed.
    static void* lib = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!lib)
        return false;
    using InternAtom = xcb_intern_atom_cookie_t (*)(xcb_connection_t*, uint8_t, uint16_t, const char*);
    using InternAtomReply = xcb_intern_atom_reply_t* (*)(xcb_connection_t*, xcb_intern_atom_cookie_t,
                                                          xcb_generic_error_t**);
    using GetOwner = xcb_get_selection_owner_cookie_t (*)(xcb_connection_t*, xcb_atom_t);
    using GetOwnerReply = xcb_get_selection_owner_reply_t* (*)(xcb_connection_t*, xcb_get_selection_owner_cookie_t,
                                                                xcb_generic_error_t**);
    auto internAtom = reinterpret_cast<InternAtom>(::dlsym(lib, "xcb_intern_atom"));
    auto internAtomReply = reinterpret_cast<InternAtomReply>(::dlsym(lib, "xcb_intern_atom_reply"));
    auto getOwner = reinterpret_cast<GetOwner>(::dlsym(lib, "xcb_get_selection_owner"));
    auto getOwnerReply = reinterpret_cast<GetOwnerReply>(::dlsym(lib, "xcb_get_selection_owner_reply"));
    if (!internAtom || !internAtomReply || !getOwner || !getOwnerReply)
        return false;
    QByteArray display = qgetenv("DISPLAY");
    const int dot = display.lastIndexOf('.');
    // The screen is what follows the last dot only when that dot comes after the colon: ":1.2"
    // gives "2", while ":0" and "a.b:0" give "0".
    const QByteArray screen = dot > display.lastIndexOf(':') ? display.mid(dot + 1) : QByteArray("0");
    const QByteArray name = "_NET_WM_CM_S" + screen;
    xcb_connection_t* c = x11->connection();
    // Only-if-exists is 0, so the atom is created if it does not exist yet. Errors are not
    // collected; a failed request simply yields a null reply.
    xcb_intern_atom_reply_t* atom = internAtomReply(c, internAtom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    xcb_get_selection_owner_reply_t* owner = getOwnerReply(c, getOwner(c, atom->atom), nullptr);
    const bool running = owner && owner->owner != XCB_NONE;
    // xcb replies are malloc'd, so they are released with free.
    std::free(owner);
    std::free(atom);
    return running;
}
#endif

// Runs on every Follow, so each move or resize of the target on X11 queries the server again.
// Platforms other than xcb, offscreen and wayland count as not translucent.
bool TranslucencyWorks() {
    const QString platform = QGuiApplication::platformName();
#if QT_CONFIG(xcb)
    if (platform == QLatin1String("xcb"))
        return X11Compositing();
#endif
    return platform == QLatin1String("offscreen") || platform.startsWith(QLatin1String("wayland"));
}
} // namespace

// Does nothing once the target is destroyed, because the QPointer has become null.
void TDropShadow::Follow() {
    if (!FTarget)
        return;
    // The frame extends Margin px on every side. A 400×300 target at (100,100) gives a 420×320
    // shadow at (90,90).
    setGeometry(FTarget->geometry().adjusted(-Margin, -Margin, Margin, Margin));
    // Without translucency a shadow would be a black frame: then there is none.
    if (FTarget->isVisible() && !FTarget->isMinimized() && TranslucencyWorks()) {
        show();
        // Raising the target keeps it above its shadow after the shadow is shown.
        FTarget->raise();
    } else {
        hide();
    }
}

// Only watches the target and never consumes its events.
bool TDropShadow::eventFilter(QObject* AWatched, QEvent* AEvent) {
    switch (AEvent->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        Follow();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TDropShadow::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    for (int i = 0; i < Margin; ++i) {
        // Ten nested rounded rectangles, each inset by i and shifted 1 px down. Alpha grows from 3
        // at i=0 to 16 at i=9, and the overlaps accumulate, so the shadow darkens towards the
        // window. Radii shrink from 12 to 3.
        g.setBrush(QColor(0, 0, 0, 3 + i * i / 6));
        g.drawRoundedRect(QRectF(rect()).adjusted(i, i + 1, -i, -i + 1), Margin - i + 2, Margin - i + 2);
    }
}
