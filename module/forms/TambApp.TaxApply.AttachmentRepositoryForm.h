#pragma once
// The local library of an online application's PDF attachments for one
// attachment slot: add, remove, view, seal, and the attachment made from a
// filled-in form document.
#include "Tamb.Data.Entity.h"
#include "Tamb.TaxApply.h"
#include "TambApp.Data.Entities.h"

#include <memory>

class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TCellEx;
class TPdfReaderControl;

class TAttachmentRepositoryForm : public TTaxApplyAttachmentReposBaseForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleApplyAttachmentRepos\",title:\"在线办税本地附列资料文件库模块\"}")
public:
    Q_INVOKABLE explicit TAttachmentRepositoryForm(QWidget* parent = nullptr);
    ~TAttachmentRepositoryForm() override;

    // Parameters: apply id, attachment number, slot name, "Y" when nothing
    // is generated, form code, generate from the form document, its path.
    static bool DoModal(const QVariantList& AParameters);
    QString GetTitle() const override { return FTitle; }

    // The window's message that saves the PDF open in the reader; posted so
    // the save runs after the seal menu has returned.
    static constexpr int WM_SAVE_PDF = 4479;
    // The form codes whose selectable rows are marked before conversion.
    static const char* const kMarkedCodes;
    // The largest attachment file, in bytes.
    static constexpr qint64 kMaxFileSize = 5242880;
    // The tallest custom paper the conversion prints on.
    static constexpr double kMaxPaperHeight = 21594;

    // Tool bar and list.
    QToolButton* btnOK;
    QToolButton* btnAdd;
    QToolButton* btnRemove;
    QToolButton* btnExit;
    QToolButton* btnSave;
    QTreeWidget* gridReposItems;
    QTimer* Timer1;

    void btnAddClick();
    void btnOKClick();
    void btnRemoveClick();
    void btnExitClick();
    void btnSaveClick();
    void gridReposItemsCellClick(int ARow);
    void gridReposItemsCheckedItemsChanged();

    TPdfReaderControl* Reader() const { return FPDFReader; }
    bool IsReaderCreated() const { return FIsCreate; }
    const TObjectListEx<TTaxApplyAttachmentFile>& Items() const { return FItems; }
    const QString& AddFileDataId() const { return FAddFileDataId; }
    const QString& PdfFileName() const { return FPdfFileName; }
    // The form document as last converted (null when none was).
    const TCellEx* Cell() const { return FCell.get(); }

    // Marks the selectable rows of a form document with the given code:
    // ticked rows get "√", the others are cleared and hidden.
    // Returns the last range processed (0, 0 when none).
    static QPair<int, int> MarkSelectRows(TCellEx& ACell, const QString& AResourceId);

protected:
    void InitializeForm() override;
    void Finalize() override;
    bool event(QEvent* e) override;

private:
    void FormCreate();
    QString SlotFolder() const;
    void LoadItems(bool ASelectFirst);
    void GenerateFromFormDocument(const QString& APath);
    void ConvertToPdf(const QString& ATarget);
    // Records a new attachment file and the slot's count and size.
    void SaveNewFile(const QString& AFileName, qint64 ASize);
    void OpenLater(const QString& APath);
    void ClosePdf();

    QVariant FParameters;
    int FApplyId = 0;
    QString FAttachmentNo;
    QString FTitle;
    QString FSqdbz;
    QString FResourceId;
    TPdfReaderControl* FPDFReader = nullptr;
    bool FIsCreate = false;
    TObjectListEx<TTaxApplyAttachmentFile> FItems;
    std::unique_ptr<TCellEx> FCell;
    QString FPdfFileName;
    QString FAddFileDataId;
    int FStartRow = 0;
    int FEndRow = 0;
    QWidget* FReaderPanel;
};
