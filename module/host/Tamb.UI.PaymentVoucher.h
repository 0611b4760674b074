#pragma once
// The host's bank payment voucher modules: the print data of a payment (a
// JSON voucher) shown as a printable voucher, printed through the print
// dialog or saved as a PDF.
//
// Print data (texts unless stated):
//   {"title": optional heading, "pzxh": voucher number, "date": "YYYY-MM-DD",
//    "payerName", "payerNo" (taxpayer or identity number), "payerAccount",
//    "bankName", "taxOffice", "treasury",
//    "items": [{"zsxmMc", "zspmMc", "skssqq", "skssqz", "amount"}]}
// "amount" is a decimal text or number of yuan with at most two places;
// the total is their sum, in figures and in Chinese capitals.
#include "Tamb.Module.h"
#include "Tamb.UI.SkinForm.h"

#include <QJsonObject>

class QLabel;
class QPagedPaintDevice;
class QPushButton;
class QTextBrowser;
class QTextDocument;

// One voucher read from the print data.
struct TAMB_API TPaymentVoucher {
    QJsonObject Data;
    qint64 TotalFen = 0;
    // Reads the print data; false with a message for the user when it is not
    // a voucher (not a JSON object, an amount that is not a sum of money).
    static bool Parse(const QString& APrintData, TPaymentVoucher& AVoucher, QString& AError);
    // "1234.50"
    static QString FigureText(qint64 AFen);
    // "壹仟贰佰叁拾肆元伍角整"
    static QString CapitalText(qint64 AFen);
    // Yuan text ("12.3", "12") to fen; false when it is not an amount.
    static bool ParseFen(const QString& AText, qint64& AFen);
};

class TAMB_API TBankPaymentVoucherForm : public TTambSkinForm {
    Q_OBJECT
public:
    explicit TBankPaymentVoucherForm(const QString& AHeading, QWidget* parent = nullptr);

    // The voucher as the page shows and prints it (HTML).
    QString VoucherHtml() const;
    // The message shown instead of the voucher when the data is not one.
    QString DataError() const { return FError; }
    // Prints through the print dialog (run by TModalSeam); true when printed.
    bool Print();
    // Writes the voucher as a PDF; false with AError when it could not.
    bool SaveAsPdf(const QString& AFileName, QString& AError);
    // Asks for a file name and saves there; true when saved.
    bool SaveAsPdfWithDialog();

    QTextBrowser* view;
    QPushButton* btnPrint;
    QPushButton* btnPdf;
    QPushButton* btnClose;

protected:
    void Initialize() override;

private:
    void Render(QPagedPaintDevice& ADevice);
    QString FHeading;
    TPaymentVoucher FVoucher;
    QString FError;
};

class TAMB_API TBankPaymentVoucherPrintForm : public TBankPaymentVoucherForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleBankPaymentVoucherPrint\",title:\"银行端缴税凭证打印\"}")
public:
    Q_INVOKABLE explicit TBankPaymentVoucherPrintForm(QWidget* parent = nullptr);
};

class TAMB_API TBankPaymentVoucherPrintForPersonForm : public TBankPaymentVoucherForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry",
                "{id:\"ModuleBankPaymentVoucherPrintForPerson\",title:\"个人银行端缴税凭证打印\"}")
public:
    Q_INVOKABLE explicit TBankPaymentVoucherPrintForPersonForm(QWidget* parent = nullptr);
};

// The form class of a module the host itself provides; nullptr for others.
TAMB_API const QMetaObject* TambHostModule(const QString& AModuleId);
