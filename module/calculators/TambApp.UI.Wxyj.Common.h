#pragma once
// What the social-insurance and housing-fund dialogs share: the explanation
// text and the form for contributions paid by employer (and employee) at a
// rate of the wage.
#include "Tamb.UI.SkinForm.h"

#include <QStringList>

class TTambCurrencyEdit;
class TTambLabel;

namespace TWxyj {
// The explanation every one of these dialogs shows.
QStringList Explanation();
} // namespace TWxyj

class TWxyjContributionForm : public TTambSkinForm {
    Q_OBJECT
public slots:
    void btnOKClick();

protected:
    // Without AWithEmployee only the employer pays; ATotalCaption heads the
    // first result line; AExtraNote goes under the explanation.
    TWxyjContributionForm(const QString& AHeading, const QString& ATotalCaption, bool AWithEmployee,
                          const QString& AExtraNote, QWidget* parent);

    TTambCurrencyEdit* edtWage;
    TTambCurrencyEdit* edtAverage;
    TTambCurrencyEdit* edtEmployerRate;
    TTambCurrencyEdit* edtEmployeeRate = nullptr;
    TTambLabel* lblTotal;
    TTambLabel* lblEmployer = nullptr;
    TTambLabel* lblEmployee = nullptr;
};
