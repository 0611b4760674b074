#pragma once
// The host's input and display controls used by the module's dialogs.
#include "Tamb.Core.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>

class QTimer;

// Numeric edit box for amounts and rates. The text is kept as typed; input is
// limited to a signed number with at most DecimalPlaces decimals, and values
// set by code are shown with that many decimals. A key or paste that would
// break that is refused visibly: the box beeps, its border flashes and a hint
// under it says why (e.g. "最多输入两位小数").
class TAMB_API TTambCurrencyEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TTambCurrencyEdit(QWidget* parent = nullptr);

    int DecimalPlaces() const { return FDecimalPlaces; }
    void SetDecimalPlaces(int APlaces);

    // The numeric value of the text; 0 when the box is empty.
    double Value() const;
    void SetValue(double AValue);
    // True when the box holds no number: blank, or only a sign or a point.
    bool IsEmpty() const;

signals:
    // A key or paste was refused; AHint is the text shown under the box.
    void InputRefused(const QString& AHint);

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;
    void hideEvent(QHideEvent* AEvent) override;

private:
    void UpdateValidator();
    QString RefusalHint(const QString& ARefused) const;
    void Refuse(const QString& AHint);
    void HideHint();

    int FDecimalPlaces = 2;
    bool FFlashing = false;
    QLabel* FHint = nullptr;
    QTimer* FHintTimer = nullptr;
    QTimer* FFlashTimer = nullptr;
};

// Date picker with a drop-down calendar, dates shown as yyyy-MM-dd.
class TAMB_API TTambDateTimePicker : public QDateEdit {
    Q_OBJECT
public:
    explicit TTambDateTimePicker(QWidget* parent = nullptr);

    TDateTime DateTime() const;
    void SetDateTime(TDateTime AValue);
};

// Drop-down list whose entries may carry an object. The list does not own
// the objects; whoever adds them frees them after clearing the list.
class TAMB_API TTambCombobox : public QComboBox {
    Q_OBJECT
public:
    explicit TTambCombobox(QWidget* parent = nullptr);

    void AddItem(const QString& AText, void* AObject = nullptr);
    void* GetObject(int AIndex) const;
    void* SelectedObject() const { return GetObject(currentIndex()); }
    template <class T> T* Selected() const { return static_cast<T*>(SelectedObject()); }
    int ItemIndex() const { return currentIndex(); }
    void SetItemIndex(int AIndex) { setCurrentIndex(AIndex); }
};

// Text label; Caption is its shown text, always plain text (never markup).
class TAMB_API TTambLabel : public QLabel {
    Q_OBJECT
public:
    explicit TTambLabel(QWidget* parent = nullptr);
    explicit TTambLabel(const QString& ACaption, QWidget* parent = nullptr);

    QString Caption() const { return text(); }
    void SetCaption(const QString& ACaption) { setText(ACaption); }
};
