/*
 * Shows a PDF in a scrolling page view with page, zoom and print actions, and lets the user place
 * seal images on pages through a modal dialog; the placements are stamped into the file only on
 * save. TSealDialog renders one page into a TSealPagePreview at a fixed width, turns clicks back
 * into page points and keeps the chosen image, page and centre. TPdfReader reads these after the
 * dialog is accepted and queues them in FPending. SaveFile stamps each queued seal into the file
 * in order and reloads it, while OpenFile and CloseFile drop whatever is still queued. A non-empty
 * FFileName is what marks a document as open.
 */
#include "Tamb.PdfReader.h"

#include "Tamb.UI.Dialogs.h"
#include "Tamb.UI.Guard.h"
#include "Tamb.UI.SkinForm.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
// Width in pixels of the seal dialog's page preview; the height follows the page's aspect ratio
// (see RenderPage).
constexpr int kPreviewWidth = 520;

// The bytes a PDF file starts with, within its first kilobyte.
bool LooksLikePdf(const QString& APath) {
    // A file that cannot be opened, or is shorter than the marker, counts as not a PDF. The marker
    // may sit anywhere within the first 1024 bytes, not only at offset zero.
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return f.read(1024).contains("%PDF-");
}
} // namespace

// ---- seal menu -------------------------------------------------------------

void TSealPagePreview::mousePressEvent(QMouseEvent* event) {
    // Only the left button reports a point, given in the label's own pixels. The event is still
    // passed on to QLabel for every button.
    if (event->button() == Qt::LeftButton)
        emit Clicked(event->position());
    QLabel::mousePressEvent(event);
}

// Builds the list of seal images, the page box and the preview. The page box gets its starting
// value before its signal is connected, so that value triggers no render of its own.
TSealDialog::TSealDialog(QPdfDocument* ADocument, int APage, QWidget* parent)
    : QDialog(parent), FDocument(ADocument), FPage(APage) {
    setWindowTitle(QStringLiteral("签章"));
    auto* layout = new QHBoxLayout(this);

    auto* left = new QVBoxLayout;
    auto* caption = new QLabel(QStringLiteral("选择印章："));
    left->addWidget(caption);
    FList = new QListWidget;
    FList->setIconSize(QSize(64, 64));
    for (const QString& path : TambSealImages()) {
        auto* item = new QListWidgetItem(QIcon(path), QFileInfo(path).completeBaseName(), FList);
        item->setData(Qt::UserRole, path);
    }
    left->addWidget(FList, 1);
    auto* pick = new QPushButton(QStringLiteral("选择印章图片…"));
    left->addWidget(pick);
    auto* pageRow = new QHBoxLayout;
    pageRow->addWidget(new QLabel(QStringLiteral("页码：")));
    FPageBox = new QSpinBox;
    // With an empty document the range stays 1..1 instead of becoming invalid.
    FPageBox->setRange(1, std::max(1, FDocument->pageCount()));
    FPageBox->setValue(FPage + 1);
    pageRow->addWidget(FPageBox, 1);
    left->addLayout(pageRow);
    auto* hint = new QLabel(QStringLiteral("选择印章后，在右侧页面上点击盖章位置。"));
    hint->setWordWrap(true);
    left->addWidget(hint);
    auto* buttons = new QDialogButtonBox;
    FOk = buttons->addButton(QStringLiteral("盖章"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    left->addWidget(buttons);
    layout->addLayout(left);

    FPreview = new TSealPagePreview;
    FPreview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FPreview->setCursor(Qt::CrossCursor);
    layout->addWidget(FPreview, 1);

    // Choosing a list item only sets the image; the seal is drawn once a point has also been
    // clicked.
    connect(FList, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item)
            SetSealImage(item->data(Qt::UserRole).toString());
    });
    connect(pick, &QPushButton::clicked, this, [this] {
        const QString path =
            TFileDialogs::OpenFile(QStringLiteral("选择印章图片"), QStringLiteral("印章图片|*.png"));
        if (!path.isEmpty())
            SetSealImage(path);
    });
    // Changing the page drops the placement, so a seal is never kept at a point picked on another
    // page.
    connect(FPageBox, &QSpinBox::valueChanged, this, [this](int v) {
        FPage = v - 1;
        FPlaced = false;
        RenderPage();
    });
    // Dividing by FScale turns preview pixels back into page points. With an A4 page of 595 points
    // across, FScale is 520/595 ≈ 0.874, so a click at (260, 368) becomes about (297.5, 421.1),
    // near the page's centre.
    connect(FPreview, &TSealPagePreview::Clicked, this,
            [this](QPointF pos) { PlaceSeal(FPage, pos.x() / FScale, pos.y() / FScale); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Selecting the first image fires currentItemChanged and so renders once; the RenderPage after
    // it covers a dialog whose list is empty.
    if (FList->count() > 0)
        FList->setCurrentRow(0);
    RenderPage();
}

void TSealDialog::SetSealImage(const QString& APath) {
    FImage = APath;
    RenderPage();
}

// A page outside the document is ignored.
void TSealDialog::PlaceSeal(int APage, double AX, double AY) {
    if (APage < 0 || APage >= FDocument->pageCount())
        return;
    if (APage != FPage) {
        // The page box is set before FPlaced. Its valueChanged handler clears the placement and
        // renders, and the lines after it set the placement again.
        FPageBox->setValue(APage + 1);
        FPage = APage;
    }
    FCentre = QPointF(AX, AY);
    FPlaced = true;
    RenderPage();
}

QRectF TSealDialog::SealRect() const {
    // kSealPoints is about 119.06 points (42 mm), so the rectangle reaches about 59.53 points from
    // the centre each way; it is not clipped to the page.
    return QRectF(FCentre.x() - kSealPoints / 2, FCentre.y() - kSealPoints / 2, kSealPoints, kSealPoints);
}

void TSealDialog::RenderPage() {
    // An empty size means the page could not be measured; the preview and the OK button are then
    // left as they were.
    const QSizeF points = FDocument->pagePointSize(FPage);
    if (points.isEmpty())
        return;
    // Example: an A4 page of 595 × 842 points gives FScale ≈ 0.874 and a preview of 520 × 736
    // pixels.
    FScale = kPreviewWidth / points.width();
    // Pages render on a transparent ground; the paper is white.
    QImage page((points * FScale).toSize(), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    p.drawImage(0, 0, FDocument->render(FPage, page.size()));
    if (FPlaced && !FImage.isEmpty()) {
        const QRectF r = SealRect();
        // The seal's point rectangle is scaled by the same factor as the page. The image file is
        // read again on each render, and one that fails to load draws nothing.
        p.drawImage(QRectF(r.topLeft() * FScale, r.size() * FScale), QImage(FImage));
    }
    p.end();
    FPreview->setPixmap(QPixmap::fromImage(page));
    UpdateState();
}

void TSealDialog::UpdateState() {
    // OK is enabled only when there is both an image and a placed point.
    FOk->setEnabled(FPlaced && !FImage.isEmpty());
}

// ---- reader ----------------------------------------------------------------

TPdfReader::TPdfReader(QWidget* parent)
    : TPdfReaderControl(parent), FToolBar(new QToolBar(this)), FView(new QPdfView(this)),
      FDocument(new QPdfDocument(this)) {
    // The view gets the document once; Load and CloseFile reuse the same QPdfDocument, so the view
    // follows whatever it holds.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FToolBar);
    layout->addWidget(FView, 1);
    FView->setDocument(FDocument);
    FView->setPageMode(QPdfView::PageMode::MultiPage);
    FView->setZoomMode(QPdfView::ZoomMode::FitToWidth);

    // Moves by delta pages, clamped to the document. With no pages the upper bound is max(0, -1) =
    // 0, which keeps the clamp range valid.
    auto step = [this](int delta) {
        QPdfPageNavigator* nav = FView->pageNavigator();
        const int page = std::clamp(nav->currentPage() + delta, 0, std::max(0, FDocument->pageCount() - 1));
        nav->jump(page, QPointF(), nav->currentZoom());
    };
    FToolBar->addAction(QStringLiteral("上一页"), this, [step] { step(-1); });
    FToolBar->addAction(QStringLiteral("下一页"), this, [step] { step(1); });
    FToolBar->addSeparator();
    // Each step scales by 1.25 within 0.1..8. The view is switched to custom zoom first, which
    // ends fitting to the width.
    FToolBar->addAction(QStringLiteral("放大"), this, [this] {
        FView->setZoomMode(QPdfView::ZoomMode::Custom);
        FView->setZoomFactor(std::min(8.0, FView->zoomFactor() * 1.25));
    });
    FToolBar->addAction(QStringLiteral("缩小"), this, [this] {
        FView->setZoomMode(QPdfView::ZoomMode::Custom);
        FView->setZoomFactor(std::max(0.1, FView->zoomFactor() / 1.25));
    });
    FToolBar->addAction(QStringLiteral("适合页宽"), this,
                        [this] { FView->setZoomMode(QPdfView::ZoomMode::FitToWidth); });
    FToolBar->addSeparator();
    // PrintFile throws when no document is open; the slot goes through TUIGuard with a label for
    // the report.
    FToolBar->addAction(QStringLiteral("打印"), this,
                        TUIGuard::Slot(QStringLiteral("PDF阅读器[打印]"), [this] { PrintFile(); }));
}

TPdfReader::~TPdfReader() = default;

void TPdfReader::Load(const QString& APath) {
    // Closes and clears first, so after any throw below no document is open and PageCount reports
    // 0.
    FDocument->close();
    FFileName.clear();
    const QString name = QFileInfo(APath).fileName();
    if (!QFileInfo(APath).isFile())
        throw ETambException(QStringLiteral("文件[%1]不存在").arg(name));
    // The cheap checks come first: the file must exist and carry the PDF marker before
    // QPdfDocument parses it.
    if (!LooksLikePdf(APath))
        throw ETambException(QStringLiteral("文件[%1]不是PDF文档").arg(name));
    const QPdfDocument::Error error = FDocument->load(APath);
    // A document that loads with no pages is refused like a damaged one; only a wrong password
    // gets its own message.
    if (error != QPdfDocument::Error::None || FDocument->pageCount() <= 0) {
        FDocument->close();
        throw ETambException(error == QPdfDocument::Error::IncorrectPassword
                                 ? QStringLiteral("PDF文档[%1]有密码保护，无法打开").arg(name)
                                 : QStringLiteral("PDF文档[%1]已损坏，无法打开").arg(name));
    }
    FFileName = APath;
}

void TPdfReader::OpenFile(const QString& APath) {
    // Seals queued for the previous file are dropped before loading, so they can never be stamped
    // into the new one.
    FPending.clear();
    Load(APath);
    // Starts at the first page at the current zoom factor.
    FView->pageNavigator()->jump(0, QPointF(), FView->zoomFactor());
}

void TPdfReader::CloseFile() {
    FPending.clear();
    FDocument->close();
    FFileName.clear();
}

int TPdfReader::PageCount() const {
    // Zero whenever no file is open, whatever the document object still holds.
    return FFileName.isEmpty() ? 0 : FDocument->pageCount();
}

bool TPdfReader::ShowSealMenu() {
    if (FFileName.isEmpty())
        throw ETambException(QStringLiteral("未打开一个文档"));
    // The dialog starts on the page showing in the view and works on the same document object.
    TSealDialog dialog(FDocument, FView->pageNavigator()->currentPage(), window());
    dialog.resize(900, 700);
    // Cancelling, or accepting without a placed seal, queues nothing.
    if (TModalSeam::Exec(dialog) != QDialog::Accepted || !dialog.IsPlaced())
        return false;
    const QString image = dialog.SealImage();
    if (image.isEmpty() || !QFileInfo(image).isFile())
        throw ETambException(QStringLiteral("印章图片[%1]不存在").arg(QFileInfo(image).fileName()));
    // QImageReader reads only the header here; an empty size means the file or its format could
    // not be read.
    if (QImageReader(image).size().isEmpty())
        throw ETambException(QStringLiteral("印章图片[%1]无法读取").arg(QFileInfo(image).fileName()));
    // Only queued: the file is unchanged until SaveFile.
    FPending.append({image, dialog.Page(), dialog.SealRect()});
    emit Notify(1);
    return true;
}

bool TPdfReader::SaveFile() {
    if (FFileName.isEmpty() || FPending.isEmpty())
        return false;
    // The queue is taken and emptied before stamping begins.
    const QList<TPendingSeal> seals = FPending;
    FPending.clear();
    const int page = FView->pageNavigator()->currentPage();
    // The document is let go while its file is replaced, and read again.
    const QString path = FFileName;
    // The same path is both input and output, so each stamp works on the file the previous one
    // wrote. Seals go in in the order they were queued.
    for (const TPendingSeal& s : seals)
        TambStampPdf(path, path, s.Page, s.Rect, s.Image);
    Load(path);
    // The view returns to the page it was on, clamped to the reloaded document's last page.
    FView->pageNavigator()->jump(std::min(page, FDocument->pageCount() - 1), QPointF(), FView->zoomFactor());
    return true;
}

void TPdfReader::PrintFile() {
    if (FFileName.isEmpty())
        throw ETambException(QStringLiteral("未打开一个文档"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QFileInfo(FFileName).completeBaseName());
    QPrintDialog dialog(&printer, window());
    dialog.setWindowTitle(QStringLiteral("打印"));
    // The print dialog offers pages 1..pageCount; its page numbers are one-based and are converted
    // below.
    dialog.setMinMax(1, FDocument->pageCount());
    if (TModalSeam::Exec(dialog) != QDialog::Accepted)
        return;
    int from = 0, to = FDocument->pageCount() - 1;
    // Example: a range of 3 to 10 on a five-page document gives from = 2 and to = min(4, max(2,
    // 9)) = 4, printing pages 3 to 5. A to-page below the from-page prints the from-page alone.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = std::max(0, printer.fromPage() - 1);
        to = std::min(to, std::max(from, printer.toPage() - 1));
    }
    QPainter painter;
    if (!painter.begin(&printer))
        throw ETambException(QStringLiteral("无法开始打印"));
    // Pages are rasterised at the printer's resolution, but at most 300 dpi; an A4 page at 300 dpi
    // renders to 2479 × 3508 pixels.
    const int dpi = std::min(300, printer.resolution());
    for (int i = from; i <= to; ++i) {
        // A new sheet is started before every page except the first.
        if (i > from)
            printer.newPage();
        const QSizeF pts = FDocument->pagePointSize(i);
        const QRect area = painter.viewport();
        const QSizeF fit = pts.scaled(QSizeF(area.size()), Qt::KeepAspectRatio);
        const QImage image = FDocument->render(i, (pts * dpi / 72.0).toSize());
        // Each page is scaled to fit the printable area with its aspect ratio kept, centred across
        // and placed at the top.
        painter.drawImage(QRectF(QPointF(area.x() + (area.width() - fit.width()) / 2, area.y()), fit), image);
    }
    painter.end();
}

void TPdfReader::SetMainToolBarVisible(bool AVisible) {
    FToolBar->setVisible(AVisible);
}

bool TPdfReader::IsMainToolBarVisible() const {
    // isHidden reports the tool bar's own state, even while the reader itself is not shown.
    return !FToolBar->isHidden();
}

// Exported with C linkage and default visibility so the host can look the factory up by name; the
// new reader belongs to parent when one is given.
extern "C" __attribute__((visibility("default"))) TPdfReaderControl* TambCreatePdfReader(QWidget* parent) {
    return new TPdfReader(parent);
}
