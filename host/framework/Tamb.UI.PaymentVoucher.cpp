/*
 * Parses payment voucher data from JSON, checks and sums its item amounts as integer hundredths
 * (fen), and shows the voucher as HTML in a form that can print it or save it as a PDF. Parse
 * keeps the JSON and the total; VoucherHtml builds the page from both and serves the on-screen
 * view and, through Render, printing and PDF output, so all three match. Amounts stay integer fen
 * throughout and are written in figures by FigureText and in capital numerals by CapitalText.
 * TambHostModule finds the two form classes by the Id in their ModuleEntry class info.
 */
#include "Tamb.UI.PaymentVoucher.h"

#include "Tamb.UI.Dialogs.h"
#include "Tamb.UI.Guard.h"

#include <QFile>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QMetaClassInfo>
#include <QJsonDocument>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cmath>

namespace {
const QString kDigits = QStringLiteral("零壹贰叁肆伍陆柒捌玖");
// The largest sum a voucher carries: a bank cannot book more.
constexpr qint64 kMaxFen = 99999999999999LL;

// Numbers come back with two decimals, so 12.5 gives "12.50"; anything neither number nor string,
// a missing member included, gives an empty string.
QString Member(const QJsonObject& AObject, const char* AName) {
    const QJsonValue v = AObject.value(QLatin1String(AName));
    if (v.isDouble())
        return QString::number(v.toDouble(), 'f', 2);
    return v.toString();
}

QString Cell(const QString& AText, const QString& AAttrs = QString()) {
    // Only the text is escaped; the attributes are written by this file's own callers.
    return QStringLiteral("<td%1>%2</td>").arg(AAttrs, AText.toHtmlEscaped());
}

// Reads a positive integer in capital numerals, four digits to a group, with 万, 亿 or 万亿 after each
// group that holds a digit; a run of zeros before a later digit is read as one 零, so 1005 gives
// 壹仟零伍. Zero gives an empty string, which CapitalText never asks for.
QString IntegerCapital(qint64 AValue) {
    static const char* const units[] = {"", "拾", "佰", "仟"};
    static const char* const groups[] = {"", "万", "亿", "万亿"};
    const QString s = QString::number(AValue);
    QString result;
    bool needZero = false;
    bool groupHasDigit = false;
    for (int i = 0; i < s.size(); ++i) {
        const int d = s.at(i).digitValue();
        const int p = s.size() - 1 - i;
        if (d == 0) {
            needZero = true;
        } else {
            if (needZero && !result.isEmpty())
                result += kDigits.at(0);
            needZero = false;
            result += kDigits.at(d) + QString::fromUtf8(units[p % 4]);
            groupHasDigit = true;
        }
        // 100000000 has no digit in its 万 group, so no 万 is written and the result is 壹亿.
        if (p % 4 == 0 && p > 0 && groupHasDigit) {
            result += QString::fromUtf8(groups[p / 4]);
            groupHasDigit = false;
            // Zeros closing a group are not read: 壹拾万肆仟, not 壹拾万零肆仟.
            needZero = false;
        }
    }
    return result;
}
} // namespace

bool TPaymentVoucher::ParseFen(const QString& AText, qint64& AFen) {
    // At most twelve integer digits and two decimals, with no sign: the largest accepted,
    // 999999999999.99, is exactly kMaxFen fen.
    static const QRegularExpression re(QStringLiteral("^(\\d{1,12})(?:\\.(\\d{1,2}))?$"));
    const QRegularExpressionMatch m = re.match(AText.trimmed());
    if (!m.hasMatch())
        return false;
    QString fraction = m.captured(2);
    while (fraction.size() < 2)
        fraction += QLatin1Char('0');
    // "12.5" pads its fraction to "50" and gives 1250; "7" gives 700.
    AFen = m.captured(1).toLongLong() * 100 + fraction.toInt();
    return true;
}

QString TPaymentVoucher::FigureText(qint64 AFen) {
    // 1005 gives "10.05"; the remainder is padded to two digits.
    return QStringLiteral("%1.%2").arg(AFen / 100).arg(AFen % 100, 2, 10, QLatin1Char('0'));
}

QString TPaymentVoucher::CapitalText(qint64 AFen) {
    const qint64 yuan = AFen / 100;
    // For 1005: yuan 10, jiao 0, fen 5.
    const int jiao = int(AFen / 10 % 10);
    const int fen = int(AFen % 10);
    if (AFen == 0)
        return QStringLiteral("零元整");
    QString text;
    if (yuan > 0)
        text = IntegerCapital(yuan) + QStringLiteral("元");
    if (jiao == 0 && fen == 0)
        return text + QStringLiteral("整");
    // A zero jiao between yuan and fen is read as 零, so 1005 gives 壹拾元零伍分; with no yuan, 50 gives
    // 伍角整.
    if (jiao > 0)
        text += kDigits.at(jiao) + QStringLiteral("角");
    else if (yuan > 0)
        text += kDigits.at(0);
    if (fen > 0)
        text += kDigits.at(fen) + QStringLiteral("分");
    else
        text += QStringLiteral("整");
    return text;
}

bool TPaymentVoucher::Parse(const QString& APrintData, TPaymentVoucher& AVoucher, QString& AError) {
    // Reset first, so a failed parse leaves no data or total from an earlier call.
    AVoucher = TPaymentVoucher();
    const QJsonDocument doc = QJsonDocument::fromJson(APrintData.toUtf8());
    if (!doc.isObject()) {
        AError = QStringLiteral("缴税凭证打印数据不正确");
        return false;
    }
    AVoucher.Data = doc.object();
    const QJsonValue items = AVoucher.Data.value(QStringLiteral("items"));
    // A missing items member is allowed and gives a total of zero; a present one must be an array.
    if (!items.isUndefined() && !items.isArray()) {
        AError = QStringLiteral("缴税凭证打印数据不正确：税款明细不是列表");
        return false;
    }
    for (const QJsonValue& v : items.toArray()) {
        const QJsonValue amount = v.toObject().value(QStringLiteral("amount"));
        QString text = amount.toString();
        if (amount.isDouble()) {
            // A JSON number passes only if it is a whole number of fen: 12.34 is written "12.34",
            // while 12.345 is half a fen off and becomes "x", which ParseFen rejects. Negative
            // numbers, and items that are not objects or lack an amount, fail ParseFen as well.
            const double cents = amount.toDouble() * 100;
            if (!std::isfinite(cents) || std::fabs(cents - std::round(cents)) > 1e-6)
                text = QStringLiteral("x");
            else
                text = QString::number(amount.toDouble(), 'f', 2);
        }
        qint64 fen = 0;
        // The running total is checked before each item is added, so the sum never exceeds
        // kMaxFen.
        if (!ParseFen(text, fen) || AVoucher.TotalFen + fen > kMaxFen) {
            AError = QStringLiteral("缴税凭证打印数据不正确：金额[%1]不是有效的金额").arg(text);
            return false;
        }
        AVoucher.TotalFen += fen;
    }
    return true;
}

TBankPaymentVoucherForm::TBankPaymentVoucherForm(const QString& AHeading, QWidget* parent)
    : TTambSkinForm(parent), FHeading(AHeading) {
    resize(820, 600);
    auto* layout = new QVBoxLayout(this);
    view = new QTextBrowser(this);
    // Links in the voucher text are not opened on click.
    view->setOpenLinks(false);
    layout->addWidget(view, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnPrint = new QPushButton(QStringLiteral("打印"), this);
    btnPdf = new QPushButton(QStringLiteral("保存为PDF"), this);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    buttons->addWidget(btnPrint);
    buttons->addWidget(btnPdf);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    connect(btnPrint, &QPushButton::clicked, this,
            TUIGuard::Slot(EntryName(QStringLiteral("打印")), [this] { Print(); }));
    connect(btnPdf, &QPushButton::clicked, this,
            TUIGuard::Slot(EntryName(QStringLiteral("保存PDF")), [this] { SaveAsPdfWithDialog(); }));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TBankPaymentVoucherForm::Initialize() {
    // Print data comes from parameter 1. On failure the view shows the error as plain text and
    // both output buttons are disabled; Print and SaveAsPdf check FError as well, so they refuse
    // even when called directly.
    if (!TPaymentVoucher::Parse(GetParameter(1), FVoucher, FError)) {
        view->setPlainText(FError);
        btnPrint->setEnabled(false);
        btnPdf->setEnabled(false);
        return;
    }
    view->setHtml(VoucherHtml());
}

QString TBankPaymentVoucherForm::VoucherHtml() const {
    const QJsonObject& d = FVoucher.Data;
    QString title = Member(d, "title");
    // The data's own title wins; the heading passed by the subclass is the fallback.
    if (title.isEmpty())
        title = FHeading;
    QString html = QStringLiteral(
        "<html><head><style>"
        "table{border-collapse:collapse;width:100%} td,th{border:1px solid #333;padding:4px 6px}"
        "th{background:#eef2f7} .r{text-align:right}</style></head><body>");
    html += QStringLiteral("<h2 align=\"center\">%1</h2>").arg(title.toHtmlEscaped());
    html += QStringLiteral("<p>凭证序号：%1　　填发日期：%2</p>")
                .arg(Member(d, "pzxh").toHtmlEscaped(), Member(d, "date").toHtmlEscaped());
    html += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"4\">");
    html += QStringLiteral("<tr>") + Cell(QStringLiteral("缴款人名称")) + Cell(Member(d, "payerName")) +
            Cell(QStringLiteral("纳税人识别号")) + Cell(Member(d, "payerNo")) + QStringLiteral("</tr>");
    html += QStringLiteral("<tr>") + Cell(QStringLiteral("缴款账号")) + Cell(Member(d, "payerAccount")) +
            Cell(QStringLiteral("开户银行")) + Cell(Member(d, "bankName")) + QStringLiteral("</tr>");
    html += QStringLiteral("<tr>") + Cell(QStringLiteral("征收机关")) + Cell(Member(d, "taxOffice")) +
            Cell(QStringLiteral("收款国库")) + Cell(Member(d, "treasury")) + QStringLiteral("</tr>");
    html += QStringLiteral("</table><br/><table width=\"100%\" cellspacing=\"0\" cellpadding=\"4\"><tr><th>征收项目</th><th>征收品目</th>"
                           "<th>税款所属期起</th><th>税款所属期止</th><th>实缴金额（元）</th></tr>");
    for (const QJsonValue& v : d.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = v.toObject();
        qint64 fen = 0;
        // Amounts were checked in Parse, so ParseFen's result is not needed here; Member writes a
        // number amount with two decimals first, so it parses the same way it did there.
        TPaymentVoucher::ParseFen(Member(item, "amount"), fen);
        html += QStringLiteral("<tr>") + Cell(Member(item, "zsxmMc")) + Cell(Member(item, "zspmMc")) +
                Cell(Member(item, "skssqq")) + Cell(Member(item, "skssqz")) +
                Cell(TPaymentVoucher::FigureText(fen), QStringLiteral(" class=\"r\"")) +
                QStringLiteral("</tr>");
    }
    // The capital text holds only numerals and unit characters, so it goes into the cell as it is.
    html += QStringLiteral("<tr>") + Cell(QStringLiteral("金额合计（大写）")) +
            QStringLiteral("<td colspan=\"3\">%1</td>").arg(TPaymentVoucher::CapitalText(FVoucher.TotalFen)) +
            Cell(QStringLiteral("¥") + TPaymentVoucher::FigureText(FVoucher.TotalFen),
                 QStringLiteral(" class=\"r\"")) +
            QStringLiteral("</tr></table></body></html>");
    return html;
}

void TBankPaymentVoucherForm::Render(QPagedPaintDevice& ADevice) {
    QTextDocument doc;
    doc.setHtml(VoucherHtml());
    doc.print(&ADevice);
}

bool TBankPaymentVoucherForm::Print() {
    if (!FError.isEmpty())
        return false;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(windowTitle());
    QPrintDialog dialog(&printer, this);
    // A cancelled print dialog returns false without printing.
    if (TModalSeam::Exec(dialog) != QDialog::Accepted)
        return false;
    Render(printer);
    return true;
}

bool TBankPaymentVoucherForm::SaveAsPdf(const QString& AFileName, QString& AError) {
    if (!FError.isEmpty()) {
        AError = FError;
        return false;
    }
    {
        // Opening the file first gives an unwritable path an error with the system's reason before
        // the PDF writer is made; the open truncates any existing file.
        QFile probe(AFileName);
        if (!probe.open(QIODevice::WriteOnly)) {
            AError = QStringLiteral("无法写入文件[%1]：%2").arg(AFileName, probe.errorString());
            return false;
        }
    }
    QPdfWriter writer(AFileName);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setTitle(windowTitle());
    writer.setCreator(QStringLiteral("Ovra"));
    Render(writer);
    return true;
}

bool TBankPaymentVoucherForm::SaveAsPdfWithDialog() {
    const QString path = TFileDialogs::SaveFile(QStringLiteral("保存缴税凭证"),
                                                QStringLiteral("PDF文件|*.pdf"), QStringLiteral(".pdf"));
    // An empty path means the dialog was cancelled; a write failure is thrown as a Tamb exception,
    // whose message the guard's UserMessage shows as it is.
    if (path.isEmpty())
        return false;
    QString error;
    if (!SaveAsPdf(path, error))
        throw ETambException(error);
    return true;
}

TBankPaymentVoucherPrintForm::TBankPaymentVoucherPrintForm(QWidget* parent)
    : TBankPaymentVoucherForm(QStringLiteral("中华人民共和国税收缴款书（银行经收专用）"), parent) {}

TBankPaymentVoucherPrintForPersonForm::TBankPaymentVoucherPrintForPersonForm(QWidget* parent)
    : TBankPaymentVoucherForm(QStringLiteral("中华人民共和国税收缴款书（个人）"), parent) {}

const QMetaObject* TambHostModule(const QString& AModuleId) {
    for (const QMetaObject* mo : {&TBankPaymentVoucherPrintForm::staticMetaObject,
                                  &TBankPaymentVoucherPrintForPersonForm::staticMetaObject}) {
        // Returns the class whose ModuleEntry Id equals AModuleId, or nullptr when neither
        // matches.
        if (TModuleEntry::Parse(QString::fromUtf8(mo->classInfo(mo->indexOfClassInfo("ModuleEntry")).value()))
                .Id == AModuleId)
            return mo;
    }
    return nullptr;
}
