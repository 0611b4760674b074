// The form documents as the conversion reads them: values, sizes, margins
// and what the marking changes.
#include "Tamb.Cell.h"
#include "TestSupport.h"

#include <QPdfWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QString Form(const QString& code) {
    return TestSupport::RootDir() + "/resources/apply/forms/" + code + ".xlsx";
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
