// The host's payment voucher modules: the amounts in figures and capitals,
// the voucher launched by module id, printed through a scripted print
// dialog and saved through a scripted file dialog, each PDF read back with
// pdftotext.
#include "TestSupport.h"

#include "Tamb.Module.h"
#include "Tamb.UI.PaymentVoucher.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace {
// One amount is a string and one a number. 12580 + 880.6 = 13460.60 is the total checked in
// figures and capitals, and the markup in zspmMc must stay text.
const QString kVoucher = QStringLiteral(
    R"({"pzxh":"320260112000001","date":"2026-01-12","payerName":"云帆数码科技有限公司",
        "payerNo":"91440300MA5F8Q1K2X","payerAccount":"6222021001123456789","bankName":"工商银行科苑支行",
        "taxOffice":"国家税务总局深圳市南山区税务局","treasury":"国家金库南山区支库",
        "items":[{"zsxmMc":"增值税","zspmMc":"销售货物","skssqq":"2025-12-01","skssqz":"2025-12-31","amount":"12580"},
                 {"zsxmMc":"城市维护建设税","zspmMc":"市区<b>附征</b>","skssqq":"2025-12-01","skssqz":"2025-12-31","amount":880.6}]})");

QString PdfText(const QString& APath) {
    QProcess p;
    // "-layout" keeps the printed columns, and "-" sends the text to standard output.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), APath, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(60000));
    // The CJK fonts map some ideographs to their radical code points
    // (⼈ for 人); compatibility normalisation reads them back.
    return QString::fromUtf8(p.readAllStandardOutput())
        .normalized(QString::NormalizationForm_KC)
        .simplified();
}

// Searches from the newest open form for a voucher whose parameter 1 equals the data; nullptr if
// none matches.
TBankPaymentVoucherForm* OpenVoucher(const QString& AModule, const QString& AData) {
    ModuleLauncher().Launch(AModule, AData);
    // The newest: forms closed before may not be gone yet.
    const QList<TTambSkinForm*> open = ModuleLauncher().OpenForms();
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        if (auto* v = qobject_cast<TBankPaymentVoucherForm*>(*it); v && v->GetParameter(1) == AData)
            return v;
    return nullptr;
}
} // namespace

TEST(PaymentVoucher, AmountsInFiguresAndCapitals) {
    // Amounts are in fen, a hundredth of a yuan. For example, 100005 is 1000.05 and reads 壹仟元零伍分,
    // with 零 standing for the empty jiao. 50 ends with 整 because there is no fen, while 5 has no 元
    // and no 整. 10000010000 shows a single 零 for the whole gap between 亿 and 佰.
    const struct {
        qint64 fen;
        const char* figure;
        const char* capital;
    } cases[] = {
        {0, "0.00", "零元整"},
        {5, "0.05", "伍分"},
        {50, "0.50", "伍角整"},
        {1000, "10.00", "壹拾元整"},
        {100005, "1000.05", "壹仟元零伍分"},
        {1346060, "13460.60", "壹万叁仟肆佰陆拾元陆角整"},
        {10000010000, "100000100.00", "壹亿零壹佰元整"},
        {10010000000, "100100000.00", "壹亿零壹拾万元整"},
        {1230450789, "12304507.89", "壹仟贰佰叁拾万肆仟伍佰零柒元捌角玖分"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TPaymentVoucher::FigureText(c.fen), QString::fromUtf8(c.figure));
        EXPECT_EQ(TPaymentVoucher::CapitalText(c.fen), QString::fromUtf8(c.capital)) << c.figure;
    }
    TPaymentVoucher v;
    QString error;
    // Not an object, items not an array, a negative amount, more than two decimals as a string or
    // a number, and exponent notation must each fail with a non-empty error.
    for (const char* bad :
         {"[]", "{\"items\":{}}", "{\"items\":[{\"amount\":\"-1\"}]}", "{\"items\":[{\"amount\":\"1.005\"}]}",
          "{\"items\":[{\"amount\":0.001}]}", "{\"items\":[{\"amount\":\"1e3\"}]}"}) {
        EXPECT_FALSE(TPaymentVoucher::Parse(QString::fromLatin1(bad), v, error)) << bad;
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(PaymentVoucher, PrintedAndSavedAsPdf) {
    // The PDF checks need pdftotext on the path.
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        << "pdftotext is missing: run scripts/install-deps";
    QTemporaryDir dir;
    TBankPaymentVoucherForm* form = OpenVoucher(QStringLiteral("ModuleBankPaymentVoucherPrint"), kVoucher);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("银行端缴税凭证打印"));
    // Text from the data stays text.
    EXPECT_TRUE(form->view->toPlainText().contains(QStringLiteral("市区<b>附征</b>")));
    // Only when OVRA_SCREENSHOT_DIR is set and can be created is a picture of the form saved
    // there.
    if (!qEnvironmentVariable("OVRA_SCREENSHOT_DIR").isEmpty() && QDir().mkpath(qEnvironmentVariable("OVRA_SCREENSHOT_DIR")))
        form->grab().save(qEnvironmentVariable("OVRA_SCREENSHOT_DIR") + "/paymentVoucher.png");

    // Through the print dialog, the printer writing a PDF.
    const QString printed = dir.path() + "/printed.pdf";
    // Any other dialog is rejected; the print dialog is accepted after its printer is pointed at a
    // PDF file.
    TModalSeam::Set([&](QDialog& d) {
        auto* p = qobject_cast<QPrintDialog*>(&d);
        if (!p)
            return int(QDialog::Rejected);
        p->printer()->setOutputFormat(QPrinter::PdfFormat);
        p->printer()->setOutputFileName(printed);
        return int(QDialog::Accepted);
    });
    form->btnPrint->click();
    // Through "保存为PDF" and the file dialog.
    const QString saved = dir.path() + "/saved";
    // The chosen name has no extension; the checks below read saved + ".pdf", so saving adds it.
    TModalSeam::Set([&](QDialog& d) {
        auto* f = qobject_cast<QFileDialog*>(&d);
        if (!f)
            return int(QDialog::Rejected);
        f->selectFile(saved);
        return int(QDialog::Accepted);
    });
    form->btnPdf->click();
    // Cleared so later dialogs are not answered by a lambda holding references to this test's
    // locals.
    TModalSeam::Clear();
    if (!qEnvironmentVariable("OVRA_SCREENSHOT_DIR").isEmpty())
        QFile::copy(printed, qEnvironmentVariable("OVRA_SCREENSHOT_DIR") + "/paymentVoucher.pdf");

    // Both PDFs must hold the title, the payer and its number, an item name, each amount with two
    // decimals, and the total in capitals and figures.
    for (const QString& pdf : {printed, saved + ".pdf"}) {
        const QString text = PdfText(pdf);
        for (const QString& expected :
             {QStringLiteral("共和国税收缴款书(银行经收专用)"), QStringLiteral("云帆数码科技有限公司"),
              QStringLiteral("91440300MA5F8Q1K2X"), QStringLiteral("城市维护建设税"),
              QStringLiteral("880.60"), QStringLiteral("12580.00"),
              QStringLiteral("壹万叁仟肆佰陆拾元陆角整"), QStringLiteral("13460.60")})
            EXPECT_TRUE(text.contains(expected))
                << pdf.toStdString() << ": " << expected.toStdString() << " in " << text.toStdString();
    }
    form->close();
}

TEST(PaymentVoucher, TheModuleForAPersonAndDataThatIsNoVoucher) {
    TBankPaymentVoucherForm* person =
        OpenVoucher(QStringLiteral("ModuleBankPaymentVoucherPrintForPerson"), kVoucher);
    ASSERT_TRUE(person);
    // The person module uses its own title, with full-width parentheses.
    EXPECT_TRUE(person->view->toPlainText().contains(QStringLiteral("中华人民共和国税收缴款书（个人）")));
    person->close();

    TBankPaymentVoucherForm* bad =
        OpenVoucher(QStringLiteral("ModuleBankPaymentVoucherPrint"), QStringLiteral("{oops"));
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->view->toPlainText(), QStringLiteral("缴税凭证打印数据不正确"));
    // Both buttons are disabled, and SaveAsPdf refuses even when called directly.
    EXPECT_FALSE(bad->btnPrint->isEnabled());
    EXPECT_FALSE(bad->btnPdf->isEnabled());
    QString error;
    EXPECT_FALSE(bad->SaveAsPdf(QStringLiteral("/tmp/never.pdf"), error));
    bad->close();
}
