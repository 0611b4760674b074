#include "Tamb.UI.Controls.h"

#include <QRegularExpressionValidator>

TTambCurrencyEdit::TTambCurrencyEdit(QWidget* parent) : QLineEdit(parent) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    UpdateValidator();
}

void TTambCurrencyEdit::SetDecimalPlaces(int APlaces) {
    FDecimalPlaces = qBound(0, APlaces, 10);
    UpdateValidator();
}

void TTambCurrencyEdit::UpdateValidator() {
    // Fifteen integer digits keep every amount exact in a double.
    QString pattern = QStringLiteral("-?\\d{0,15}");
    if (FDecimalPlaces > 0)
        pattern += QStringLiteral("(\\.\\d{0,%1})?").arg(FDecimalPlaces);
    auto* old = validator();
    setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), this));
    delete old;
}

double TTambCurrencyEdit::Value() const {
    bool ok = false;
    const double v = text().trimmed().toDouble(&ok);
    return ok ? v : 0.0;
}

void TTambCurrencyEdit::SetValue(double AValue) {
    setText(QString::number(AValue, 'f', FDecimalPlaces));
}

TTambDateTimePicker::TTambDateTimePicker(QWidget* parent) : QDateEdit(parent) {
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setCalendarPopup(true);
    setDate(QDate::currentDate());
}

TDateTime TTambDateTimePicker::DateTime() const {
    return TDateTime::FromQDateTime(QDateTime(date(), QTime(0, 0)));
}

void TTambDateTimePicker::SetDateTime(TDateTime AValue) {
    setDate(AValue.Date());
}

TTambCombobox::TTambCombobox(QWidget* parent) : QComboBox(parent) {}

void TTambCombobox::AddItem(const QString& AText, void* AObject) {
    addItem(AText, QVariant::fromValue(reinterpret_cast<quintptr>(AObject)));
}

void* TTambCombobox::GetObject(int AIndex) const {
    if (AIndex < 0 || AIndex >= count())
        return nullptr;
    return reinterpret_cast<void*>(itemData(AIndex).value<quintptr>());
}

TTambLabel::TTambLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

TTambLabel::TTambLabel(const QString& ACaption, QWidget* parent) : QLabel(ACaption, parent) {
    setTextFormat(Qt::PlainText);
}
