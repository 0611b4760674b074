#include "CalculatorDriver.h"
#include "TambApp.UI.Calculators.h"

#include "Tamb.UI.SkinForm.h"

#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QScreen>

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

struct TModalLog {
    QStringList Opened;
    TModalLog() {
        TModalSeam::Set([this](QDialog& d) {
            Opened << QString::fromLatin1(d.metaObject()->className()) + QLatin1Char('|') + d.windowTitle();
            return int(QDialog::Rejected);
        });
    }
    ~TModalLog() { TModalSeam::Clear(); }
};

const char* const kExpected[] = {"TYysjsqForm|营业税计算器",    "TYhsjsqForm|印花税计算器",
                                 "TFcsfForm|房产税费计算器",     "TSfznjForm|税费滞纳金计算器",
                                 "TYgzsfForm|营改增税负测算",    "TGsjsqForm|个税计算器",
                                 "TSybxForm|失业保险计算器",     "TYbaoForm|医疗保险计算器",
                                 "TYlbxForm|养老保险计算器",     "TGsbxForm|工伤保险计算器",
                                 "TSyubxForm|生育险计算器",      "TGjjjcForm|公积金缴存计算器"};
} // namespace

TEST(ShowTaxCalculator, EachIndexOpensItsFormModally) {
    for (int i = 0; i < 12; ++i) {
        TModalLog log;
        ShowTaxCalculator(i);
        EXPECT_EQ(log.Opened, QStringList{U(kExpected[i])}) << i;
    }
}

TEST(ShowTaxCalculator, IndexesOutsideTheMenuOpenNothing) {
    TModalLog log;
    for (int i : {-1, 12, 100})
        ShowTaxCalculator(i);
    EXPECT_TRUE(log.Opened.isEmpty());
}

TEST(ShowTaxCalculator, AModalRunCalculatesAndFreesItsItemsOnClosing) {
    QString tax;
    TModalSeam::Set([&](QDialog& d) {
        d.findChild<TTambCombobox*>(QStringLiteral("YysCombobox"))->setCurrentIndex(1);
        d.findChild<TTambCurrencyEdit*>(QStringLiteral("edtTurnover"))->setText(QStringLiteral("100000"));
        d.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        tax = d.findChild<QLabel*>(QStringLiteral("lblTax"))->text();
        d.accept();
        // Closed: the list no longer points at the freed items.
        EXPECT_EQ(d.findChild<TTambCombobox*>(QStringLiteral("YysCombobox"))->count(), 0);
        return int(QDialog::Accepted);
    });
    ShowTaxCalculator(0);
    TModalSeam::Clear();
    EXPECT_EQ(tax, U("3,000元"));
    EXPECT_TRUE(TestSupport::TakeDialogs().isEmpty());
}

// Shows every dialog before and after a calculation with large figures,
// checks that no text is cut off and writes the pictures for a person to
// look at (out/screenshots/calculators).
TEST(ShowTaxCalculator, DialogsShowEveryTextInFull) {
    const QString dir = qEnvironmentVariableIsSet("OVRA_SCREENSHOT_DIR")
                            ? qEnvironmentVariable("OVRA_SCREENSHOT_DIR")
                            : TestSupport::SourceDir() + QStringLiteral("/out/screenshots/calculators");
    QDir().mkpath(dir);
    for (int i = 0; i < 12; ++i) {
        std::unique_ptr<TTambSkinForm> form(TTambSkinForm::CreateInstance(*TaxCalculatorClass(i)));
        form->RunInitialize();
        form->show();
        const QString name = QStringLiteral("%1-%2").arg(i, 2, 10, QLatin1Char('0')).arg(form->metaObject()->className());
        ASSERT_TRUE(form->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));

        // Fill every box with a large amount and choose the first item of each list.
        for (auto* e : form->findChildren<TTambCurrencyEdit*>())
            if (e->isEnabled())
                e->setText(QStringLiteral("123456789.25"));
        for (auto* c : form->findChildren<TTambCombobox*>())
            c->setCurrentIndex(1);
        form->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        TestSupport::TakeDialogs();
        QCoreApplication::processEvents();
        ASSERT_TRUE(form->grab().save(dir + QLatin1Char('/') + name + QStringLiteral("-result.png")));

        for (auto* label : form->findChildren<QLabel*>()) {
            EXPECT_GE(label->width(), label->sizeHint().width()) << name.toStdString() << " " << label->text().toStdString();
            EXPECT_GE(label->height(), label->sizeHint().height()) << name.toStdString() << " " << label->text().toStdString();
        }
        for (auto* box : form->findChildren<QLineEdit*>())
            EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(box->text())) << name.toStdString();
        form->close();
    }
}
