/*
 * Holds the money arithmetic and the dialog scaffolding that the calculator forms share. Round2
 * rounds on the decimal digits of a value. FormatAmount and MoneyText turn that result into
 * grouped text, and BoundedContribution clamps a rate-of-wage amount between a floor and a cap.
 * TCalculatorLayout adds widgets to one form in the order its Add methods are called: each row
 * method fills row FRow and then advances it, so call order is the top-to-bottom order on screen.
 * Every widget and layout it creates is parented to the form, so the layout object can go out of
 * scope once the form is built.
 */
#include "TambApp.UI.TaxTools.Common.h"

#include "Tamb.UI.SkinForm.h"

#include <QFrame>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace TTaxTools {

double Round2(double AValue) {
    // Zero, negative zero included, comes back as positive 0.0. NaN and infinities pass through
    // unchanged, since the digit scan below needs a finite, nonzero value.
    if (!std::isfinite(AValue) || AValue == 0.0)
        return AValue == 0.0 ? 0.0 : AValue;
    // Fifteen significant digits are what a double holds reliably; rounding
    // on them makes 2.675 (stored as 2.67499999...) round up as written.
    char buf[64];
    // Scientific form with fourteen decimals gives exactly fifteen significant digits: one before
    // the point, fourteen after, then the exponent. For example, 2.675 prints as
    // 2.67500000000000e+00.
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(AValue));
    // The fifteen digits without the point; the array is only read by index, so it needs no
    // terminator.
    char digits[15];
    digits[0] = buf[0];
    std::memcpy(digits + 1, buf + 2, 14);
    // Power of ten of the leading digit: "e+00" gives 0 and "e-03" gives -3.
    const int exponent = std::atoi(std::strchr(buf, 'e') + 1);
    // For 2.675, exponent 0 gives keep 3: digits 2, 6 and 7 are kept and digits[3] = '5' decides
    // the rounding. For 0.005, exponent -3 gives keep 0.
    const int keep = exponent + 1 + 2; // digits up to the second decimal
    // From 1e12 upward (exponent 12 or more) all fifteen digits lie at or before the second
    // decimal, so there is no further digit to round on.
    if (keep >= 15)
        return AValue;
    // Below 0.001 (exponent -4 or less) even the leading digit lies past the third decimal, so the
    // value rounds to zero.
    if (keep < 0)
        return 0.0;
    // n counts hundredths of the magnitude. With at most fourteen digits it stays below 10^14, far
    // inside long long.
    long long n = 0;
    for (int i = 0; i < keep; ++i)
        n = n * 10 + (digits[i] - '0');
    // Half away from zero: the magnitude rounds up when the next digit is 5 or more, and the sign
    // is restored afterwards. For 0.005 (keep 0), n goes from 0 to 1, giving 0.01.
    if (digits[keep] >= '5')
        ++n;
    // Keeps small negatives such as -0.004 from coming back as -0.0 through the sign flip below.
    if (n == 0)
        return 0.0;
    const double r = static_cast<double>(n) / 100.0;
    return AValue < 0 ? -r : r;
}

// Builds the text from the two-decimal fixed form. 1234567.891 rounds to 1234567.89, whose whole
// part groups to "1,234,567" with fraction "89". 100 prints "100.00", loses both zeros and shows
// as "100" with no point.
QString FormatAmount(double AValue) {
    const double r = Round2(AValue);
    // NaN and infinities have no digits to group, so QString::number's own text is returned.
    if (!std::isfinite(r))
        return QString::number(r);
    if (r == 0.0)
        return QStringLiteral("0");
    // The magnitude is formatted so the minus sign stays out of the grouping loop; it is put back
    // on the last line.
    const QString plain = QString::number(std::fabs(r), 'f', 2);
    const int dot = plain.indexOf(QLatin1Char('.'));
    const QString whole = plain.left(dot);
    QString fraction = plain.mid(dot + 1);
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    QString grouped;
    for (int i = 0; i < whole.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits after it. For "1234"
        // that is before index 1, giving "1,234".
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped += QLatin1Char(',');
        grouped += whole.at(i);
    }
    if (!fraction.isEmpty())
        grouped += QLatin1Char('.') + fraction;
    return r < 0 ? QLatin1Char('-') + grouped : grouped;
}

QString MoneyText(double AValue) {
    return FormatAmount(AValue) + QStringLiteral("元");
}

// The result is not rounded; callers round when they display it. At rate 8 and average 10000, the
// cap is 2400 and the floor is 480. Wage 5000 (amount 400) gives 480, wage 20000 gives 1600, and
// wage 40000 (amount 3200) gives 2400. A zero wage gives the floor.
double BoundedContribution(double AWage, double AAverageWage, double ARate) {
    const double amount = AWage * ARate / 100;
    const double cap = AAverageWage * 3 * ARate / 100;
    const double floor = AAverageWage * 0.6 * ARate / 100;
    if (amount > cap)
        return cap;
    if (amount < floor)
        return floor;
    return amount;
}

} // namespace TTaxTools

namespace {
// Fixed width of every input box and minimum width of every result value, so both line up in grid
// column 1.
constexpr int kBoxWidth = 200;

// Colours through the palette and weight through the font, so the form's
// font still reaches every label.
void Paint(QWidget* w, const QColor& color, bool bold, int pointSize = 0) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, color);
    w->setPalette(pal);
    QFont f = w->font();
    f.setBold(bold);
    if (pointSize > 0)
        f.setPointSize(pointSize);
    w->setFont(f);
}

// Right alignment puts the end of each caption next to its box in column 1.
QLabel* Caption(const QString& text, QWidget* parent) {
    auto* l = new TTambLabel(text, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}
} // namespace

// Passing AForm to QVBoxLayout installs FRoot as the form's layout. The heading and rule go
// straight into FRoot, and FGrid is added after them, so every row built later sits below the
// rule.
TCalculatorLayout::TCalculatorLayout(TTambSkinForm* AForm, const QString& AHeading) : FForm(AForm) {
    FRoot = new QVBoxLayout(AForm);
    FRoot->setContentsMargins(24, 18, 24, 18);
    FRoot->setSpacing(12);
    // The dialog takes the size its contents need: nothing is clipped and
    // the layout cannot be dragged out of shape.
    FRoot->setSizeConstraint(QLayout::SetFixedSize);

    auto* heading = new TTambLabel(AHeading, AForm);
    heading->setObjectName(QStringLiteral("lblHeading"));
    heading->setAlignment(Qt::AlignCenter);
    Paint(heading, QColor(0x1d, 0x4f, 0x91), true, 16);
    FRoot->addWidget(heading);

    auto* rule = new QFrame(AForm);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    Paint(rule, QColor(0xc8, 0xd3, 0xe0), false);
    FRoot->addWidget(rule);

    FGrid = new QGridLayout();
    FGrid->setHorizontalSpacing(8);
    FGrid->setVerticalSpacing(8);
    // Grid columns are 0 caption, 1 box or value, 2 unit and 3 filler. Only column 3 stretches, so
    // the first three keep their natural widths.
    FGrid->setColumnStretch(3, 1);
    FRoot->addLayout(FGrid);
}

// When AUnit is empty, column 2 stays empty on that row. FRow moves down by exactly one either
// way.
void TCalculatorLayout::AddInputRow(const QString& ACaption, QWidget* ABox, const QString& AUnit) {
    FGrid->addWidget(Caption(ACaption, FForm), FRow, 0);
    ABox->setFixedWidth(kBoxWidth);
    FGrid->addWidget(ABox, FRow, 1);
    if (!AUnit.isEmpty())
        FGrid->addWidget(new TTambLabel(AUnit, FForm), FRow, 2);
    ++FRow;
}

void TCalculatorLayout::AddSpanRow(QWidget* AWidget, int AColumn) {
    // The widget spans from AColumn through column 3 (4 - AColumn columns), so the default of 0
    // takes the whole row. FRow advances in the same statement.
    FGrid->addWidget(AWidget, FRow++, AColumn, 1, 4 - AColumn);
}

// The box is named AName and parented to the form. The form owns it; callers keep the returned
// pointer to read it later.
TTambCurrencyEdit* TCalculatorLayout::AddCurrency(const QString& AName, const QString& ACaption,
                                                  const QString& AUnit) {
    auto* box = new TTambCurrencyEdit(FForm);
    box->setObjectName(AName);
    AddInputRow(ACaption, box, AUnit);
    return box;
}

TTambDateTimePicker* TCalculatorLayout::AddDate(const QString& AName, const QString& ACaption) {
    auto* box = new TTambDateTimePicker(FForm);
    box->setObjectName(AName);
    AddInputRow(ACaption, box, QString());
    return box;
}

TTambCombobox* TCalculatorLayout::AddCombobox(const QString& AName, const QString& ACaption) {
    auto* box = new TTambCombobox(FForm);
    box->setObjectName(AName);
    AddInputRow(ACaption, box, QString());
    return box;
}

void TCalculatorLayout::AddSection(const QString& ACaption) {
    auto* l = new TTambLabel(ACaption, FForm);
    Paint(l, QColor(0x1d, 0x4f, 0x91), true);
    AddSpanRow(l);
}

// All lines go into one label, joined by newlines.
void TCalculatorLayout::AddNote(const QStringList& ALines) {
    auto* l = new TTambLabel(ALines.join(QLatin1Char('\n')), FForm);
    l->setObjectName(QStringLiteral("lblNote"));
    Paint(l, QColor(0x7a, 0x5a, 0x00), false);
    AddSpanRow(l);
}

QPushButton* TCalculatorLayout::AddOKButton() {
    auto* button = new QPushButton(QStringLiteral("确定"), FForm);
    button->setObjectName(QStringLiteral("btnOK"));
    button->setAutoDefault(false);
    button->setDefault(true);
    button->setMinimumWidth(96);
    // The button sits in an inner row with a trailing stretch, placed across columns 1 to 3. It
    // lines up with the input boxes and keeps its own width instead of filling the span.
    auto* row = new QHBoxLayout();
    row->addWidget(button);
    row->addStretch(1);
    FGrid->addLayout(row, FRow++, 1, 1, 3);

    auto* marking = new TTambLabel(QStringLiteral("（以下数据仅供参考）"), FForm);
    marking->setObjectName(QStringLiteral("lblReference"));
    marking->setContentsMargins(0, 6, 0, 0);
    Paint(marking, QColor(0xb0, 0x3a, 0x2e), false);
    AddSpanRow(marking);
    return button;
}

// The value spans columns 1 to 3, so a long amount is not cut at the unit column. Its text can be
// selected with the mouse.
TTambLabel* TCalculatorLayout::AddResult(const QString& AName, const QString& ACaption,
                                         const QString& AInitial) {
    FGrid->addWidget(Caption(ACaption, FForm), FRow, 0);
    auto* value = new TTambLabel(AInitial, FForm);
    value->setObjectName(AName);
    value->setMinimumWidth(kBoxWidth);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Paint(value, QColor(0xb0, 0x3a, 0x2e), true);
    FGrid->addWidget(value, FRow, 1, 1, 3);
    ++FRow;
    return value;
}

// The block is added to FRoot, not to the grid, so it spans the dialog's width below every grid
// row. Rows added to the grid after this call still appear above it.
void TCalculatorLayout::AddFormula(const QString& AHeading, const QStringList& ALines) {
    auto* box = new QFrame(FForm);
    box->setObjectName(QStringLiteral("frmFormula"));
    box->setFrameStyle(QFrame::Box | QFrame::Plain);
    box->setAutoFillBackground(true);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Window, QColor(0xf4, 0xf7, 0xfb));
    pal.setColor(QPalette::WindowText, QColor(0xd5, 0xde, 0xea)); // the border
    box->setPalette(pal);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(12, 8, 12, 8);
    inner->setSpacing(4);
    if (!AHeading.isEmpty()) {
        auto* h = new TTambLabel(AHeading, box);
        // These labels are children of the box and would inherit its WindowText, the border
        // colour. They are painted with the form's text colour instead.
        Paint(h, FForm->palette().color(QPalette::WindowText), true);
        inner->addWidget(h);
    }
    auto* text = new TTambLabel(ALines.join(QLatin1Char('\n')), box);
    Paint(text, FForm->palette().color(QPalette::WindowText), false);
    text->setObjectName(QStringLiteral("lblFormula"));
    inner->addWidget(text);
    FRoot->addWidget(box);
}
