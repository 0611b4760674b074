/*
 * Supplies line, date, combo and label controls. The currency edit accepts only text matching an
 * optional minus sign, up to fifteen integer digits and a set number of decimals; each keystroke
 * the validator refuses beeps, draws a red border for a moment and shows a hint window beneath the
 * edit, which closes after three seconds, on the next accepted edit, on focus loss or when the
 * edit hides. The date picker works in whole days, the combo box keeps a raw pointer beside each
 * item, and the label shows plain text.
 */
#include "Tamb.UI.Controls.h"

#include <QApplication>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace {
// Fifteen integer digits keep every amount exact in a double.
constexpr int kIntegerDigits = 15;
constexpr int kHintMs = 3000;
constexpr int kFlashMs = 600;

// The number in a box's text; false when it holds none (blank, a lone sign
// or point, or anything that is not a finite number).
bool ReadNumber(const QString& AText, double* AValue) {
    // "-", "." and "-." contain no digit and so read as no number, although the validator lets
    // them stand while typing.
    const QString t = AText.trimmed();
    if (!std::any_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); }))
        return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    if (AValue)
        *AValue = v;
    return true;
}
} // namespace

TTambCurrencyEdit::TTambCurrencyEdit(QWidget* parent) : QLineEdit(parent) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    UpdateValidator();

    FHintTimer = new QTimer(this);
    FHintTimer->setSingleShot(true);
    connect(FHintTimer, &QTimer::timeout, this, &TTambCurrencyEdit::HideHint);
    FFlashTimer = new QTimer(this);
    FFlashTimer->setSingleShot(true);
    // Ends the red border: the flag is cleared and the repaint drops it.
    connect(FFlashTimer, &QTimer::timeout, this, [this] {
        FFlashing = false;
        update();
    });
    // While the line edit reports a refusal its text is still the refused
    // one, so the hint can say what was wrong with it.
    connect(this, &QLineEdit::inputRejected, this, [this] { Refuse(RefusalHint(text())); });
    // An accepted edit closes the hint, since it no longer describes the text.
    connect(this, &QLineEdit::textEdited, this, &TTambCurrencyEdit::HideHint);
}

void TTambCurrencyEdit::SetDecimalPlaces(int APlaces) {
    // Out-of-range places are clamped, so 12 becomes 10 and -1 becomes 0; text already in the box
    // is not reformatted.
    FDecimalPlaces = qBound(0, APlaces, 10);
    UpdateValidator();
}

void TTambCurrencyEdit::UpdateValidator() {
    // With two places the pattern is -?\d{0,15}(\.\d{0,2})?; its zero lower bounds let partial
    // input such as an empty box, "-" or "12." stay while typing.
    QString pattern = QStringLiteral("-?\\d{0,%1}").arg(kIntegerDigits);
    if (FDecimalPlaces > 0)
        pattern += QStringLiteral("(\\.\\d{0,%1})?").arg(FDecimalPlaces);
    auto* old = validator();
    setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), this));
    // The new validator is installed before the old one is deleted, so the edit never holds a
    // freed validator.
    delete old;
}

double TTambCurrencyEdit::Value() const {
    double v = 0.0;
    // A blank or partial box reads as 0.0; callers that must tell blank from zero use IsEmpty.
    return ReadNumber(text(), &v) ? v : 0.0;
}

void TTambCurrencyEdit::SetValue(double AValue) {
    // Written with exactly the set places: with two, 3.5 becomes "3.50".
    setText(QString::number(AValue, 'f', FDecimalPlaces));
}

bool TTambCurrencyEdit::IsEmpty() const {
    return !ReadNumber(text(), nullptr);
}

QString TTambCurrencyEdit::RefusalHint(const QString& ARefused) const {
    static const QRegularExpression shape(QStringLiteral("^-?(\\d*)(?:\\.(\\d*))?$"));
    const QRegularExpressionMatch m = shape.match(ARefused);
    if (m.hasMatch()) {
        // The decimals check runs first: with two places "1.234" has three decimals and gets the
        // two-decimal hint; with no places any point part gets the integers-only hint.
        if (m.capturedLength(2) > FDecimalPlaces || (FDecimalPlaces == 0 && m.hasCaptured(2)))
            return FDecimalPlaces == 0   ? QStringLiteral("只能输入整数")
                   : FDecimalPlaces == 2 ? QStringLiteral("最多输入两位小数")
                                         : QStringLiteral("最多输入%1位小数").arg(FDecimalPlaces);
        // A sixteen-digit integer part, for example, gets the fifteen-digit hint.
        if (m.capturedLength(1) > kIntegerDigits)
            return QStringLiteral("最多输入%1位整数").arg(kIntegerDigits);
    }
    // Text without the shape of a number, such as one holding a letter, gets a hint listing the
    // allowed characters.
    return FDecimalPlaces > 0 ? QStringLiteral("只能输入数字、负号和小数点")
                              : QStringLiteral("只能输入数字和负号");
}

void TTambCurrencyEdit::Refuse(const QString& AHint) {
    // Each refusal restarts both timers, so a quick run of refused keys keeps the border up until
    // 0.6 s and the hint until 3 s after the last one.
    QApplication::beep();
    FFlashing = true;
    FFlashTimer->start(kFlashMs);
    update();

    if (!FHint) {
        // A hint window of its own rather than a tool tip: a tool tip closes
        // on the release of the very key that was refused.
        FHint = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
        FHint->setObjectName(QStringLiteral("lblInputHint"));
        // The hint must not take focus, or further typing would leave the edit.
        FHint->setAttribute(Qt::WA_ShowWithoutActivating);
        FHint->setFrameStyle(QFrame::Box | QFrame::Plain);
        FHint->setMargin(4);
        FHint->setPalette(QToolTip::palette());
        FHint->setAutoFillBackground(true);
    }
    FHint->setText(AHint);
    FHint->adjustSize();
    // The hint is its own window, so it is placed in screen coordinates, 2 pixels below the edit's
    // lower left corner.
    FHint->move(mapToGlobal(QPoint(0, height() + 2)));
    FHint->show();
    FHint->raise();
    FHintTimer->start(kHintMs);
    emit InputRefused(AHint);
}

void TTambCurrencyEdit::HideHint() {
    FHintTimer->stop();
    if (FHint)
        FHint->hide();
}

void TTambCurrencyEdit::paintEvent(QPaintEvent* AEvent) {
    QLineEdit::paintEvent(AEvent);
    if (!FFlashing)
        return;
    QPainter p(this);
    // Drawn after the normal paint, inset 1 pixel so the 2-pixel pen stays inside the widget.
    p.setPen(QPen(QColor(0xd9, 0x30, 0x25), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

void TTambCurrencyEdit::focusOutEvent(QFocusEvent* AEvent) {
    // The hint is a separate top-level window and would otherwise stay on screen after the edit
    // loses focus.
    HideHint();
    QLineEdit::focusOutEvent(AEvent);
}

void TTambCurrencyEdit::hideEvent(QHideEvent* AEvent) {
    // Likewise the hint would outlive a hidden edit.
    HideHint();
    QLineEdit::hideEvent(AEvent);
}

TTambDateTimePicker::TTambDateTimePicker(QWidget* parent) : QDateEdit(parent) {
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setCalendarPopup(true);
    setDate(QDate::currentDate());
}

TDateTime TTambDateTimePicker::DateTime() const {
    // The time is always midnight; SetDateTime in turn keeps only the date.
    return TDateTime::FromQDateTime(QDateTime(date(), QTime(0, 0)));
}

void TTambDateTimePicker::SetDateTime(TDateTime AValue) {
    setDate(AValue.Date());
}

TTambCombobox::TTambCombobox(QWidget* parent) : QComboBox(parent) {}

void TTambCombobox::AddItem(const QString& AText, void* AObject) {
    // The pointer is stored as an integer in the item's data; the combo box does not own what it
    // points to.
    addItem(AText, QVariant::fromValue(reinterpret_cast<quintptr>(AObject)));
}

void* TTambCombobox::GetObject(int AIndex) const {
    if (AIndex < 0 || AIndex >= count())
        return nullptr;
    // Items added without data, through plain addItem, read back as a null pointer.
    return reinterpret_cast<void*>(itemData(AIndex).value<quintptr>());
}

TTambLabel::TTambLabel(QWidget* parent) : QLabel(parent) {
    // Plain text, so captions are never read as rich text.
    setTextFormat(Qt::PlainText);
}

TTambLabel::TTambLabel(const QString& ACaption, QWidget* parent) : QLabel(ACaption, parent) {
    setTextFormat(Qt::PlainText);
}
