#include "CalculatorDriver.h"
#include "TambApp.UI.Calculators.h"

#include "Tamb.UI.SkinForm.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>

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

QString ScreenshotDir() {
    const QString dir = qEnvironmentVariableIsSet("OVRA_SCREENSHOT_DIR")
                            ? qEnvironmentVariable("OVRA_SCREENSHOT_DIR")
                            : TestSupport::SourceDir() + QStringLiteral("/out/screenshots/calculators");
    QDir().mkpath(dir);
    return dir;
}

// The calculator at AIndex with every box it lets the user type into
// holding "2" and the first item of every list chosen.
std::unique_ptr<TTambSkinForm> FilledForm(int AIndex) {
    std::unique_ptr<TTambSkinForm> form(TTambSkinForm::CreateInstance(*TaxCalculatorClass(AIndex)));
    form->RunInitialize();
    for (auto* e : form->findChildren<TTambCurrencyEdit*>())
        if (e->isEnabled())
            e->setText(QStringLiteral("2"));
    for (auto* c : form->findChildren<TTambCombobox*>())
        c->setCurrentIndex(1);
    return form;
}

// Presses "确定": the messages shown, then every label's text.
QStringList Outcome(TTambSkinForm& AForm) {
    TestSupport::TakeDialogs();
    AForm.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    QStringList out = TestSupport::TakeDialogs();
    for (auto* label : AForm.findChildren<TTambLabel*>())
        out << label->objectName() + QLatin1Char('=') + label->text();
    return out;
}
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
    const QString dir = ScreenshotDir();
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

// A box holding a sign or a point and no digit is not filled in: every
// calculator answers exactly as it does for the empty box.
TEST(CalculatorBoxes, ALoneSignOrPointIsAnEmptyBox) {
    const struct {
        const char* Text;
        bool Typed; // else only a program can put it there: the keys are refused
    } lone[] = {{"-", true}, {".", true}, {"-.", true}, {"+", false}, {"  ", false}};
    for (int i = 0; i < 12; ++i) {
        const auto probe = FilledForm(i);
        for (const auto* box : probe->findChildren<TTambCurrencyEdit*>()) {
            if (!box->isEnabled())
                continue;
            const QString name = box->objectName();
            const auto empty = FilledForm(i);
            empty->findChild<TTambCurrencyEdit*>(name)->clear();
            const QStringList expected = Outcome(*empty);
            for (const auto& l : lone) {
                const auto form = FilledForm(i);
                auto* b = form->findChild<TTambCurrencyEdit*>(name);
                b->clear();
                if (l.Typed)
                    QTest::keyClicks(b, QString::fromLatin1(l.Text));
                else
                    b->setText(QString::fromLatin1(l.Text));
                ASSERT_EQ(b->text(), QString::fromLatin1(l.Text));
                EXPECT_EQ(Outcome(*form), expected)
                    << form->metaObject()->className() << " " << name.toStdString() << " \"" << l.Text << '"';
            }
        }
    }
}

// A third decimal typed into any box is refused where the user sees it: the
// two decimals stay and a hint under the box says why.
TEST(CalculatorBoxes, AThirdDecimalIsRefusedWithAHint) {
    for (int i = 0; i < 12; ++i) {
        const auto form = FilledForm(i);
        form->show();
        for (auto* box : form->findChildren<TTambCurrencyEdit*>()) {
            if (!box->isEnabled())
                continue;
            const std::string where =
                std::string(form->metaObject()->className()) + " " + box->objectName().toStdString();
            box->clear();
            QTest::keyClicks(box, QStringLiteral("1.234"));
            EXPECT_EQ(box->text(), QStringLiteral("1.23")) << where;
            auto* hint = box->findChild<QLabel*>(QStringLiteral("lblInputHint"));
            ASSERT_NE(hint, nullptr) << where;
            EXPECT_TRUE(hint->isVisible()) << where;
            EXPECT_EQ(hint->text(), U("最多输入两位小数")) << where;
        }
        form->close();
    }
}

// The property dialog with a third decimal refused in its deed-tax rate, for
// a person to look at (out/screenshots/calculators). The hint is a window of
// its own, so it is drawn onto the dialog's picture where it stands.
TEST(CalculatorBoxes, ScreenshotOfARefusedDecimal) {
    const auto form = FilledForm(2);
    form->show();
    auto* box = form->findChild<TTambCurrencyEdit*>(QStringLiteral("edtDeedRate"));
    box->clear();
    QTest::keyClicks(box, QStringLiteral("1.505"));
    QCoreApplication::processEvents();
    auto* hint = box->findChild<QLabel*>(QStringLiteral("lblInputHint"));
    ASSERT_TRUE(hint && hint->isVisible());
    QPixmap shot = form->grab();
    QPainter(&shot).drawPixmap(form->mapFromGlobal(hint->pos()), hint->grab());
    ASSERT_TRUE(shot.save(ScreenshotDir() + QStringLiteral("/02-TFcsfForm-refused-decimal.png")));
}
