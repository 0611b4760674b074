#pragma once
// Drives a calculator dialog the way a person does: type into its boxes by
// object name, press "确定", read the result labels.
#include "Tamb.UI.Controls.h"
#include "TestSupport.h"

#include <QPushButton>
#include <gtest/gtest.h>
#include <stdexcept>

template <class TForm>
class TCalculatorDriver {
public:
    TCalculatorDriver() {
        Form.RunInitialize();
        TestSupport::TakeDialogs();
    }

    template <class T = QWidget>
    T* Find(const char* AName) {
        T* w = Form.template findChild<T*>(QString::fromLatin1(AName));
        if (!w)
            throw std::runtime_error(std::string("no child named ") + AName);
        return w;
    }
    TTambCurrencyEdit* Box(const char* AName) { return Find<TTambCurrencyEdit>(AName); }
    void Type(const char* AName, const QString& AText) { Box(AName)->setText(AText); }
    QString Result(const char* AName) { return Find<QLabel>(AName)->text(); }
    void Select(const char* ACombo, int AIndex) { Find<TTambCombobox>(ACombo)->setCurrentIndex(AIndex); }
    // Presses "确定" and returns the messages it showed.
    QStringList Click() {
        Find<QPushButton>("btnOK")->click();
        return TestSupport::TakeDialogs();
    }

    TForm Form;
};

// Readable texts in failure messages.
inline void PrintTo(const QString& AText, std::ostream* AOut) { *AOut << '"' << AText.toStdString() << '"'; }

inline QString Err(const char* AText) { return QStringLiteral("error:") + QString::fromUtf8(AText); }
