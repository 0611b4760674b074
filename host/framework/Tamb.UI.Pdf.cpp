/*
 * Loads a PDF reader control from a shared library, lists seal images and stamps one into a PDF
 * page, and turns drawing into a PDF file. Stamping and saving both write a scratch file in the
 * target's folder and rename it over the target, so a failure leaves the target as it was.
 * TPdfConverter holds a temporary file and a QPdfWriter drawing into it: StartConvert opens them,
 * callers draw on Device, FinishConvert ends the document and SaveToFile copies it out; CloseDoc,
 * StartConvert and the destructor discard it.
 */
#include "Tamb.UI.Pdf.h"

#include "Tamb.App.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QPdfWriter>
#include <QTemporaryFile>

#include "Tamb.UI.PdfStamp.h"

#include <cstdio>
#include <dlfcn.h>

namespace {
QMutex gPluginLock;
QString gPluginPath;

using TCreateReader = TPdfReaderControl* (*)(QWidget*);

// Replaces ATarget with the file at ATemp in one step.
void ReplaceWith(const QString& ATemp, const QString& ATarget) {
    // POSIX rename replaces an existing target; a failure names only the target's file name.
    if (std::rename(QFile::encodeName(ATemp).constData(), QFile::encodeName(ATarget).constData()) != 0)
        throw ETambException(QStringLiteral("无法写入文件[%1]").arg(QFileInfo(ATarget).fileName()));
}

// A scratch file beside ATarget, so the final rename stays on one file system.
std::unique_ptr<QTemporaryFile> ScratchBeside(const QString& ATarget) {
    const QString dir = QFileInfo(ATarget).absolutePath();
    // The folder is made if missing; opening then closing the file reserves a unique name that
    // stays valid, and the file is removed when the QTemporaryFile is destroyed, so a failure
    // leaves no scratch file behind.
    QDir().mkpath(dir);
    auto tmp = std::make_unique<QTemporaryFile>(dir + QStringLiteral("/.tmp-XXXXXX.pdf"));
    if (!tmp->open())
        throw ETambException(QStringLiteral("无法在[%1]中写入文件").arg(dir));
    tmp->close();
    return tmp;
}
} // namespace

void TPdfReaderFactory::SetPluginPath(const QString& APath) {
    QMutexLocker l(&gPluginLock);
    gPluginPath = APath;
}

QString TPdfReaderFactory::PluginPath() {
    QMutexLocker l(&gPluginLock);
    // Without a set path the library is looked for in the plugins folder under the application
    // root.
    return gPluginPath.isEmpty() ? TTambApp::GetRootPath() + QStringLiteral("/plugins/libtambpdf.so")
                                 : gPluginPath;
}

TPdfReaderControl* TPdfReaderFactory::Create(QWidget* AParent) {
    const QString path = PluginPath();
    // Loaded once per path and kept: the control's code must outlive every
    // control made from it.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        throw ETambException(QStringLiteral("没有注册类：PDF阅读器组件无法加载（%1）")
                                 .arg(why ? QString::fromLocal8Bit(why) : path));
    }
    // The library must export a function under this exact name that takes the parent widget and
    // returns the control.
    auto create = reinterpret_cast<TCreateReader>(dlsym(handle, "TambCreatePdfReader"));
    if (!create)
        throw ETambException(QStringLiteral("没有注册类：PDF阅读器组件无效（%1）").arg(path));
    TPdfReaderControl* reader = create(AParent);
    if (!reader)
        throw ETambException(QStringLiteral("PDF阅读器创建失败"));
    return reader;
}

QStringList TambSealImages() {
    QStringList out;
    const QDir dir(TTambApp::GetRootPath() + QStringLiteral("/resources/apply/seals"));
    // Only PNG files, sorted by name and given as full paths; a missing folder gives an empty
    // list.
    for (const QString& name : dir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
        out << dir.filePath(name);
    return out;
}

void TambStampPdf(const QString& ASource, const QString& ATarget, int APage, const QRectF& ARect,
                  const QString& AImage) {
    if (!QFileInfo(AImage).isFile())
        throw ETambException(QStringLiteral("印章图片[%1]不存在").arg(QFileInfo(AImage).fileName()));
    QImage image(AImage);
    // Images wider or taller than 4096 pixels are refused along with unreadable ones.
    if (image.isNull() || image.width() > 4096 || image.height() > 4096)
        throw ETambException(QStringLiteral("印章图片[%1]无法读取").arg(QFileInfo(AImage).fileName()));
    // RGBA8888 stores each pixel as four bytes R, G, B, A, so the loop splits it into three colour
    // bytes and one alpha byte: a 100×50 image gives 15000 RGB bytes and 5000 alpha bytes.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    std::string rgb, alpha;
    rgb.reserve(size_t(image.width()) * image.height() * 3);
    alpha.reserve(size_t(image.width()) * image.height());
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            rgb.append(reinterpret_cast<const char*>(line + x * 4), 3);
            alpha.push_back(char(line[x * 4 + 3]));
        }
    }

    TPdfStampImage stamp;
    stamp.Width = image.width();
    stamp.Height = image.height();
    stamp.Rgb = std::move(rgb);
    stamp.Alpha = std::move(alpha);
    // The rectangle is passed as x, y, width and height unchanged.
    const TPdfStampPlace place{ARect.x(), ARect.y(), ARect.width(), ARect.height()};

    std::unique_ptr<QTemporaryFile> scratch = ScratchBeside(ATarget);
    try {
        // qpdf keeps the file names it is given as pointers: the bytes
        // must live as long as the objects do.
        const QByteArray sourceName = QFile::encodeName(ASource);
        const QByteArray scratchName = QFile::encodeName(scratch->fileName());
        // Only BadPage is treated as an error result; any other result goes on to the rename.
        if (TambStampPdfPage(sourceName.constData(), scratchName.constData(), APage, stamp, place) ==
            TPdfStampResult::BadPage)
            throw ETambException(QStringLiteral("签章的页码无效"));
    } catch (const ETambException&) {
        throw;
    } catch (const std::exception& e) {
        throw ETambException(QStringLiteral("签章写入PDF文件失败：%1").arg(QString::fromLocal8Bit(e.what())));
    }
    ReplaceWith(scratch->fileName(), ATarget);
}

TPdfConverter::TPdfConverter() = default;
TPdfConverter::~TPdfConverter() {
    CloseDoc();
}

void TPdfConverter::StartConvert() {
    CloseDoc();
    // Any earlier document is discarded first; the PDF goes into a temporary file in the system's
    // temporary folder.
    FFile = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/tamb-convert-XXXXXX.pdf"));
    if (!FFile->open())
        throw ETambException(QStringLiteral("无法创建转换文件"));
    FWriter = std::make_unique<QPdfWriter>(FFile.get());
    FWriter->setCreator(QStringLiteral("tamb"));
    // 600 dots per inch sets the scale of the device's coordinates for whoever draws on it.
    FWriter->setResolution(600);
    FFinished = false;
}

void TPdfConverter::SetValue(int AProperty, int AValue) {
    // Only this property is stored; every other one is ignored.
    if (AProperty == 156)
        FKeepPaper = AValue;
}

QPdfWriter& TPdfConverter::Device() {
    // Drawing is possible only between StartConvert and FinishConvert, since FinishConvert and
    // CloseDoc both drop the writer.
    if (!FWriter)
        throw ETambException(QStringLiteral("转换尚未开始"));
    return *FWriter;
}

bool TPdfConverter::WaitConvert(int) const {
    return FFinished;
}

void TPdfConverter::FinishConvert() {
    // A second call throws, as the writer is already gone.
    if (!FWriter)
        throw ETambException(QStringLiteral("转换尚未开始"));
    FWriter.reset(); // the writer finishes the document when it goes
    // Flushed so that the file's size and contents are complete for SaveToFile.
    FFile->flush();
    FFinished = true;
}

void TPdfConverter::SaveToFile(const QString& APath, const QString& AFormat) {
    if (AFormat.compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
        throw ETambException(QStringLiteral("不支持的文件格式[%1]").arg(AFormat));
    if (!FFinished || !FFile || FFile->size() == 0)
        throw ETambException(QStringLiteral("没有转换好的文档"));
    std::unique_ptr<QTemporaryFile> scratch = ScratchBeside(APath);
    QFile out(scratch->fileName());
    // The writer left the position at the end, so reading starts again from the beginning.
    FFile->seek(0);
    // The whole document is read into memory; the write must return its full size and the flush
    // must succeed before the rename, otherwise the scratch file is dropped and the target kept.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(FFile->readAll()) != FFile->size() || !out.flush())
        throw ETambException(QStringLiteral("无法写入文件[%1]").arg(QFileInfo(APath).fileName()));
    out.close();
    ReplaceWith(scratch->fileName(), APath);
}

void TPdfConverter::CloseDoc() {
    // The writer goes before the file, since it still writes into that file as it finishes.
    FWriter.reset();
    FFile.reset();
    FFinished = false;
}
