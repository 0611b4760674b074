// Reading a form document (an .xlsx sheet of the attachment forms) and asking
// it what the forms ask. The first byte says what the input is: 0, the file
// itself; 1, the sheet, shared strings and styles parts (split at lines
// "#next") packed here with a fixed workbook, so that the fuzzer works on the
// XML the reader walks rather than on archive checksums; 2, the same with the
// workbook and its relationships first.
#include "FuzzApp.h"

#include "Tamb.Cell.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <zip.h>

namespace {

const char* const kWorkbook =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
const char* const kRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
    "Target=\"sharedStrings.xml\"/>"
    "<Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/></Relationships>";

// Packs the parts into a zip file at APath.
void Pack(const QString& APath, const QList<QByteArray>& AParts, bool AWithWorkbook) {
    QList<QPair<const char*, QByteArray>> files;
    int i = 0;
    auto next = [&](const char* fallback) { return i < AParts.size() ? AParts[i++] : QByteArray(fallback); };
    if (AWithWorkbook) {
        files << qMakePair("xl/workbook.xml", next(kWorkbook));
        files << qMakePair("xl/_rels/workbook.xml.rels", next(kRels));
    } else {
        files << qMakePair("xl/workbook.xml", QByteArray(kWorkbook));
        files << qMakePair("xl/_rels/workbook.xml.rels", QByteArray(kRels));
    }
    files << qMakePair("xl/worksheets/sheet1.xml", next("<worksheet/>"));
    files << qMakePair("xl/sharedStrings.xml", next("<sst/>"));
    files << qMakePair("xl/styles.xml", next("<styleSheet/>"));
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(APath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        abort();
    for (const auto& [name, data] : files) {
        // The source reads from the list, which outlives zip_close.
        zip_source_t* s = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        if (!s || zip_file_add(z, name, s, ZIP_FL_OVERWRITE) < 0)
            abort();
        zip_set_file_compression(z, zip_uint64_t(zip_name_locate(z, name, 0)), ZIP_CM_STORE, 0);
    }
    if (zip_close(z) != 0)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzApp::StartApplication(argc, argv, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const int mode = FuzzSupport::Choose(AData, ASize, 3);
    QString path;
    if (mode == 0) {
        path = FuzzSupport::WriteInputFile("form.xlsx", AData, ASize);
    } else {
        path = FuzzSupport::RunFolder() + QStringLiteral("/packed.xlsx");
        Pack(path,
             FuzzSupport::SplitReplies(QByteArray(reinterpret_cast<const char*>(AData), qsizetype(ASize))),
             mode == 2);
    }
    TCellEx cell;
    try {
        cell.OpenFile(path);
    } catch (const ETambException&) {
        return 0;
    }
    const int rows = std::min(cell.GetRows(), 64), cols = std::min(cell.GetCols(), 64);
    for (int r = 0; r <= rows; ++r) {
        (void)cell.GetRowHeight(r);
        for (int c = 0; c <= cols; ++c) {
            (void)cell.GetCellString(c, r);
            (void)cell.GetCellDouble(c, r);
            (void)cell.IsCellNormal(c, r);
        }
    }
    for (int c = 0; c <= cols; ++c)
        (void)cell.GetColWidth(c);
    for (int i = 0; i < 4; ++i)
        (void)cell.GetPrintMargin(i);
    return 0;
}
