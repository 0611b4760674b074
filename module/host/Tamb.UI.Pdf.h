#pragma once
// The PDF reader control, its seal, and the PDF converter.
//
// The reader lives in a plug-in (plugins/libtambpdf.so in the installation
// folder) so the host runs without the PDF libraries: when the plug-in
// cannot be loaded, creating the reader raises an error whose text contains
// "没有注册类", as a missing component does.
#include "Tamb.Core.h"

#include <QWidget>
#include <memory>

class QPdfWriter;
class QTemporaryFile;

class TAMB_API TPdfReaderControl : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Opens a PDF file. Raises ETambException with a message for the user
    // when the file is missing, not a PDF or damaged; nothing is open then.
    virtual void OpenFile(const QString& APath) = 0;
    virtual void CloseFile() = 0;
    // The path of the open file; empty when nothing is open.
    virtual QString GetFileName() const = 0;
    virtual int PageCount() const = 0;
    // The seal menu: the user picks a seal image and clicks where it goes
    // on a page. True when a seal was placed; it is written by SaveFile.
    // Raises ETambException when the chosen image is missing or unreadable.
    virtual bool ShowSealMenu() = 0;
    // Writes the placed seals into the open file: a new file replaces the
    // old one only when completely written. False when nothing was placed.
    virtual bool SaveFile() = 0;
    // The print dialog, then the open document on the chosen printer.
    virtual void PrintFile() = 0;
    virtual void SetMainToolBarVisible(bool AVisible) = 0;
    virtual bool IsMainToolBarVisible() const = 0;

signals:
    // The control's notification: the document changed (a seal was placed).
    void Notify(int AEvent);
};

class TAMB_API TPdfReaderFactory {
public:
    // A new reader control inside AParent.
    static TPdfReaderControl* Create(QWidget* AParent);
    // Where the plug-in is looked for; tests point it elsewhere. An empty
    // path restores the installation's.
    static void SetPluginPath(const QString& APath);
    static QString PluginPath();
};

// Seal images shipped with the installation (resources/apply/seals/*.png).
TAMB_API QStringList TambSealImages();

// Overlays a PNG image on one page of a PDF. APage counts from 0; ARect is
// where the image goes, in points from the page's top left. The result goes
// to ATarget, written completely before it replaces anything. Raises
// ETambException when the image or the PDF cannot be read or written.
TAMB_API void TambStampPdf(const QString& ASource, const QString& ATarget, int APage, const QRectF& ARect,
                           const QString& AImage);

// The PDF converter: what is printed on its device becomes a PDF document.
class TAMB_API TPdfConverter {
public:
    TPdfConverter();
    ~TPdfConverter();
    void StartConvert();
    // Converter options by number (156: keep the paper the document sets).
    void SetValue(int AProperty, int AValue);
    // The device to print on, valid between StartConvert and FinishConvert.
    QPdfWriter& Device();
    // True when the conversion ended within the time (it ends when printing
    // is finished).
    bool WaitConvert(int ATimeoutMs) const;
    void FinishConvert();
    // Writes the converted document; AFormat must be "pdf". The target is
    // replaced only by a complete file.
    void SaveToFile(const QString& APath, const QString& AFormat);
    void CloseDoc();

private:
    std::unique_ptr<QTemporaryFile> FFile;
    std::unique_ptr<QPdfWriter> FWriter;
    bool FFinished = false;
    int FKeepPaper = 0;
};
