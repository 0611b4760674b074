// Makes the online applications' demo files from the demo world: the
// application list, one form document (.xlsx) for each form code, the
// receipt archives and the demo seal image.
//
//   apply-samples WORLD.json OUTDIR
//
// OUTDIR receives forms/<code>.xlsx, seals/演示专用章.png,
// demo/applications.json and demo/receipts/<receipt id>.zip.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QtMath>

#include <cstdio>
#include <functional>
#include <xlsxwriter.h>
#include <zip.h>

namespace {

// One sheet row as FormRows builds it and WriteForm lays it out: Title is merged across columns A
// to E, Plain is free text, and Header and Data fill five bordered cells.
struct TRow {
    QStringList Cells; // column A first
    enum Kind { Plain, Title, Header, Data } Type = Plain;
    int Selected = -1; // data rows: 1 ticked, 0 not
};

QStringList Cols(std::initializer_list<const char*> texts) {
    QStringList out;
    for (const char* t : texts)
        out << QString::fromUtf8(t);
    return out;
}

// Builds the sheet rows of each form. Column A of a data row holds the
// selection (1 = ticked) with a choice list; the rows before and after the
// selectable part are what the marking of each code expects.
QList<TRow> FormRows(const QString& code) {
    QList<TRow> rows;
    auto title = [&](const QString& t) { rows.append({{QString(), t}, TRow::Title}); };
    auto plain = [&](QStringList c) { rows.append({c, TRow::Plain}); };
    auto header = [&](QStringList c) { rows.append({c, TRow::Header}); };
    // Appends n data rows. make(i) gives the cells from column B on, and the selection is put in
    // front as column A. Every row is ticked except those with i % 3 == 1, so six rows read 1, 0,
    // 1, 1, 0, 1.
    auto data = [&](int n, const std::function<QStringList(int)>& make) {
        for (int i = 0; i < n; ++i) {
            TRow r{make(i), TRow::Data, (i % 3 == 1) ? 0 : 1};
            r.Cells.prepend(QString::number(r.Selected));
            rows.append(r);
        }
    };
    // The labels repeat from the start when n exceeds eleven; every call here asks for eleven or
    // fewer, so no label shows twice.
    auto info = [&](int n) {
        const QStringList labels =
            Cols({"纳税人识别号：91210100MA0XK7QW3R", "纳税人名称：沈阳北辰精密机械有限公司",
                  "所属期：2024年3月", "填表日期：2024年4月8日", "金额单位：元（列至角分）",
                  "主管税务机关：沈阳市税务局", "联系电话：024-22581234", "经营地址：沈阳市浑南区",
                  "登记注册类型：有限责任公司", "行业：通用设备制造业", "备注：演示数据"});
        for (int i = 0; i < n; ++i)
            plain({QString(), labels[i % labels.size()]});
    };
    // For i = 2 this gives quantity 12, amount 1200.5 × 3 = 3601.50 and tax 156.07 × 3 = 468.21,
    // with two decimals, so the ticked data row reads "1", the third name, 12, 3601.50, 468.21.
    auto goods = [](int i) {
        const QStringList names =
            Cols({"数控机床主轴", "精密轴承", "液压阀组", "伺服电机", "检测仪表", "刀具套装"});
        return QStringList{names[i % names.size()], QString::number(10 + i),
                           QString::number(1200.5 * (i + 1), 'f', 2),
                           QString::number(156.07 * (i + 1), 'f', 2)};
    };
    const QStringList goodsHeader = Cols({"选择", "项目名称", "数量", "金额", "税额"});
    // Footer texts are taken in order, so footer(2) gives the first two and footer(3) all three.
    auto footer = [&](int n) {
        const QStringList texts =
            Cols({"合计：见上表", "声明：本表是根据国家税收法律法规填报的，是真实的、可靠的、完整的。",
                  "经办人：王晓               受理人：              受理日期："});
        for (int i = 0; i < n; ++i)
            plain({QString(), texts[i % texts.size()]});
    };

    if (code == "071007001" || code == "061010001") {
        title(code == "071007001" ? QStringLiteral("企业所得税优惠事项备案表")
                                  : QStringLiteral("资源综合利用产品明细表"));
        info(11);
        header(goodsHeader);
        data(6, goods);
        footer(2);
    } else if (code == "051003003_1" || code == "051003003_2" || code == "051003003") {
        title(QStringLiteral("增值税纳税申报表附列资料（") + (code == "051003003_1" ? QStringLiteral("一）")
                                                              : code == "051003003_2"
                                                                  ? QStringLiteral("二）")
                                                                  : QStringLiteral("三）")));
        // Info rows before the table: five for part one, seven for part two and four for part
        // three; part three then ends with two footer rows instead of three.
        const int before = code == "051003003_1" ? 5 : code == "051003003_2" ? 7 : 4;
        info(before);
        header(goodsHeader);
        data(6, goods);
        footer(code == "051003003" ? 2 : 3);
    } else if (code == "071006003" || code == "071006003B") {
        title(code == "071006003" ? QStringLiteral("研发费用加计扣除优惠明细表")
                                  : QStringLiteral("研发项目立项明细表"));
        info(code == "071006003" ? 7 : 5);
        header(goodsHeader);
        data(7, goods);
    } else if (code == "051013001") {
        title(QStringLiteral("资源税纳税申报表附表"));
        info(9);
        header(Cols({"选择", "完税凭证种类", "凭证号码", "金额", "税额"}));
        data(5, [](int i) {
            return QStringList{i % 2 ? QStringLiteral("税收缴款书") : QStringLiteral("完税证明"),
                               QStringLiteral("3210%1").arg(4400 + i), QString::number(800 * (i + 1)),
                               QString::number(48 * (i + 1))};
        });
        // A two-cell row with its text in column A: WriteForm writes it as a marker row, with the
        // text in A and the value in B, instead of merging B to E.
        plain(Cols({"课税数量单位", "吨"}));
        footer(2);
    } else if (code == "061028003") {
        title(QStringLiteral("扣缴企业所得税报告表附表"));
        info(2);
        header(Cols({"选择", "纳税人识别号", "纳税人名称", "收入额", "应扣税额"}));
        data(6, [](int i) {
            return QStringList{QStringLiteral("91210100MA0XK7%1").arg(1000 + i),
                               QStringLiteral("境外合作方%1").arg(i + 1), QString::number(50000 * (i + 1)),
                               QString::number(5000 * (i + 1))};
        });
        plain(Cols({"经办人", "王晓"}));
        footer(1);
    } else if (code == "031001003") {
        title(QStringLiteral("车船税税源明细表"));
        plain(Cols({"", "纳税人名称：沈阳北辰精密机械有限公司"}));
        header(Cols({"选择", "车辆识别代码", "号牌号码", "车辆类型", "单位税额"}));
        auto cars = [](int i) {
            return QStringList{
                QStringLiteral("LSVAU033%1").arg(2212300 + i), QStringLiteral("辽A·%1").arg(52180 + i),
                i % 2 ? QStringLiteral("货车") : QStringLiteral("乘用车"), QString::number(360 + 60 * i)};
        };
        data(5, cars);
        // Single-cell rows here also hold their text in column A, so they are written unmerged in
        // column A.
        plain(Cols({"车船税税收优惠事项、优惠资格取消原因和停止享受日期"}));
        plain(Cols({"", "船舶税源信息"}));
        plain(Cols({"", "（以下为本单位登记的船舶）"}));
        header(Cols({"选择", "船舶识别号", "船舶名称", "净吨位", "单位税额"}));
        data(4, [](int i) {
            return QStringList{QStringLiteral("CN2019%1").arg(7731 + i),
                               QStringLiteral("北辰%1号").arg(i + 1), QString::number(150 * (i + 1)),
                               QString::number(4 + i)};
        });
        plain(Cols({"船舶享受减免优惠信息"}));
        header(Cols({"选择", "船舶识别号", "减免性质代码", "减免金额", "备注"}));
        data(3, [](int i) {
            return QStringList{QStringLiteral("CN2019%1").arg(7731 + i),
                               QStringLiteral("0012011%1").arg(i + 1), QString::number(120 * (i + 1)),
                               QString()};
        });
    }
    // A code that no branch matches gives no rows, and WriteForm then writes a sheet with only
    // formats and column widths.
    return rows;
}

// Writes the rows of FormRows, with list row i on sheet row i. Returns false when the workbook
// cannot be created or when closing it, which writes the file, fails.
bool WriteForm(const QString& code, const QString& path) {
    lxw_workbook* wb = workbook_new(QFile::encodeName(path).constData());
    if (!wb)
        return false;
    lxw_worksheet* ws = workbook_add_worksheet(wb, "表单");
    lxw_format* titleFmt = workbook_add_format(wb);
    format_set_bold(titleFmt);
    format_set_font_size(titleFmt, 14);
    format_set_align(titleFmt, LXW_ALIGN_CENTER);
    format_set_align(titleFmt, LXW_ALIGN_VERTICAL_CENTER);
    lxw_format* headerFmt = workbook_add_format(wb);
    format_set_bold(headerFmt);
    format_set_border(headerFmt, LXW_BORDER_THIN);
    format_set_align(headerFmt, LXW_ALIGN_CENTER);
    format_set_bg_color(headerFmt, 0xEEF3F8);
    lxw_format* cellFmt = workbook_add_format(wb);
    format_set_border(cellFmt, LXW_BORDER_THIN);
    lxw_format* tickFmt = workbook_add_format(wb);
    format_set_border(tickFmt, LXW_BORDER_THIN);
    format_set_align(tickFmt, LXW_ALIGN_CENTER);

    // Column A is narrow for the 1/0 selection, B is wide for names, and C to E hold the numbers.
    worksheet_set_column(ws, 0, 0, 6, nullptr);
    worksheet_set_column(ws, 1, 1, 30, nullptr);
    worksheet_set_column(ws, 2, 4, 16, nullptr);
    worksheet_set_margins(ws, 0.5, 0.5, 0.6, 0.6);

    const QList<TRow> rows = FormRows(code);
    // One list validation that offers 1 and 0. Its value list ends with a null pointer.
    lxw_data_validation choice{};
    choice.validate = LXW_VALIDATION_TYPE_LIST;
    char one[] = "1", zero[] = "0";
    char* values[] = {one, zero, nullptr};
    choice.value_list = values;
    for (int i = 0; i < rows.size(); ++i) {
        const TRow& r = rows[i];
        const lxw_row_t row = lxw_row_t(i);
        if (r.Type == TRow::Title) {
            worksheet_set_row(ws, row, 30, nullptr);
            worksheet_merge_range(ws, row, 0, row, 4, r.Cells.value(1).toUtf8().constData(), titleFmt);
            continue;
        }
        if (r.Type == TRow::Plain) {
            // When column A is empty, text falls back to column B's cell; only the merged branch
            // below uses it.
            const QString text = r.Cells.value(0).isEmpty() ? r.Cells.value(1) : r.Cells.value(0);
            if (!r.Cells.value(0).isEmpty()) {
                // A marker row: its text in column A, a value beside it.
                worksheet_write_string(ws, row, 0, r.Cells[0].toUtf8().constData(), nullptr);
                if (r.Cells.size() > 1)
                    worksheet_write_string(ws, row, 1, r.Cells[1].toUtf8().constData(), nullptr);
            } else {
                worksheet_merge_range(ws, row, 1, row, 4, text.toUtf8().constData(), nullptr);
            }
            continue;
        }
        // Header and data rows always get five cells. Missing cells read as empty and are written
        // blank, so their borders still show.
        for (int c = 0; c < 5; ++c) {
            const QString v = r.Cells.value(c);
            lxw_format* f = r.Type == TRow::Header ? headerFmt : (c == 0 ? tickFmt : cellFmt);
            bool num = false;
            const double d = v.toDouble(&num);
            // Data cells that parse as numbers become numeric cells, including column A's 1 or 0.
            // Column B always stays text, and header rows are text throughout. Header rows get the
            // 1/0 choice on column A just as data rows do.
            if (r.Type == TRow::Data && num && c != 1)
                worksheet_write_number(ws, row, lxw_col_t(c), d, f);
            else if (v.isEmpty())
                worksheet_write_blank(ws, row, lxw_col_t(c), f);
            else
                worksheet_write_string(ws, row, lxw_col_t(c), v.toUtf8().constData(), f);
        }
        if (r.Type == TRow::Header || r.Type == TRow::Data)
            worksheet_data_validation_cell(ws, row, 0, &choice);
    }
    return workbook_close(wb) == LXW_NO_ERROR;
}

// Draws a one-page A4 receipt: the name as a bold heading, then the id, each entry of "lines" and
// the issuing office. Returns the PDF bytes.
QByteArray ReceiptPdf(const QJsonObject& receipt) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter w(&buffer);
        w.setPageSize(QPageSize(QPageSize::A4));
        // At 300 dots per inch the coordinates below are device pixels, so an A4 page is about
        // 2480 wide.
        w.setResolution(300);
        w.setTitle(receipt.value("name").toString());
        QPainter p(&w);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(70);
        font.setBold(true);
        p.setFont(font);
        const int width = w.width();
        p.drawText(QRect(0, 150, width, 120), Qt::AlignCenter, receipt.value("name").toString());
        font.setBold(false);
        font.setPixelSize(40);
        p.setFont(font);
        p.drawText(QRect(0, 290, width, 60), Qt::AlignCenter,
                   QStringLiteral("编号：") + receipt.value("id").toString());
        int y = 460;
        font.setPixelSize(46);
        p.setFont(font);
        // Lines start at y = 460, each 100 lower. With three lines the office name lands at 460 +
        // 300 + 200 = 960.
        for (const QJsonValue& line : receipt.value("lines").toArray()) {
            p.drawText(QRect(160, y, width - 320, 80), Qt::AlignLeft | Qt::AlignVCenter, line.toString());
            y += 100;
        }
        p.drawText(QRect(0, y + 200, width - 200, 80), Qt::AlignRight,
                   QStringLiteral("国家税务总局沈阳市税务局（演示）"));
    }
    return out;
}

// Writes a new archive at path, replacing any file there, with one entry. Returns false when the
// archive cannot be opened, the entry cannot be added or closing fails.
bool WriteZip(const QString& path, const QString& entry, const QByteArray& data) {
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return false;
    // libzip reads the buffer when the archive is closed.
    zip_source_t* src = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
    // On failure the source the archive did not take is freed, and zip_discard closes the archive
    // without writing it.
    if (!src || zip_file_add(z, entry.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(src);
        zip_discard(z);
        return false;
    }
    return zip_close(z) == 0;
}

// Draws a 480 by 480 red seal on a transparent background and saves it as PNG. Returns false when
// saving fails.
bool WriteSeal(const QString& path) {
    QImage img(480, 480, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor red(214, 30, 30, 235);
    QPen pen(red, 16);
    p.setPen(pen);
    // The 16-pixel ring stays inside the image: a circle 448 wide, inset 16 from each edge and
    // centred on 240, 240.
    p.drawEllipse(QRectF(16, 16, 448, 448));
    // The star.
    QPainterPath star;
    // Ten points alternate between radius 92 (even i) and 38, 36 degrees apart, starting straight
    // up, which gives a five-pointed star; point 0 is at 240, 148.
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? 38 : 92;
        const double a = -M_PI / 2 + i * M_PI / 5;
        const QPointF pt(240 + r * std::cos(a), 240 + r * std::sin(a));
        i ? star.lineTo(pt) : star.moveTo(pt);
    }
    star.closeSubpath();
    p.fillPath(star, red);
    // The name along the upper arc.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(52);
    font.setBold(true);
    p.setFont(font);
    p.setPen(red);
    const QString name = QStringLiteral("沈阳北辰精密机械有限公司");
    const double span = 240.0; // degrees of the arc
    for (int i = 0; i < name.size(); ++i) {
        // Each character gets an equal share of a 240-degree arc centred on the top. With twelve
        // characters the first sits at -200 degrees. rotate(deg + 90) carries the box above the
        // centre, about 170 pixels out, onto that spot, upright toward the rim.
        const double deg = -90 - span / 2 + span * (i + 0.5) / name.size();
        p.save();
        p.translate(240, 240);
        p.rotate(deg + 90);
        p.drawText(QRectF(-30, -200, 60, 60), Qt::AlignCenter, name.mid(i, 1));
        p.restore();
    }
    font.setPixelSize(44);
    p.setFont(font);
    p.drawText(QRectF(90, 330, 300, 60), Qt::AlignCenter, QStringLiteral("演示专用章"));
    p.end();
    return img.save(path, "PNG");
}

// Prints the message and returns 1, so main can return the result directly.
int Fail(const QString& what) {
    std::fprintf(stderr, "apply-samples: %s\n", what.toUtf8().constData());
    return 1;
}
} // namespace

int main(int argc, char* argv[]) {
    // Set before QGuiApplication is made, so fonts and painting work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3)
        return Fail(QStringLiteral("usage: apply-samples WORLD.json OUTDIR"));
    QFile worldFile(QString::fromLocal8Bit(argv[1]));
    if (!worldFile.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("cannot read the world"));
    // An unreadable world, or one that is not an object, becomes an empty object: the forms and
    // the seal are still written, and the list ends up empty.
    const QJsonObject world = QJsonDocument::fromJson(worldFile.readAll()).object();
    const QDir out(QString::fromLocal8Bit(argv[2]));
    // "demo/receipts" also creates demo, where applications.json goes.
    for (const char* sub : {"forms", "seals", "demo/receipts"})
        if (!QDir().mkpath(out.filePath(QString::fromLatin1(sub))))
            return Fail(QStringLiteral("cannot make %1").arg(QString::fromLatin1(sub)));

    // The ten form codes that FormRows handles. Each is written as forms/<code>.xlsx, and any
    // failure stops the run.
    const QStringList codes = {"061010001", "071007001", "051013001",  "051003003_1", "051003003_2",
                               "051003003", "031001003", "071006003B", "061028003",   "071006003"};
    for (const QString& code : codes)
        if (!WriteForm(code, out.filePath(QStringLiteral("forms/%1.xlsx").arg(code))))
            return Fail(QStringLiteral("cannot write the form %1").arg(code));
    if (!WriteSeal(out.filePath(QStringLiteral("seals/演示专用章.png"))))
        return Fail(QStringLiteral("cannot write the seal"));

    QJsonArray applications;
    // Each application is copied. One whose receipt has an id gets demo/receipts/<id>.zip holding
    // <id>.pdf, and its "lines" are then dropped from the listed copy, so only the PDF carries
    // them. Applications without a receipt id are listed unchanged.
    for (const QJsonValue& v : world.value("applications").toArray()) {
        QJsonObject a = v.toObject();
        QJsonObject receipt = a.value("receipt").toObject();
        const QString id = receipt.value("id").toString();
        if (!id.isEmpty()) {
            // A receipt that fails ends the run before the list is written.
            if (!WriteZip(out.filePath(QStringLiteral("demo/receipts/%1.zip").arg(id)),
                          id + QStringLiteral(".pdf"), ReceiptPdf(receipt)))
                return Fail(QStringLiteral("cannot write the receipt %1").arg(id));
            receipt.remove("lines");
            a.insert("receipt", receipt);
        }
        applications.append(a);
    }
    // The list is written as indented JSON; the file closes when list goes out of scope.
    QFile list(out.filePath(QStringLiteral("demo/applications.json")));
    if (!list.open(QIODevice::WriteOnly) || list.write(QJsonDocument(applications).toJson()) < 0)
        return Fail(QStringLiteral("cannot write the application list"));
    return 0;
}
