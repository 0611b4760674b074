#pragma once
// The spreadsheet control of form documents: one sheet of an .xlsx file.
// Rows and columns count from 1 (row and column 0 are the headers, so a
// sheet of n used rows has n + 1 rows). Sizes and margins are in tenths of a
// millimetre.
#include "Tamb.Core.h"

#include <QHash>
#include <QRect>
#include <QSet>
#include <QSizeF>
#include <QVector>

class QPagedPaintDevice;

class TAMB_API TCellEx {
public:
    TCellEx();
    ~TCellEx();

    // Language of the control's own texts (2052 = simplified Chinese).
    void SetUILanguage(int ALanguage) { FLanguage = ALanguage; }
    // Reads the first sheet. Raises ETambException when the file is not a
    // readable .xlsx document.
    void OpenFile(const QString& APath);

    int GetRows() const { return FRows; }
    int GetCols() const { return FCols; }
    double GetRowHeight(int ARow) const;
    double GetColWidth(int ACol) const;
    // 0 top, 1 left, 2 bottom, 3 right.
    double GetPrintMargin(int AIndex) const;

    // The value of a cell as a number (0 when it is not one) and as text.
    double GetCellDouble(int ACol, int ARow) const;
    QString GetCellString(int ACol, int ARow) const;
    // Turns a cell with a choice list or a formula into a plain value cell.
    void SetCellNormal(int ACol, int ARow);
    bool IsCellNormal(int ACol, int ARow) const;
    void SetCellString(int ACol, int ARow, const QString& AText);
    void SetRowHidden(int ARow, bool AHidden);
    bool IsRowHidden(int ARow) const;
    // The paper the sheet is printed on.
    void SetCustomPaper(double AWidth, double AHeight);
    QSizeF CustomPaper() const { return FPaper; }
    // Paints the sheet on the device, one page of the custom paper, scaled
    // down when it does not fit.
    void PrintSheet(QPagedPaintDevice& ADevice) const;

private:
    struct TCell {
        QString Text;
        double Number = 0;
        bool IsNumber = false;
        bool Special = false; // a choice list or a formula
        bool Border = false;
        bool Bold = false;
        int Align = 0; // 0 by kind of value, 1 left, 2 centre, 3 right
    };
    static qint64 Key(int c, int r) { return (qint64(r) << 20) | c; }
    const TCell* Find(int c, int r) const;
    // The cell, made when the sheet has none there yet.
    TCell& Cell(int c, int r);
    bool InChoiceRange(int c, int r) const;

    int FLanguage = 0;
    int FRows = 0;
    int FCols = 0;
    double FDefaultRowHeight = 0;
    double FDefaultColWidth = 0;
    QHash<int, double> FRowHeights;
    QHash<int, double> FColWidths;
    QSet<int> FHiddenRows;
    QSet<int> FHiddenCols;
    double FMargins[4] = {0, 0, 0, 0};
    QHash<qint64, TCell> FCells;
    struct TMerge {
        int C1, R1, C2, R2;
    };
    QVector<TMerge> FMerges;
    // The ranges of choice lists, within the used area.
    QVector<QRect> FChoiceRanges;
    QSizeF FPaper;
};
