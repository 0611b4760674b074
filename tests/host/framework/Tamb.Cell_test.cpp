// The form documents as the conversion reads them: values, sizes, margins
// and what the marking changes.
#include "Tamb.Cell.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zip.h>

namespace {
QString Form(const QString& code) {
    return TestSupport::RootDir() + "/resources/apply/forms/" + code + ".xlsx";
}

// A one-sheet document around the given sheet part.
QString WriteSheet(const QTemporaryDir& ADir, const QByteArray& ASheet) {
    const QString path = ADir.filePath("sheet.xlsx");
    static const QByteArray workbook =
        R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
        R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    static const QByteArray rels =
        R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml" )"
        R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet"/>)"
        R"(</Relationships>)";
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    const std::pair<const char*, const QByteArray*> parts[] = {{"xl/workbook.xml", &workbook},
                                                               {"xl/_rels/workbook.xml.rels", &rels},
                                                               {"xl/worksheets/sheet1.xml", &ASheet}};
    for (const auto& [name, data] : parts)
        zip_file_add(z, name, zip_source_buffer(z, data->constData(), zip_uint64_t(data->size()), 0), 0);
    zip_close(z);
    return path;
}
} // namespace

TEST(CellDocument, ReadsTheSheetOfAFormDocument) {
    TCellEx c;
    c.OpenFile(Form("051003003_1"));
    // Title, 5 information rows, the header, 6 goods and 3 closing rows;
    // five columns. Row and column 0 are the headers.
    EXPECT_EQ(c.GetRows(), 17);
    EXPECT_EQ(c.GetCols(), 6);
    EXPECT_EQ(c.GetCellString(1, 1), QStringLiteral("增值税纳税申报表附列资料（一）"));
    EXPECT_EQ(c.GetCellString(1, 7), QStringLiteral("选择"));
    EXPECT_EQ(c.GetCellString(2, 8), QStringLiteral("数控机床主轴"));
    EXPECT_EQ(c.GetCellDouble(1, 8), 1);
    EXPECT_EQ(c.GetCellDouble(1, 9), 0);
    EXPECT_DOUBLE_EQ(c.GetCellDouble(4, 8), 1200.5);
    EXPECT_FALSE(c.IsCellNormal(1, 8)); // a choice list
    EXPECT_TRUE(c.IsCellNormal(2, 8));
    // 30 pt title row, 15 pt rows, margins of 0.6 and 0.5 inches.
    EXPECT_NEAR(c.GetRowHeight(1), 30 * 254.0 / 72, 0.01);
    EXPECT_NEAR(c.GetRowHeight(2), 15 * 254.0 / 72, 0.01);
    EXPECT_NEAR(c.GetPrintMargin(0), 0.6 * 254, 0.01);
    EXPECT_NEAR(c.GetPrintMargin(1), 0.5 * 254, 0.01);
    EXPECT_GT(c.GetColWidth(2), c.GetColWidth(1));
    c.SetRowHidden(2, true);
    EXPECT_EQ(c.GetRowHeight(2), 0);
}

TEST(CellDocument, RefusesWhatIsNotAFormDocument) {
    QTemporaryDir tmp;
    QFile f(tmp.filePath("bad.xlsx"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("PK\x03\x04 broken");
    f.close();
    for (const QString& path : {f.fileName(), tmp.filePath("missing.xlsx")}) {
        TCellEx c;
        EXPECT_THROW(c.OpenFile(path), ETambException) << path.toStdString();
    }
}

TEST(CellDocument, PrintsOnTheCustomPaper) {
    TCellEx c;
    c.OpenFile(Form("071007001"));
    c.SetCustomPaper(2000, 3000);
    QTemporaryDir tmp;
    QPdfWriter w(tmp.filePath("out.pdf"));
    c.PrintSheet(w);
    EXPECT_NEAR(w.pageLayout().pageSize().size(QPageSize::Millimeter).width(), 200, 0.5);
    EXPECT_NEAR(w.pageLayout().pageSize().size(QPageSize::Millimeter).height(), 300, 0.5);
}

// A sheet may name its far corner and lay a choice list or merge over all
// of it; reading and printing it stays within the cells it really has.
TEST(CellDocument, ASheetSpanningTheWholeGridIsReadAndPrintedByItsCells) {
    QTemporaryDir tmp;
    const QString path = WriteSheet(
        tmp, R"(<worksheet><cols><col min="2147483647" max="2147483647" width="20"/></cols><sheetData>)"
             R"(<row r="1"><c r="A1" t="inlineStr"><is><t>标题</t></is></c><c r="B1"><v>5</v></c></row>)"
             R"(<row r="1048576"><c r="XFD1048576"><v>1</v></c></row></sheetData>)"
             R"(<mergeCells><mergeCell ref="C3:XFD1048576"/></mergeCells>)"
             R"(<dataValidations><dataValidation sqref="B1:XFD1048576"/></dataValidations></worksheet>)");
    TCellEx c;
    c.OpenFile(path);
    EXPECT_EQ(c.GetRows(), 1048577);
    EXPECT_EQ(c.GetCols(), 16385);
    EXPECT_TRUE(c.IsCellNormal(1, 1));
    EXPECT_FALSE(c.IsCellNormal(2, 1));       // a cell of the sheet in the list's range
    EXPECT_FALSE(c.IsCellNormal(500, 70000)); // an empty one in it
    EXPECT_FALSE(c.IsCellNormal(16384, 1048576));
    EXPECT_TRUE(c.IsCellNormal(1, 2)); // outside it
    c.SetCellString(600, 9, QStringLiteral("x"));
    EXPECT_FALSE(c.IsCellNormal(600, 9)); // a text does not remove the list
    c.SetCellNormal(600, 9);
    c.SetCellNormal(700, 9);
    EXPECT_TRUE(c.IsCellNormal(600, 9));
    EXPECT_TRUE(c.IsCellNormal(700, 9));
    EXPECT_EQ(c.GetCellString(600, 9), QStringLiteral("x"));

    QPdfWriter w(tmp.filePath("out.pdf"));
    c.PrintSheet(w);
    EXPECT_GT(QFileInfo(tmp.filePath("out.pdf")).size(), 0);
}

TEST(CellDocument, RefusesAPartWithADocumentType) {
    QTemporaryDir tmp;
    const QString path = WriteSheet(
        tmp,
        R"(<!DOCTYPE worksheet [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]>)"
        R"(<worksheet><sheetData><row r="1"><c r="A1" t="str"><v>&b;</v></c></row></sheetData></worksheet>)");
    TCellEx c;
    EXPECT_THROW(c.OpenFile(path), ETambException);
}
