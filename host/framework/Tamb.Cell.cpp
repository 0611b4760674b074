/*
 * Loads the first worksheet of an Office Open XML spreadsheet into memory and prints it on a paged
 * device. OpenFile works through the package in order: it finds the first sheet through the
 * workbook's relationships, collects shared strings and per-format style flags, and then reads
 * column widths, row heights, cells, merges, choice-list ranges and margins. Every length is
 * converted to tenths of a millimetre. Cells are kept in a map whose keys this file decodes as row
 * in the bits above 20 and column in the low 20 bits. The getters and setters read and edit that
 * map, and PrintSheet lays it out. A cell is flagged Special when it holds a formula or lies in a
 * choice-list range, and it stays Special until SetCellNormal clears the flag.
 */
#include "Tamb.Cell.h"

#include "Tamb.Archive.h"

#include <QFileInfo>
#include <QFont>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <memory>

namespace {
// No part of a form document is anywhere near this; more is refused.
constexpr qint64 kMaxPartBytes = 64ll * 1024 * 1024;
// The largest sheet the control addresses.
constexpr int kMaxRow = 1048576;
constexpr int kMaxCol = 16384;

// Namespace of the relationship id attribute that links a sheet to its part.
const char* const kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

struct TDocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using TDoc = std::unique_ptr<xmlDoc, TDocFree>;

// The caller's part name appears only in the error message.
TDoc Parse(const QByteArray& data, const QString& part) {
    // No network, no entity substitution, no DTD loading.
    xmlDoc* doc = xmlReadMemory(data.constData(), int(data.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // No part of a spreadsheet has a document type; one that declares
    // entities would have every read of a text expand them.
    if (!doc || !xmlDocGetRootElement(doc) || xmlGetIntSubset(doc)) {
        if (doc)
            xmlFreeDoc(doc);
        throw ETambException(QStringLiteral("表单文件的[%1]已损坏").arg(part));
    }
    return TDoc(doc);
}

// Matches on the local element name only; the namespace is ignored.
bool Is(const xmlNode* n, const char* name) {
    return n && n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST name) == 0;
}

// Only direct children are looked at, never deeper descendants.
QList<xmlNode*> Children(const xmlNode* n, const char* name) {
    QList<xmlNode*> out;
    for (xmlNode* c = n ? n->children : nullptr; c; c = c->next)
        if (Is(c, name))
            out << c;
    return out;
}

xmlNode* Child(const xmlNode* n, const char* name) {
    for (xmlNode* c = n ? n->children : nullptr; c; c = c->next)
        if (Is(c, name))
            return c;
    return nullptr;
}

QString Attr(xmlNode* n, const char* name, const char* ns = nullptr) {
    xmlChar* v = ns ? xmlGetNsProp(n, BAD_CAST name, BAD_CAST ns) : xmlGetNoNsProp(n, BAD_CAST name);
    if (!v)
        return QString();
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

// xmlNodeGetContent joins the text of every descendant.
QString Text(const xmlNode* n) {
    if (!n)
        return QString();
    xmlChar* v = xmlNodeGetContent(n);
    const QString s = v ? QString::fromUtf8(reinterpret_cast<const char*>(v)) : QString();
    if (v)
        xmlFree(v);
    return s;
}

// The text of a string item: its own <t> or the <t> of its runs, without
// the phonetic hints.
QString ItemText(const xmlNode* si) {
    // Only <t> and <r> children are read, so phonetic runs are skipped.
    QString s;
    for (xmlNode* c = si ? si->children : nullptr; c; c = c->next) {
        if (Is(c, "t"))
            s += Text(c);
        else if (Is(c, "r"))
            s += Text(Child(c, "t"));
    }
    return s;
}

// "B12" -> column 2, row 12.
bool ParseRef(const QString& ref, int& col, int& row) {
    // The optional "$" signs of absolute references are accepted and ignored.
    static const QRegularExpression re(QStringLiteral("^\\$?([A-Za-z]{1,3})\\$?(\\d{1,7})$"));
    const auto m = re.match(ref);
    if (!m.hasMatch())
        return false;
    col = 0;
    // Letters count in base 26 from A=1: "AB" gives 1*26+2 = 28, and "XFD" gives 24*676+6*26+4 =
    // 16384, the last allowed column.
    for (QChar ch : m.captured(1).toUpper())
        col = col * 26 + (ch.unicode() - 'A' + 1);
    row = m.captured(2).toInt();
    return col >= 1 && col <= kMaxCol && row >= 1 && row <= kMaxRow;
}

// Ranges "A1:B3 C5" of a sqref or a merge.
QList<QRect> ParseRanges(const QString& text) {
    // References that do not parse are skipped silently. Corners are normalised, so "B3:A1" yields
    // the same rectangle as "A1:B3", with inclusive right and bottom edges.
    QList<QRect> out;
    for (const QString& part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList ends = part.split(QLatin1Char(':'));
        int c1, r1, c2, r2;
        if (!ParseRef(ends.first(), c1, r1))
            continue;
        c2 = c1;
        r2 = r1;
        if (ends.size() == 2 && !ParseRef(ends[1], c2, r2))
            continue;
        out << QRect(QPoint(std::min(c1, c2), std::min(r1, r2)), QPoint(std::max(c1, c2), std::max(r1, r2)));
    }
    return out;
}

// Values within 1e-9 of a whole number below 1e15 print without decimals, so 3.0000000001 becomes
// "3". Other values use 15 significant digits, so 0.1+0.2 prints as "0.3".
QString NumberText(double v) {
    if (std::fabs(v - std::round(v)) < 1e-9 && std::fabs(v) < 1e15)
        return QString::number(qint64(std::llround(v)));
    return QString::number(v, 'g', 15);
}

// Sizes of the sheet's own units in tenths of a millimetre.
double PointsTo01mm(double pt) {
    // 72 points to the inch and 254 tenths of a millimetre to the inch, so 15 pt gives about 52.9.
    return pt * 254.0 / 72.0;
}
double CharsTo01mm(double chars) {
    // Rounds the width down to whole pixels and converts those at 96 per inch. For 8.43: 256*8.43
    // = 2158.08, plus 18 is 2176.08; divided by 256 and multiplied by 7 that is 59.5, floored to
    // 59 px, which is about 156.1 tenths of a millimetre.
    const double px = std::floor((256.0 * chars + std::floor(128.0 / 7.0)) / 256.0 * 7.0);
    return px * 254.0 / 96.0;
}
double InchesTo01mm(double in) {
    return in * 254.0;
}

// A target with a leading "/" is taken from the package root. Otherwise it is resolved against
// base, with ".." dropping one level, never above the root. ("xl", "worksheets/sheet1.xml") gives
// "xl/worksheets/sheet1.xml", and ("xl", "/xl/styles.xml") gives "xl/styles.xml".
QString JoinPath(const QString& base, const QString& target) {
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    QStringList parts = base.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& p : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (p == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
        } else if (p != QLatin1String(".")) {
            parts << p;
        }
    }
    return parts.join(QLatin1Char('/'));
}
} // namespace

TCellEx::TCellEx() = default;
TCellEx::~TCellEx() = default;

// Every part goes through ReadZipEntry, which reopens the archive for each read, with each part
// capped at kMaxPartBytes.
void TCellEx::OpenFile(const QString& APath) {
    const QString name = QFileInfo(APath).fileName();
    if (!QFileInfo(APath).isFile())
        throw ETambException(QStringLiteral("表单文件[%1]不存在").arg(name));
    QByteArray workbook;
    try {
        // Any failure to read the workbook part, a missing one included, is reported as not being
        // a spreadsheet.
        workbook = ReadZipEntry(APath, QStringLiteral("xl/workbook.xml"), kMaxPartBytes);
    } catch (const ETambException&) {
        throw ETambException(QStringLiteral("表单文件[%1]不是有效的电子表格文件").arg(name));
    }

    // The first sheet, found through the workbook's relationships.
    const TDoc wb = Parse(workbook, QStringLiteral("workbook"));
    xmlNode* sheets = Child(xmlDocGetRootElement(wb.get()), "sheets");
    xmlNode* first = Child(sheets, "sheet");
    if (!first)
        throw ETambException(QStringLiteral("表单文件[%1]中没有工作表").arg(name));
    // The sheet's relationship id, which is matched against the Id of each Relationship below.
    const QString relId = Attr(first, "id", kRelNs);
    const TDoc rels = Parse(ReadZipEntry(APath, QStringLiteral("xl/_rels/workbook.xml.rels"), kMaxPartBytes),
                            QStringLiteral("relationships"));
    QString sheetPart, stringsPart, stylesPart;
    // The sheet is matched by Id, the shared strings and styles by the suffix of their Type. Every
    // target is resolved against "xl".
    for (xmlNode* r : Children(xmlDocGetRootElement(rels.get()), "Relationship")) {
        const QString type = Attr(r, "Type");
        const QString target = JoinPath(QStringLiteral("xl"), Attr(r, "Target"));
        if (Attr(r, "Id") == relId)
            sheetPart = target;
        else if (type.endsWith(QLatin1String("/sharedStrings")))
            stringsPart = target;
        else if (type.endsWith(QLatin1String("/styles")))
            stylesPart = target;
    }
    if (sheetPart.isEmpty())
        throw ETambException(QStringLiteral("表单文件[%1]中没有工作表").arg(name));

    QStringList strings;
    if (!stringsPart.isEmpty()) {
        const TDoc sst =
            Parse(ReadZipEntry(APath, stringsPart, kMaxPartBytes), QStringLiteral("sharedStrings"));
        // A cell's shared-string index is the position of its <si> in this list.
        for (xmlNode* si : Children(xmlDocGetRootElement(sst.get()), "si"))
            strings << ItemText(si);
    }

    // Styles: whether a cell format draws a border, a bold font, and how it
    // aligns its text.
    struct TXf {
        // Align is 0 when the format gives no alignment; 1, 2 and 3 mean left, centre and right.
        bool Border = false, Bold = false;
        int Align = 0;
    };
    QList<TXf> xfs;
    if (!stylesPart.isEmpty()) {
        const TDoc st = Parse(ReadZipEntry(APath, stylesPart, kMaxPartBytes), QStringLiteral("styles"));
        xmlNode* root = xmlDocGetRootElement(st.get());
        // Fonts and borders are indexed by their position, which is what fontId and borderId refer
        // to.
        QList<bool> bold, border;
        for (xmlNode* f : Children(Child(root, "fonts"), "font"))
            bold << (Child(f, "b") != nullptr);
        for (xmlNode* b : Children(Child(root, "borders"), "border")) {
            bool any = false;
            // A border counts when any of its sides has a style other than "none".
            for (xmlNode* side = b->children; side; side = side->next)
                if (side->type == XML_ELEMENT_NODE && !Attr(side, "style").isEmpty() &&
                    Attr(side, "style") != QLatin1String("none"))
                    any = true;
            border << any;
        }
        for (xmlNode* x : Children(Child(root, "cellXfs"), "xf")) {
            TXf xf;
            const int fontId = Attr(x, "fontId").toInt();
            const int borderId = Attr(x, "borderId").toInt();
            // Ids outside the lists give no bold and no border.
            xf.Bold = fontId >= 0 && fontId < bold.size() && bold[fontId];
            xf.Border = borderId >= 0 && borderId < border.size() && border[borderId];
            const QString h = Attr(Child(x, "alignment"), "horizontal");
            xf.Align = h == QLatin1String("left")     ? 1
                       : h == QLatin1String("center") ? 2
                       : h == QLatin1String("right")  ? 3
                                                      : 0;
            xfs << xf;
        }
    }

    // The sheet is parsed before the object is reset, so any throw up to here leaves the
    // previously loaded contents untouched.
    const TDoc sheet = Parse(ReadZipEntry(APath, sheetPart, kMaxPartBytes), QStringLiteral("sheet"));
    xmlNode* ws = xmlDocGetRootElement(sheet.get());

    *this = TCellEx();
    FLanguage = 2052;
    // Defaults of 15 pt and 8.43 characters apply unless sheetFormatPr gives values inside the
    // accepted ranges.
    FDefaultRowHeight = PointsTo01mm(15);
    FDefaultColWidth = CharsTo01mm(8.43);
    if (xmlNode* fmt = Child(ws, "sheetFormatPr")) {
        bool ok = false;
        const double h = Attr(fmt, "defaultRowHeight").toDouble(&ok);
        if (ok && h > 0 && h < 500)
            FDefaultRowHeight = PointsTo01mm(h);
        const double w = Attr(fmt, "defaultColWidth").toDouble(&ok);
        if (ok && w > 0 && w < 256)
            FDefaultColWidth = CharsTo01mm(w);
    }
    for (xmlNode* c : Children(Child(ws, "cols"), "col")) {
        // lo is clamped to at most kMaxCol+1, so a definition starting past the last column, or
        // one whose max is below its min, sets nothing.
        const int lo = std::clamp(Attr(c, "min").toInt(), 1, kMaxCol + 1);
        const int hi = std::min(kMaxCol, Attr(c, "max").toInt());
        const double w = Attr(c, "width").toDouble();
        const bool hidden =
            Attr(c, "hidden") == QLatin1String("1") || Attr(c, "hidden") == QLatin1String("true");
        // Only the columns a form can use; a definition up to the sheet's
        // last column is one default for all of them.
        for (int i = lo; i <= std::min(hi, lo + 1024); ++i) {
            if (w > 0 && w < 256)
                FColWidths[i] = CharsTo01mm(w);
            if (hidden)
                FHiddenCols.insert(i);
        }
    }
    int maxRow = 0, maxCol = 0;
    for (xmlNode* row : Children(Child(ws, "sheetData"), "row")) {
        // A row without a valid number is skipped together with all of its cells.
        const int r = Attr(row, "r").toInt();
        if (r < 1 || r > kMaxRow)
            continue;
        bool ok = false;
        const double ht = Attr(row, "ht").toDouble(&ok);
        // A height of 0 is accepted, giving a collapsed row.
        if (ok && ht >= 0 && ht < 500)
            FRowHeights[r] = PointsTo01mm(ht);
        if (Attr(row, "hidden") == QLatin1String("1") || Attr(row, "hidden") == QLatin1String("true"))
            FHiddenRows.insert(r);
        for (xmlNode* c : Children(row, "c")) {
            int col = 0, rr = 0;
            // A cell's position comes from its own reference, not from the enclosing row's number.
            if (!ParseRef(Attr(c, "r"), col, rr))
                continue;
            TCell cell;
            const QString t = Attr(c, "t");
            const QString v = Text(Child(c, "v"));
            // t="s" indexes the shared strings, and an index out of range gives empty text. "str"
            // and "e" keep the value as written. "b" becomes TRUE or FALSE. An untyped value is
            // stored as a number when it parses as one, and as text otherwise.
            if (t == QLatin1String("s")) {
                const int i = v.toInt();
                cell.Text = i >= 0 && i < strings.size() ? strings[i] : QString();
            } else if (t == QLatin1String("inlineStr")) {
                cell.Text = ItemText(Child(c, "is"));
            } else if (t == QLatin1String("str") || t == QLatin1String("e")) {
                cell.Text = v;
            } else if (t == QLatin1String("b")) {
                cell.Text = v == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            } else if (!v.isEmpty()) {
                bool num = false;
                cell.Number = v.toDouble(&num);
                cell.IsNumber = num;
                cell.Text = num ? NumberText(cell.Number) : v;
            }
            // Any formula makes the cell Special, whatever its value.
            cell.Special = Child(c, "f") != nullptr;
            // A missing s reads as 0, so the first cell format applies to unstyled cells whenever
            // styles exist.
            const int s = Attr(c, "s").toInt();
            if (s >= 0 && s < xfs.size()) {
                cell.Border = xfs[s].Border;
                cell.Bold = xfs[s].Bold;
                cell.Align = xfs[s].Align;
            }
            // A repeated reference replaces the earlier cell, so the last one wins.
            FCells.insert(Key(col, rr), cell);
            maxRow = std::max(maxRow, rr);
            maxCol = std::max(maxCol, col);
        }
        // A row counts toward the extent even when it has no cells.
        maxRow = std::max(maxRow, r);
    }
    for (xmlNode* m : Children(Child(ws, "mergeCells"), "mergeCell"))
        for (const QRect& rc : ParseRanges(Attr(m, "ref"))) {
            FMerges.append({rc.left(), rc.top(), rc.right(), rc.bottom()});
            maxRow = std::max(maxRow, rc.bottom());
            maxCol = std::max(maxCol, rc.right());
        }
    // Cells with a choice list are not plain cells until made so. A range
    // can cover the whole sheet: it is kept as a range (within the used
    // area), and only the cells the sheet has are marked now.
    for (xmlNode* dv : Children(Child(ws, "dataValidations"), "dataValidation"))
        for (const QRect& rc : ParseRanges(Attr(dv, "sqref"))) {
            // QRect(1, 1, maxCol, maxRow) spans exactly the used area, so "A1:XFD1048576" on a
            // sheet used up to D20 is kept as A1:D20. On a sheet with no rows or merges the area
            // is empty and the range is dropped.
            const QRect used = rc & QRect(1, 1, maxCol, maxRow);
            if (!used.isEmpty())
                FChoiceRanges.append(used);
        }
    // Cells that Cell() creates later are marked as they are created, by InChoiceRange.
    if (!FChoiceRanges.isEmpty())
        for (auto it = FCells.begin(); it != FCells.end(); ++it)
            if (InChoiceRange(int(it.key() & 0xFFFFF), int(it.key() >> 20)))
                it->Special = true;
    if (xmlNode* pm = Child(ws, "pageMargins")) {
        // Margins are stored as top, left, bottom, right; a missing attribute reads as 0.
        FMargins[0] = InchesTo01mm(Attr(pm, "top").toDouble());
        FMargins[1] = InchesTo01mm(Attr(pm, "left").toDouble());
        FMargins[2] = InchesTo01mm(Attr(pm, "bottom").toDouble());
        FMargins[3] = InchesTo01mm(Attr(pm, "right").toDouble());
    }
    // Rows and columns count from 1, and FRows and FCols are one past the last used index, which
    // the getters treat as out of range.
    FRows = maxRow + 1;
    FCols = maxCol + 1;
}

// Hidden or out-of-range rows report 0, which makes them vanish from print layout.
double TCellEx::GetRowHeight(int ARow) const {
    if (ARow < 1 || ARow >= FRows || FHiddenRows.contains(ARow))
        return 0;
    return FRowHeights.value(ARow, FDefaultRowHeight);
}

double TCellEx::GetColWidth(int ACol) const {
    if (ACol < 1 || ACol >= FCols || FHiddenCols.contains(ACol))
        return 0;
    return FColWidths.value(ACol, FDefaultColWidth);
}

double TCellEx::GetPrintMargin(int AIndex) const {
    return AIndex >= 0 && AIndex < 4 ? FMargins[AIndex] : 0;
}

const TCellEx::TCell* TCellEx::Find(int c, int r) const {
    auto it = FCells.constFind(Key(c, r));
    return it == FCells.constEnd() ? nullptr : &it.value();
}

// Text that parses after trimming counts as a number, so " 12.5 " gives 12.5; other text, or a
// missing cell, gives 0.
double TCellEx::GetCellDouble(int ACol, int ARow) const {
    const TCell* c = Find(ACol, ARow);
    if (!c)
        return 0;
    if (c->IsNumber)
        return c->Number;
    bool ok = false;
    const double v = c->Text.trimmed().toDouble(&ok);
    return ok ? v : 0;
}

QString TCellEx::GetCellString(int ACol, int ARow) const {
    const TCell* c = Find(ACol, ARow);
    return c ? c->Text : QString();
}

bool TCellEx::InChoiceRange(int c, int r) const {
    for (const QRect& rc : FChoiceRanges)
        if (rc.contains(c, r))
            return true;
    return false;
}

// A missing cell is created on demand and starts Special when it lies in a choice range, just like
// the cells loaded from the sheet.
TCellEx::TCell& TCellEx::Cell(int c, int r) {
    auto it = FCells.find(Key(c, r));
    if (it == FCells.end()) {
        TCell cell;
        cell.Special = InChoiceRange(c, r);
        it = FCells.insert(Key(c, r), cell);
    }
    return it.value();
}

void TCellEx::SetCellNormal(int ACol, int ARow) {
    if (ACol < 1 || ARow < 1)
        return;
    Cell(ACol, ARow).Special = false;
}

// A cell that does not exist is normal unless a choice range covers it, which agrees with what
// Cell() would create for it.
bool TCellEx::IsCellNormal(int ACol, int ARow) const {
    const TCell* c = Find(ACol, ARow);
    return c ? !c->Special : !InChoiceRange(ACol, ARow);
}

// The number is cleared, so printing aligns the text by its own rules and GetCellDouble parses the
// text.
void TCellEx::SetCellString(int ACol, int ARow, const QString& AText) {
    if (ACol < 1 || ARow < 1)
        return;
    TCell& c = Cell(ACol, ARow);
    c.Text = AText;
    c.IsNumber = false;
    c.Number = 0;
}

// No range check is made; a row beyond FRows has no effect on layout, because GetRowHeight already
// returns 0 for it.
void TCellEx::SetRowHidden(int ARow, bool AHidden) {
    if (AHidden)
        FHiddenRows.insert(ARow);
    else
        FHiddenRows.remove(ARow);
}

bool TCellEx::IsRowHidden(int ARow) const {
    return FHiddenRows.contains(ARow);
}

// Sizes are in tenths of a millimetre; a zero or negative side makes PrintSheet use 210 by 297 mm.
void TCellEx::SetCustomPaper(double AWidth, double AHeight) {
    FPaper = QSizeF(AWidth, AHeight);
}

void TCellEx::PrintSheet(QPagedPaintDevice& ADevice) const {
    QSizeF paper = FPaper;
    if (paper.width() <= 0 || paper.height() <= 0)
        paper = QSizeF(2100, 2970);
    ADevice.setPageSize(QPageSize(QSizeF(paper.width() / 10.0, paper.height() / 10.0), QPageSize::Millimeter,
                                  QString(), QPageSize::ExactMatch));
    // The device margins are zeroed so that the sheet's own margins, applied by the translate
    // below, are the only ones.
    ADevice.setPageMargins(QMarginsF(0, 0, 0, 0));

    QPainter p(&ADevice);
    if (!p.isActive())
        throw ETambException(QStringLiteral("无法打印表单"));
    // Device pixels per tenth of a millimetre.
    double scale = ADevice.width() / paper.width();
    // Content size includes the sheet margins, so the fit below keeps them on the page.
    double contentW = GetPrintMargin(1) + GetPrintMargin(3), contentH = GetPrintMargin(0) + GetPrintMargin(2);
    for (int c = 1; c < FCols; ++c)
        contentW += GetColWidth(c);
    for (int r = 1; r < FRows; ++r)
        contentH += GetRowHeight(r);
    if (contentH > 0 && contentW > 0)
        scale *= std::min({1.0, ADevice.height() / (contentH * scale), ADevice.width() / (contentW * scale)});
    p.scale(scale, scale);
    p.translate(GetPrintMargin(1), GetPrintMargin(0));

    // xs[c] is the left edge of column c and ys[r] the top of row r, with index 1 at 0. Hidden
    // columns and rows add 0, so they collapse.
    QVector<double> xs(FCols + 1, 0), ys(FRows + 1, 0);
    for (int c = 1; c < FCols; ++c)
        xs[c + 1] = xs[c] + GetColWidth(c);
    for (int r = 1; r < FRows; ++r)
        ys[r + 1] = ys[r] + GetRowHeight(r);

    QFont font(QStringLiteral("Noto Sans CJK SC"));
    QPen pen(Qt::black);
    pen.setWidthF(2.0);
    // Only cells the sheet has draw anything: they are walked row by row
    // (keys sort that way), not the grid, which can be a million rows tall.
    QList<qint64> keys = FCells.keys();
    std::sort(keys.begin(), keys.end());
    for (const qint64 key : std::as_const(keys)) {
        const int r = int(key >> 20), c = int(key & 0xFFFFF);
        if (r < 1 || r >= FRows || c < 1 || c >= FCols || GetRowHeight(r) <= 0 || GetColWidth(c) <= 0)
            continue;
        int c2 = c, r2 = r;
        bool covered = false;
        // A cell inside a merge that is not its top-left corner is skipped. The corner cell is
        // widened to the merge, clipped to the used area.
        for (const TMerge& m : FMerges) {
            if (c >= m.C1 && c <= m.C2 && r >= m.R1 && r <= m.R2) {
                if (c != m.C1 || r != m.R1)
                    covered = true;
                c2 = std::min(m.C2, FCols - 1);
                r2 = std::min(m.R2, FRows - 1);
            }
        }
        if (covered)
            continue;
        const QRectF rect(xs[c], ys[r], xs[c2 + 1] - xs[c], ys[r2 + 1] - ys[r]);
        const TCell* cell = Find(c, r);
        if (!cell)
            continue;
        // The border follows the corner cell's own flag and is drawn around the whole merged
        // rectangle.
        if (cell->Border) {
            p.setPen(pen);
            p.drawRect(rect);
        }
        if (cell->Text.isEmpty() || rect.height() <= 0)
            continue;
        font.setBold(cell->Bold);
        // After the painter's scaling, sizes are in tenths of a millimetre. Bold text in row 1 is
        // drawn larger than the rest.
        font.setPixelSize(cell->Bold && r == 1 ? 50 : 32);
        p.setFont(font);
        p.setPen(Qt::black);
        int align = Qt::AlignVCenter | Qt::TextWordWrap;
        // Without an alignment of its own, a number aligns right and text aligns left.
        const int a = cell->Align ? cell->Align : (cell->IsNumber ? 3 : 1);
        align |= a == 1 ? Qt::AlignLeft : a == 2 ? Qt::AlignHCenter : Qt::AlignRight;
        p.drawText(rect.adjusted(8, 4, -8, -4), align, cell->Text);
    }
    p.end();
}
