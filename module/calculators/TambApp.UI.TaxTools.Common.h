#pragma once
// What the calculator dialogs share: the tax item carried by the item lists,
// the money text, the bounded contribution and the dialog layout.
#include "Tamb.UI.Controls.h"

#include <QStringList>

class QGridLayout;
class QPushButton;
class QVBoxLayout;
class TTambSkinForm;

// One tax item of a list: shown name, item code and rate.
class TYysType {
public:
    TYysType(const QString& AName, const QString& AValue, double ARate)
        : FName(AName), FValue(AValue), FRate(ARate) {}
    QString FName;
    QString FValue;
    double FRate;
};

namespace TTaxTools {
// Rounds to two decimals, halves away from zero. The value is first taken to
// fifteen significant digits, so 2.675 rounds to 2.68 as it reads.
double Round2(double AValue);
// "#,##0.##" of the value rounded to two decimals: 1234.5 -> "1,234.5".
QString FormatAmount(double AValue);
// FormatAmount + "元".
QString MoneyText(double AValue);
// The contribution at ARate percent of the wage, kept between the rate
// applied to 60 % and to 300 % of the city's average wage.
double BoundedContribution(double AWage, double AAverageWage, double ARate);
} // namespace TTaxTools

// Builds a calculator dialog top to bottom: heading, input rows, the "确定"
// button, the reference marking, result rows and the formula block. Input
// and result captions share one grid, so they line up.
class TCalculatorLayout {
public:
    TCalculatorLayout(TTambSkinForm* AForm, const QString& AHeading);

    TTambCurrencyEdit* AddCurrency(const QString& AName, const QString& ACaption, const QString& AUnit);
    TTambDateTimePicker* AddDate(const QString& AName, const QString& ACaption);
    TTambCombobox* AddCombobox(const QString& AName, const QString& ACaption);
    // A caption over a group of inputs.
    void AddSection(const QString& ACaption);
    void AddNote(const QStringList& ALines);
    // The button and, below it, "（以下数据仅供参考）".
    QPushButton* AddOKButton();
    TTambLabel* AddResult(const QString& AName, const QString& ACaption,
                          const QString& AInitial = QStringLiteral("0 元"));
    // The explanation under the results; AHeading may be empty.
    void AddFormula(const QString& AHeading, const QStringList& ALines);

private:
    void AddInputRow(const QString& ACaption, QWidget* ABox, const QString& AUnit);
    void AddSpanRow(QWidget* AWidget, int AColumn = 0);

    TTambSkinForm* FForm;
    QVBoxLayout* FRoot;
    QGridLayout* FGrid;
    int FRow = 0;
};
