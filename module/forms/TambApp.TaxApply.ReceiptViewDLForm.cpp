/*
 * Shows one receipt PDF in an embedded reader. InitializeForm looks for the PDF in a folder named
 * after the receipt id, beside the archive. When the PDF is missing it unpacks the archive there
 * first, then starts a half-second timer whose slot opens the file in the reader. Save copies that
 * file to a chosen path, print goes through the reader, and Finalize stops the timer and closes
 * the reader's file.
 */
#include "TambApp.TaxApply.ReceiptViewDLForm.h"

#include "Tamb.Archive.h"
#include "Tamb.UI.CommonDialog.h"
#include "Tamb.UI.Dialogs.h"
#include "Tamb.UI.Guard.h"
#include "Tamb.UI.Pdf.h"
#include "TambApp.TaxApply.Common.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// A flat, text-only button at least 72 pixels wide, used for the three tool bar buttons.
QToolButton* ToolButton(const QString& text, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setAutoRaise(true);
    b->setMinimumWidth(72);
    return b;
}
} // namespace

TReceiptViewDLForm::TReceiptViewDLForm(QWidget* parent) : TTaxApplyAttachmentReposBaseForm(parent) {
    resize(1000, 700);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(6, 4, 6, 4);
    btnExit = ToolButton(QStringLiteral("退出"), bar);
    btnSave = ToolButton(QStringLiteral("另存为"), bar);
    btnPrint = ToolButton(QStringLiteral("打印"), bar);
    barLayout->addWidget(btnSave);
    barLayout->addWidget(btnPrint);
    barLayout->addWidget(btnExit);
    barLayout->addStretch(1);
    layout->addWidget(bar);
    FBody = new QWidget(this);
    auto* body = new QVBoxLayout(FBody);
    body->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FBody, 1);

    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(500);

    // Each handler runs through TUIGuard::Slot under a name made of this entry name and the
    // button's caption.
    const QString where = EntryName(QString());
    connect(btnExit, &QToolButton::clicked, this,
            TUIGuard::Slot(where + QStringLiteral("退出"), [this] { btnExitClick(); }));
    connect(btnSave, &QToolButton::clicked, this,
            TUIGuard::Slot(where + QStringLiteral("另存为"), [this] { btnSaveClick(); }));
    connect(btnPrint, &QToolButton::clicked, this,
            TUIGuard::Slot(where + QStringLiteral("打印"), [this] { btnPrintClick(); }));
    connect(Timer1, &QTimer::timeout, this, TUIGuard::Slot(where + QStringLiteral("打开回执"), [this] {
                Timer1->stop();
                // This is checked again when the timer fires, because the reader may be absent or
                // the file gone by then.
                if (!FPDFReader || !QFileInfo(FShowFile).isFile())
                    return;
                FPDFReader->SetMainToolBarVisible(false);
                FPDFReader->OpenFile(FShowFile);
            }));
    FormCreate();
}

TReceiptViewDLForm::~TReceiptViewDLForm() = default;

bool TReceiptViewDLForm::DoModal(const QVariantList& AParameters) {
    return TTambSkinForm::DoModal<TReceiptViewDLForm>(AParameters);
}

void TReceiptViewDLForm::FormCreate() {
    FIsCreate = false;
    // CreateReader has already told the user when it fails. FIsCreate then stays false, and
    // InitializeForm disables save and print.
    FPDFReader = TaxApplyForms::CreateReader(FBody);
    FIsCreate = FPDFReader != nullptr;
}

void TReceiptViewDLForm::InitializeForm() {
    FParameters = Parameters();
    FTitle = QStringLiteral("回执详细信息");
    FArchive = GetParameter(1);
    FReceiptId = GetParameter(2);
    FDzbzdszlMc = GetParameter(3);
    if (!FIsCreate) {
        btnSave->setEnabled(false);
        btnPrint->setEnabled(false);
        return;
    }
    // Opened without a receipt there is nothing to show.
    if (FReceiptId.isEmpty())
        return;
    // The receipt id names a folder and a file: it must stay one name.
    if (!TTaxApplyUtils::IsPlainFileName(FReceiptId)) {
        TCommonDialog::ShowErrorMessage(QStringLiteral("回执编号[%1]无效").arg(FReceiptId));
        return;
    }
    // Example: archive /d/r.zip and receipt id R1 give the folder /d/R1 and the file /d/R1/R1.pdf.
    const QString folder = QFileInfo(FArchive).absolutePath() + QLatin1Char('/') + FReceiptId;
    FShowFile = folder + QLatin1Char('/') + FReceiptId + QStringLiteral(".pdf");
    // A folder left from an earlier opening is reused: the archive is unpacked only when the named
    // PDF is not there yet.
    if (!QFileInfo(FShowFile).isFile()) {
        try {
            std::unique_ptr<IInArchive> archive = CreateInArchive(TArchiveFormat::Zip);
            archive->OpenFile(FArchive);
            archive->ExtractTo(folder);
            // The receipt is the PDF named after it, else the first PDF.
            Ffiles.clear();
            QDir dir(folder);
            for (const QString& f : dir.entryList(QDir::Files, QDir::Name))
                Ffiles << dir.filePath(f);
            QString first;
            // Files are listed in name order, so this keeps the first file whose suffix is pdf in
            // any letter case.
            for (const QString& f : std::as_const(Ffiles))
                if (first.isEmpty() &&
                    QFileInfo(f).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0)
                    first = f;
            if (!Ffiles.contains(FShowFile))
                FShowFile = first;
            if (FShowFile.isEmpty())
                throw ETambException(QStringLiteral("回执文件中没有PDF文件"));
        } catch (const std::exception& e) {
            // Any failure, including an archive without a PDF, leaves FShowFile empty so that save
            // reports no open document.
            FShowFile.clear();
            TCommonDialog::ShowErrorMessage(QStringLiteral("打开回执失败：") + QString::fromUtf8(e.what()));
            return;
        }
    }
    // Opening is left to the timer's slot after 500 ms rather than done inside initialisation.
    if (QFileInfo(FShowFile).isFile())
        Timer1->start(500);
}

void TReceiptViewDLForm::btnPrintClick() {
    if (!FPDFReader || FPDFReader->GetFileName().isEmpty()) {
        TCommonDialog::ShowMessage(QStringLiteral("未打开一个文档"));
        return;
    }
    FPDFReader->PrintFile();
}

// Copies the unpacked PDF itself, not the reader's document. A failed copy leaves any existing
// file at the chosen path as it was.
void TReceiptViewDLForm::btnSaveClick() {
    if (FShowFile.isEmpty() || !QFileInfo(FShowFile).isFile()) {
        TCommonDialog::ShowMessage(QStringLiteral("未打开一个文档"));
        return;
    }
    const QString path = TFileDialogs::SaveFile(QStringLiteral("回执另存为"), QStringLiteral("pdf文件|*.pdf"),
                                                QStringLiteral(".pdf"));
    if (path.isEmpty())
        return;
    if (!TaxApplyForms::CopyFileReplacing(FShowFile, path))
        TCommonDialog::ShowErrorMessage(QStringLiteral("回执另存失败，无法写入所选文件"));
}

void TReceiptViewDLForm::btnExitClick() {
    close();
}

void TReceiptViewDLForm::Finalize() {
    // Stopping the timer keeps a pending open from reaching the reader after it has closed its
    // file. The unpacked folder stays on disk, so the next opening finds it.
    Timer1->stop();
    if (FPDFReader)
        FPDFReader->CloseFile();
    Ffiles.clear();
}
