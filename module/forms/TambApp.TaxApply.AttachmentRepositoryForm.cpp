/*
 * A dialog that lists the PDF files stored for one apply id and attachment number. It shows the
 * selected file in an embedded PDF reader and lets the user add, seal, delete and export files.
 * InitializeForm reads positional parameters, may generate a PDF from a form document into the
 * slot folder and record it, and then LoadItems fills the list from the persisted file records.
 * File opening is deferred through the single-shot Timer1 and FPdfFileName, and saving the
 * reader's document is deferred through a posted custom event. FItems mirrors the list rows,
 * linked by the record id stored under kIdRole.
 */
#include "TambApp.TaxApply.AttachmentRepositoryForm.h"

#include "Tamb.App.h"
#include "Tamb.Cell.h"
#include "Tamb.Log.h"
#include "Tamb.UI.CommonDialog.h"
#include "Tamb.UI.Dialogs.h"
#include "Tamb.UI.Guard.h"
#include "Tamb.UI.Pdf.h"
#include "Tamb.Utils.h"
#include "TambApp.Data.EntityPersister.h"
#include "TambApp.TaxApply.Common.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPdfWriter>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// Resource ids whose sheet gets row marking in MarkSelectRows; an id is looked up by text
// containment in this comma-separated string.
const char* const TAttachmentRepositoryForm::kMarkedCodes =
    "061010001,071007001,051013001,051003003_1,051003003_2,051003003,031001003,071006003B,061028003,"
    "071006003";

namespace {
// Item data role holding the attachment file record id, which links a list row to its FItems
// entry.
constexpr int kIdRole = Qt::UserRole + 1;
// Custom event type posted to request a save of the reader's document; event() handles it.
const QEvent::Type kSaveEvent = QEvent::Type(QEvent::User + TAttachmentRepositoryForm::WM_SAVE_PDF);

QToolButton* ToolButton(const QString& text, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setAutoRaise(true);
    b->setMinimumWidth(72);
    return b;
}

// The first row from AFrom on whose column ACol reads AText; 0 when none.
int FindRow(const TCellEx& c, int AFrom, int ACol, const QString& AText) {
    // Row 0 is never searched, and each cell is trimmed before the exact comparison.
    for (int r = std::max(1, AFrom); r < c.GetRows(); ++r)
        if (c.GetCellString(ACol, r).trimmed() == AText)
            return r;
    return 0;
}

QString ErrorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}
} // namespace

// Builds the toolbar, the list and reader splitter and the open timer, wraps each handler in
// TUIGuard::Slot labelled with the entry name and action, and then runs FormCreate. Export starts
// hidden and Delete starts disabled until a row is ticked.
TAttachmentRepositoryForm::TAttachmentRepositoryForm(QWidget* parent)
    : TTaxApplyAttachmentReposBaseForm(parent) {
    setWindowTitle(QStringLiteral("选择附列资料文件"));
    resize(1000, 600);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(6, 4, 6, 4);
    btnOK = ToolButton(QStringLiteral("签章"), bar);
    btnAdd = ToolButton(QStringLiteral("添加文件"), bar);
    btnRemove = ToolButton(QStringLiteral("删除"), bar);
    btnExit = ToolButton(QStringLiteral("退出"), bar);
    btnSave = ToolButton(QStringLiteral("导出表单"), bar);
    btnSave->setVisible(false);
    btnRemove->setEnabled(false);
    for (QToolButton* b : {btnOK, btnAdd, btnRemove, btnSave, btnExit})
        barLayout->addWidget(b);
    barLayout->addStretch(1);
    layout->addWidget(bar);

    auto* splitter = new QSplitter(this);
    gridReposItems = new QTreeWidget(splitter);
    gridReposItems->setColumnCount(1);
    gridReposItems->setHeaderLabels({QStringLiteral("名称")});
    gridReposItems->setRootIsDecorated(false);
    gridReposItems->header()->setStretchLastSection(true);
    FReaderPanel = new QWidget(splitter);
    auto* readerLayout = new QVBoxLayout(FReaderPanel);
    readerLayout->setContentsMargins(0, 0, 0, 0);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({240, 760});
    layout->addWidget(splitter, 1);

    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    // OpenLater restarts the timer, so several requests in quick succession open only the last
    // path set.
    Timer1->setInterval(500);

    const QString where = EntryName(QString());
    connect(btnAdd, &QToolButton::clicked, this,
            TUIGuard::Slot(where + QStringLiteral("添加文件"), [this] { btnAddClick(); }));
    connect(btnOK, &QToolButton::clicked, this,
            TUIGuard::Slot(where + QStringLiteral("签章"), [this] { btnOKClick(); }));
    connect(btnRemove, &QToolButton::clicked, this,
            TUIGuard::Slot(where + QStringLiteral("删除"), [this] { btnRemoveClick(); }));
    connect(btnExit, &QToolButton::clicked, this,
            TUIGuard::Slot(where + QStringLiteral("退出"), [this] { btnExitClick(); }));
    connect(btnSave, &QToolButton::clicked, this,
            TUIGuard::Slot(where + QStringLiteral("导出表单"), [this] { btnSaveClick(); }));
    connect(gridReposItems, &QTreeWidget::itemClicked, this,
            TUIGuard::Slot(where + QStringLiteral("选择文件"), [this](QTreeWidgetItem* item, int) {
                // Passes the item's row index, because the cell-click handler looks items up by
                // row.
                gridReposItemsCellClick(gridReposItems->indexOfTopLevelItem(item));
            }));
    connect(
        gridReposItems, &QTreeWidget::itemChanged, this,
        TUIGuard::Slot(where + QStringLiteral("勾选文件"), [this] { gridReposItemsCheckedItemsChanged(); }));
    // Opens the file only if a reader exists and the path still exists on disk when the timer
    // fires.
    connect(Timer1, &QTimer::timeout, this, TUIGuard::Slot(where + QStringLiteral("打开文件"), [this] {
                Timer1->stop();
                if (FPDFReader && QFileInfo::exists(FPdfFileName))
                    FPDFReader->OpenFile(FPdfFileName);
            }));

    FormCreate();
}

TAttachmentRepositoryForm::~TAttachmentRepositoryForm() = default;

bool TAttachmentRepositoryForm::DoModal(const QVariantList& AParameters) {
    return TTambSkinForm::DoModal<TAttachmentRepositoryForm>(AParameters);
}

void TAttachmentRepositoryForm::FormCreate() {
    // FIsCreate is set only after a reader is created and its Notify is connected; the other
    // handlers check it before using the reader.
    FIsCreate = false;
    FPDFReader = TaxApplyForms::CreateReader(FReaderPanel);
    if (!FPDFReader)
        return;
    // The reader's notification saves the document, after the call that
    // raised it has returned.
    connect(FPDFReader, &TPdfReaderControl::Notify, this,
            [this] { QCoreApplication::postEvent(this, new QEvent(kSaveEvent)); });
    FIsCreate = true;
}

QString TAttachmentRepositoryForm::SlotFolder() const {
    return TTaxApplyUtils::AttachmentFolder(FApplyId, FAttachmentNo);
}

void TAttachmentRepositoryForm::InitializeForm() {
    // Parameters are positional: 1 apply id, 2 attachment number, 3 title suffix, 4 sqdbz flag, 5
    // resource id, 6 generate flag, 7 form document path.
    FParameters = Parameters();
    FApplyId = GetParameter(1).toInt();
    FAttachmentNo = GetParameter(2);
    FTitle = QStringLiteral("选择附列资料文件 - ") + GetParameter(3);
    FSqdbz = GetParameter(4);
    FResourceId = GetParameter(5);
    const QString generateText = GetParameter(6).trimmed().toLower();
    // After trimming and lower-casing, generation is on only for "-1", "1" or "true"; anything
    // else, including empty, turns it off.
    const bool generate = generateText == QLatin1String("-1") || generateText == QLatin1String("1") ||
                          generateText == QLatin1String("true");
    const QString document = GetParameter(7);

    // Without a reader, sealing, adding and exporting are disabled and the list is never loaded.
    if (!FIsCreate) {
        btnOK->setEnabled(false);
        btnAdd->setEnabled(false);
        btnSave->setEnabled(false);
        return;
    }

    // The slot folder is prepared, and a form PDF possibly generated, only when FSqdbz is not "Y".
    // An existing record for this taxpayer, apply and number blocks generation and becomes the
    // seal target.
    if (FSqdbz != QLatin1String("Y")) {
        QDir().mkpath(SlotFolder());
        FPdfFileName = SlotFolder() + QStringLiteral("/apply-signed.pdf");
        const TSessionTaxpayer taxpayer = TApp::GetContext().GetSession().GetCurrentTaxpayer();
        std::unique_ptr<TTaxApplyAttachmentFile> found =
            TEntityFetcher<TTaxApplyAttachmentFile>::Create(Repository::GetPersisterProxy())
                ->Eq(QStringLiteral("TaxpayerId"), taxpayer.Id)
                ->Eq(QStringLiteral("ApplyId"), FApplyId)
                ->Eq(QStringLiteral("AttachmentNo"), FAttachmentNo)
                ->GetOne();
        if (found)
            FAddFileDataId = found->Id;
        else if (generate)
            GenerateFromFormDocument(document);
        // The generated form can be exported from here.
        btnSave->setVisible(generate);
    }

    btnRemove->setEnabled(false);
    // Selects the first file and schedules it to open.
    LoadItems(true);
}

void TAttachmentRepositoryForm::GenerateFromFormDocument(const QString& APath) {
    // The sheet is kept in FCell until Finalize, because ConvertToPdf reads it through the member.
    FCell = std::make_unique<TCellEx>();
    FCell->SetUILanguage(2052);
    FCell->OpenFile(APath);
    const QString submit = TTaxApplyUtils::TempFolder() + QStringLiteral("/submit.pdf");
    // Converts into the temp folder first and then copies over the slot's apply-signed.pdf; if the
    // copy fails, the method throws before any record is saved.
    ConvertToPdf(submit);
    if (!TaxApplyForms::CopyFileReplacing(submit, FPdfFileName))
        throw ETambException(QStringLiteral("生成表单PDF文件失败"));
    OpenLater(FPdfFileName);
    // Records the file under the fixed name with the copied file's size, which also sets
    // FAddFileDataId.
    SaveNewFile(QStringLiteral("apply-signed.pdf"), QFileInfo(FPdfFileName).size());
}

// Returns the last range processed, or (0,0) when none was. In each range, column-1 cells holding
// 1 get a tick mark and the others are blanked and their rows hidden. For the two header codes,
// the row just above a range is blanked too.
QPair<int, int> TAttachmentRepositoryForm::MarkSelectRows(TCellEx& ACell, const QString& AResourceId) {
    QPair<int, int> last{0, 0};
    if (AResourceId.isEmpty() || !QString::fromLatin1(kMarkedCodes).contains(AResourceId))
        return last;
    const int R = ACell.GetRows();
    const bool header =
        AResourceId == QLatin1String("051003003_1") || AResourceId == QLatin1String("051003003_2");
    auto process = [&](int S, int E) {
        if (S < 1)
            return;
        if (header && S > 1) {
            ACell.SetCellNormal(1, S - 1);
            ACell.SetCellString(1, S - 1, QString());
        }
        for (int r = S; r <= E; ++r) {
            ACell.SetCellNormal(1, r);
            if (ACell.GetCellDouble(1, r) == 1) {
                ACell.SetCellString(1, r, QStringLiteral("√"));
            } else {
                ACell.SetCellString(1, r, QString());
                ACell.SetRowHidden(r, true);
            }
        }
        last = {S, E};
    };
    // A range between two marker rows; nothing when a marker is missing.
    auto between = [&](int from, int startCol, const QString& startText, int endCol, const QString& endText) {
        // Finds the start marker from row from, then the end marker below it; only the rows
        // strictly between the two are processed.
        const int start = FindRow(ACell, from, startCol, startText);
        if (!start)
            return;
        const int end = FindRow(ACell, start + 1, endCol, endText);
        if (!end)
            return;
        process(start + 1, end - 1);
    };
    const QString& code = AResourceId;
    // Fixed ranges count from the sheet's row total R; for example, code 051003003 on a 20-row
    // sheet processes rows 7 to 17.
    if (code == QLatin1String("071007001") || code == QLatin1String("061010001"))
        process(14, R - 3);
    else if (code == QLatin1String("051003003_1"))
        process(8, R - 4);
    else if (code == QLatin1String("051003003"))
        process(7, R - 3);
    else if (code == QLatin1String("051003003_2"))
        process(10, R - 4);
    else if (code == QLatin1String("071006003"))
        process(10, R - 1);
    else if (code == QLatin1String("071006003B"))
        process(8, R - 1);
    else if (code == QLatin1String("051013001"))
        between(11, 2, QStringLiteral("完税凭证种类"), 1, QStringLiteral("课税数量单位"));
    else if (code == QLatin1String("061028003"))
        between(4, 2, QStringLiteral("纳税人识别号"), 1, QStringLiteral("经办人"));
    else if (code == QLatin1String("031001003")) {
        // This code has three ranges. The first runs up to the row before the first marker. The
        // second runs from four rows after the first marker to the row before the second. The
        // third runs from two rows after the second marker to R-1. Example: first marker at row 20
        // starts the second range at 24. A missing marker stops marking and keeps the ranges
        // already done.
        const int end1 =
            FindRow(ACell, 4, 1, QStringLiteral("车船税税收优惠事项、优惠资格取消原因和停止享受日期"));
        if (!end1)
            return last;
        process(4, end1 - 1);
        const int start2 = end1 - 1 + 5;
        const int end2 = FindRow(ACell, start2, 1, QStringLiteral("船舶享受减免优惠信息"));
        if (!end2)
            return last;
        process(start2, end2 - 1);
        process(end2 - 1 + 3, R - 1);
    }
    return last;
}

void TAttachmentRepositoryForm::ConvertToPdf(const QString& ATarget) {
    // Marking changes the sheet before it is measured and printed; the range is kept in FStartRow
    // and FEndRow.
    const QPair<int, int> range = MarkSelectRows(*FCell, FResourceId);
    FStartRow = range.first;
    FEndRow = range.second;
    TPdfConverter converter;
    try {
        converter.StartConvert();
        converter.SetValue(156, 1);
        double height = 0, width = 0;
        // Height sums the rows from 1, adds print margins 0 and 2 plus 100, and is capped at
        // kMaxPaperHeight; width sums the columns from 1 plus margins 1 and 3, sizing a custom
        // page to the sheet.
        for (int r = 1; r < FCell->GetRows(); ++r)
            height += FCell->GetRowHeight(r);
        height += FCell->GetPrintMargin(0) + FCell->GetPrintMargin(2) + 100;
        for (int c = 1; c < FCell->GetCols(); ++c)
            width += FCell->GetColWidth(c);
        width += FCell->GetPrintMargin(1) + FCell->GetPrintMargin(3);
        FCell->SetCustomPaper(width, std::min(height, kMaxPaperHeight));
        FCell->PrintSheet(converter.Device());
        converter.FinishConvert();
        // A wait that runs out throws; the catch below logs every failure with its text and
        // rethrows one generic error.
        if (!converter.WaitConvert(3000))
            throw ETambException(QStringLiteral("转换超时"));
        converter.SaveToFile(ATarget, QStringLiteral("pdf"));
        converter.CloseDoc();
    } catch (const std::exception& e) {
        TLoggerUtils::Error(QStringLiteral("生成表单PDF文件失败：") + ErrorText(e));
        throw ETambException(QStringLiteral("生成表单PDF文件失败"));
    }
}

void TAttachmentRepositoryForm::SaveNewFile(const QString& AFileName, qint64 ASize) {
    TPersister& p = Repository::GetPersisterProxy()->CurrentPersister();
    // The file record and the updated slot record are saved under one transaction, committed only
    // after the second save.
    TTransaction t(p);
    TTaxApplyAttachmentFile file;
    file.Id = TUtils::CreateId();
    file.FileId = TUtils::CreateId();
    file.ApplyId = FApplyId;
    // Numbers from the current row count: with three rows listed, the new name ends in 4.
    file.DisplayName = QStringLiteral("添加文件_") + QString::number(gridReposItems->topLevelItemCount() + 1);
    file.FileName = AFileName;
    file.AttachmentNo = FAttachmentNo;
    file.TaxpayerId = TApp::GetContext().GetSession().GetCurrentTaxpayer().Id;
    // New files start unsigned; btnOKClick sets "1".
    file.Signed = QStringLiteral("0");
    file.FileSize = ASize;
    Repository::SaveEntity(file, false);

    std::unique_ptr<TTaxApplyAttachment> slot =
        TEntityFetcher<TTaxApplyAttachment>::Create(Repository::GetPersisterProxy())
            ->Eq(QStringLiteral("ApplyId"), FApplyId)
            ->Eq(QStringLiteral("No"), FAttachmentNo)
            ->GetOne();
    // The slot record is created on first use; exists is passed to SaveEntity as elsewhere, false
    // for a new record and true for a fetched one.
    const bool exists = slot != nullptr;
    if (!slot) {
        slot = std::make_unique<TTaxApplyAttachment>();
        slot->Id = TUtils::CreateId();
        slot->ApplyId = FApplyId;
        slot->No = FAttachmentNo;
    }
    // The slot keeps a running count and byte total of its files.
    slot->FileCount += 1;
    slot->TotalSize += ASize;
    Repository::SaveEntity(*slot, exists);
    t.Commit();
    // Makes the new record the seal target when no list row is current.
    FAddFileDataId = file.Id;
}

void TAttachmentRepositoryForm::LoadItems(bool ASelectFirst) {
    // FItems and the list are rebuilt together, so row i always shows FItems entry i.
    FItems.Clear();
    TEntityFetcher<TTaxApplyAttachmentFile>::Create(Repository::GetPersisterProxy())
        ->Eq(QStringLiteral("ApplyId"), FApplyId)
        ->Eq(QStringLiteral("AttachmentNo"), FAttachmentNo)
        ->List(FItems);
    // Blocks itemChanged while rows are built, so setting their check states does not call the
    // checked-items handler.
    const QSignalBlocker block(gridReposItems);
    gridReposItems->clear();
    for (TTaxApplyAttachmentFile* f : FItems) {
        auto* item = new QTreeWidgetItem(gridReposItems, {f->DisplayName});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        item->setData(0, kIdRole, f->Id);
    }
    if (FItems.IsEmpty())
        return;
    // After an add the last row is selected instead, and only the first-row case opens a file.
    const int row = ASelectFirst ? 0 : FItems.Count() - 1;
    gridReposItems->setCurrentItem(gridReposItems->topLevelItem(row));
    // Only a plain file name is joined to the slot folder and opened.
    if (ASelectFirst && TTaxApplyUtils::IsPlainFileName(FItems.First()->FileName))
        OpenLater(SlotFolder() + QLatin1Char('/') + FItems.First()->FileName);
}

// FPdfFileName holds the path until the timer slot opens it.
void TAttachmentRepositoryForm::OpenLater(const QString& APath) {
    FPdfFileName = APath;
    Timer1->start(500);
}

void TAttachmentRepositoryForm::ClosePdf() {
    Timer1->stop();
    if (FPDFReader)
        FPDFReader->CloseFile();
}

// Copies the chosen PDF into the slot folder under a fresh GUID name and opens it to check that
// the reader accepts it. It then checks the size against kMaxFileSize, records the file and
// reloads with the last row selected.
void TAttachmentRepositoryForm::btnAddClick() {
    if (!FIsCreate)
        return;
    const QString folder = SlotFolder();
    QDir().mkpath(folder);
    QString guid = TUtils::CreateGUID();
    const QString target = folder + QLatin1Char('/') + guid + QStringLiteral(".pdf");

    const QString chosen =
        TFileDialogs::OpenFile(QStringLiteral("添加文件"), QStringLiteral("添加文件|*.pdf"));
    if (chosen.isEmpty())
        return;
    // Only PDF files come in; another file would leave a record without a file.
    if (QFileInfo(chosen).suffix().toLower() != QLatin1String("pdf")) {
        TCommonDialog::ShowMessage(QStringLiteral("请选择PDF文件"));
        return;
    }
    if (!TaxApplyForms::CopyFileReplacing(chosen, target)) {
        TCommonDialog::ShowErrorMessage(QStringLiteral("添加文件失败，无法复制文件"));
        return;
    }
    // The current document is closed before the copy is opened.
    ClosePdf();
    try {
        FPDFReader->OpenFile(target);
    } catch (const std::exception& e) {
        // A file the reader cannot show is not kept.
        QFile::remove(target);
        TCommonDialog::ShowErrorMessage(ErrorText(e));
        return;
    }
    const qint64 size = QFileInfo(target).size();
    if (size > kMaxFileSize) {
        TCommonDialog::ShowMessage(QStringLiteral("添加文件不能超过5M"));
        FPDFReader->CloseFile();
        return;
    }
    SaveNewFile(QFileInfo(target).fileName(), size);
    LoadItems(false);
}

void TAttachmentRepositoryForm::btnOKClick() {
    // Sealing needs a document open in the reader.
    if (!FIsCreate || FPDFReader->GetFileName().isEmpty()) {
        TCommonDialog::ShowMessage(QStringLiteral("未打开一个文档"));
        return;
    }
    bool placed = false;
    try {
        placed = FPDFReader->ShowSealMenu();
        // The save is posted once the seal menu returns, whether or not a seal was placed, and
        // runs later from event().
        QCoreApplication::postEvent(this, new QEvent(kSaveEvent));
    } catch (const std::exception& e) {
        TCommonDialog::ShowErrorMessage(QStringLiteral("签章失败，错误：") + ErrorText(e));
        return;
    }
    // A menu left without placing a seal signs nothing.
    if (!placed)
        return;
    // The current list row decides which record is marked signed; with no current row, the file
    // last added or found at start is used.
    QString id = FAddFileDataId;
    if (QTreeWidgetItem* item = gridReposItems->currentItem())
        id = item->data(0, kIdRole).toString();
    if (id.isEmpty())
        return;
    std::unique_ptr<TTaxApplyAttachmentFile> file =
        TEntityFetcher<TTaxApplyAttachmentFile>::Create(Repository::GetPersisterProxy())->GetById(id);
    if (!file)
        return;
    file->Signed = QStringLiteral("1");
    Repository::SaveEntity(*file, true);
    // Updates FItems too, so it matches the saved record without a reload.
    for (TTaxApplyAttachmentFile* f : FItems)
        if (f->Id == id)
            f->Signed = QStringLiteral("1");
}

bool TAttachmentRepositoryForm::event(QEvent* e) {
    // Save errors are shown rather than thrown, since this runs from the event loop; the event is
    // consumed either way.
    if (e->type() == kSaveEvent) {
        try {
            if (FPDFReader)
                FPDFReader->SaveFile();
        } catch (const std::exception& ex) {
            TCommonDialog::ShowErrorMessage(QStringLiteral("签章失败，错误：") + ErrorText(ex));
        }
        return true;
    }
    return TTaxApplyAttachmentReposBaseForm::event(e);
}

// Deletes every ticked row through the tax-apply service, then drops the same rows from the list
// and from FItems, keeping them aligned without a reload.
void TAttachmentRepositoryForm::btnRemoveClick() {
    QStringList ids;
    QList<QTreeWidgetItem*> ticked;
    for (int i = 0; i < gridReposItems->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = gridReposItems->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked) {
            ids << item->data(0, kIdRole).toString();
            ticked << item;
        }
    }
    if (ids.isEmpty())
        return;
    // Closes the document first, so it is not left open while its record is removed.
    ClosePdf();
    ServiceLocator::GetService<ITaxApplyService>()->RemoveAttachmentFiles(FApplyId, FAttachmentNo, ids);
    {
        // Deleting a QTreeWidgetItem detaches it from the tree; signals are blocked while this
        // happens.
        const QSignalBlocker block(gridReposItems);
        qDeleteAll(ticked);
    }
    // Walks backwards so each Extract leaves the entries not yet checked in place.
    for (int i = FItems.Count() - 1; i >= 0; --i)
        if (ids.contains(FItems[i]->Id))
            FItems.Extract(i);
    // Called by hand because signals were blocked during the deletion.
    gridReposItemsCheckedItemsChanged();
}

void TAttachmentRepositoryForm::gridReposItemsCheckedItemsChanged() {
    bool any = false;
    // Stops at the first ticked row.
    for (int i = 0; i < gridReposItems->topLevelItemCount() && !any; ++i)
        any = gridReposItems->topLevelItem(i)->checkState(0) == Qt::Checked;
    btnRemove->setEnabled(any);
}

void TAttachmentRepositoryForm::gridReposItemsCellClick(int ARow) {
    QTreeWidgetItem* item = gridReposItems->topLevelItem(ARow);
    if (!item)
        return;
    const QString id = item->data(0, kIdRole).toString();
    QString name;
    // The file name is found by record id; if the id is not in FItems the name stays empty, and
    // the resulting folder path fails isFile.
    for (TTaxApplyAttachmentFile* f : FItems)
        if (f->Id == id)
            name = f->FileName;
    const QString path = SlotFolder() + QLatin1Char('/') + name;
    if (!TTaxApplyUtils::IsPlainFileName(name) || !QFileInfo(path).isFile()) {
        TCommonDialog::ShowMessage(QStringLiteral("所选文件已不存在，请删除后重新添加"));
        return;
    }
    if (!FPDFReader)
        return;
    ClosePdf();
    FPDFReader->OpenFile(path);
}

void TAttachmentRepositoryForm::btnSaveClick() {
    if (!FIsCreate || FPDFReader->GetFileName().isEmpty()) {
        TCommonDialog::ShowMessage(QStringLiteral("未打开一个文档"));
        return;
    }
    const QString path = TFileDialogs::SaveFile(QStringLiteral("导出表单"), QStringLiteral("pdf文件|*.pdf"),
                                                QStringLiteral(".pdf"));
    if (path.isEmpty())
        return;
    // Copies the reader's current file, then offers to delete every record in this slot, not only
    // the exported one.
    if (!TaxApplyForms::CopyFileReplacing(FPDFReader->GetFileName(), path)) {
        TCommonDialog::ShowErrorMessage(QStringLiteral("导出表单失败，无法写入所选文件"));
        return;
    }
    if (!TCommonDialog::Confirm(QStringLiteral("导出表单成功。是否删除当前表单？")))
        return;
    QStringList ids;
    for (TTaxApplyAttachmentFile* f : FItems)
        ids << f->Id;
    ClosePdf();
    ServiceLocator::GetService<ITaxApplyService>()->RemoveAttachmentFiles(FApplyId, FAttachmentNo, ids);
    // The blocker stays active to the end of the function and covers the clear.
    const QSignalBlocker block(gridReposItems);
    gridReposItems->clear();
    FItems.Clear();
    btnRemove->setEnabled(false);
}

void TAttachmentRepositoryForm::btnExitClick() {
    close();
}

void TAttachmentRepositoryForm::Finalize() {
    // Closes the document, drops the loaded records and releases the sheet.
    ClosePdf();
    FItems.Clear();
    FCell.reset();
}
