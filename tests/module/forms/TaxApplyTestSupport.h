#pragma once
// Files and scripted dialogs for the attachment and receipt forms.
#include "Tamb.UI.SkinForm.h"
#include "TestSupport.h"

#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <functional>
#include <gtest/gtest.h>

namespace TaxApplyTest {

// A one-page A4 PDF with a line of text; with APadTo it is grown to that
// many bytes by an appended update that changes nothing.
inline QString MakePdf(const QString& path, qint64 APadTo = -1) {
    {
        QPdfWriter w(path);
        w.setPageSize(QPageSize(QPageSize::A4));
        QPainter p(&w);
        p.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 14));
        p.drawText(QRect(300, 300, 6000, 600), Qt::AlignLeft, QStringLiteral("营业执照副本（测试）"));
    }
    if (APadTo > 0) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray pdf = f.readAll();
        const qsizetype at = pdf.lastIndexOf("startxref");
        const QByteArray xref = pdf.mid(at + 9).trimmed().split('\n').first().trimmed();
        const QByteArray tail = "\nstartxref\n" + xref + "\n%%EOF\n";
        const qint64 pad = APadTo - pdf.size() - tail.size() - 2;
        EXPECT_GT(pad, 0);
        f.write("\n%" + QByteArray(pad, 'x') + tail);
        f.close();
        EXPECT_EQ(QFile(path).size(), APadTo);
    }
    return path;
}

// Answers the modal dialogs in order: each step gets the dialog and gives
// its result. A dialog beyond the script is cancelled and fails the test.
class TDialogScript {
public:
    using Step = std::function<int(QDialog&)>;
    TDialogScript() {
        TModalSeam::Set([this](QDialog& d) {
            Seen << QString::fromLatin1(d.metaObject()->className());
            if (FSteps.isEmpty()) {
                ADD_FAILURE() << "unexpected dialog " << d.metaObject()->className();
                return int(QDialog::Rejected);
            }
            return FSteps.takeFirst()(d);
        });
    }
    ~TDialogScript() { TModalSeam::Clear(); }
    TDialogScript& Then(Step s) {
        FSteps << std::move(s);
        return *this;
    }
    // A file dialog that picks APath.
    TDialogScript& PickFile(const QString& APath) {
        return Then([APath](QDialog& d) {
            auto* f = qobject_cast<QFileDialog*>(&d);
            EXPECT_TRUE(f) << d.metaObject()->className();
            if (!f)
                return int(QDialog::Rejected);
            f->selectFile(APath);
            return int(QDialog::Accepted);
        });
    }
    // The print dialog, printing to a PDF file.
    TDialogScript& PrintTo(const QString& APath) {
        return Then([APath](QDialog& d) {
            auto* p = qobject_cast<QPrintDialog*>(&d);
            EXPECT_TRUE(p) << d.metaObject()->className();
            if (!p)
                return int(QDialog::Rejected);
            p->printer()->setOutputFormat(QPrinter::PdfFormat);
            p->printer()->setOutputFileName(APath);
            return int(QDialog::Accepted);
        });
    }
    bool Done() const { return FSteps.isEmpty(); }
    QStringList Seen;

private:
    QList<Step> FSteps;
};

// The colour at a point of a page (in points from the top left), rendered
// at 2 pixels per point.
inline QColor PixelAt(const QString& pdf, int pageNo, QPointF pt) {
    QPdfDocument doc;
    if (doc.load(pdf) != QPdfDocument::Error::None)
        return QColor();
    const QSizeF size = doc.pagePointSize(pageNo);
    // Pages render on a transparent ground; paper is white.
    const QImage page = doc.render(pageNo, (size * 2).toSize());
    QImage img(page.size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter(&img).drawImage(0, 0, page);
    return img.pixelColor((pt * 2).toPoint());
}

inline int PageCount(const QString& pdf) {
    QPdfDocument doc;
    return doc.load(pdf) == QPdfDocument::Error::None ? doc.pageCount() : -1;
}

} // namespace TaxApplyTest
