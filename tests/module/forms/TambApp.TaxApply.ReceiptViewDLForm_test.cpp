// The receipt view: unpacking the bureau's archive once, refusing hostile
// archives, printing and saving the receipt.
#include "ServiceTestSupport.h"
#include "TaxApplyTestSupport.h"

#include "PageTestSupport.h"
#include "Tamb.UI.Pdf.h"
#include "TambApp.TaxApply.ReceiptViewDLForm.h"

#include <QDir>
#include <QFileInfo>
#include <QToolButton>
#include <zip.h>

using namespace TaxApplyTest;

namespace {
// Writes a zip at path, truncating any file already there, with one entry per (name, bytes) pair
// and names stored as UTF-8, so a relative name such as "../../escape.pdf" is kept as written. The
// buffers are borrowed (last argument 0), so libzip reads them only at zip_close and the list must
// still be alive then. A failed ASSERT here returns only from this helper, not from the calling
// test.
void MakeZip(const QString& path, const QList<QPair<QByteArray, QByteArray>>& entries) {
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_TRUE(z);
    for (const auto& e : entries)
        zip_file_add(z, e.first.constData(),
                     zip_source_buffer(z, e.second.constData(), zip_uint64_t(e.second.size()), 0),
                     ZIP_FL_ENC_UTF_8);
    ASSERT_EQ(zip_close(z), 0);
}

// Gives an empty array when the file cannot be opened, so a missing copy simply compares unequal
// to FPdf.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// FDir2 holds the archives and every output file; FPdf is the generated receipt's bytes, read once
// per test, and serves both as archive content and as the expected saved copy.
class ReceiptFormTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        TestSupport::InstallScriptedDialogs();
        // Drops anything recorded before the test, so later TakeDialogs calls see only this test's
        // dialogs.
        TestSupport::TakeDialogs();
        FPdf = Read(MakePdf(FDir2.filePath("receipt.pdf")));
    }
    void TearDown() override {
        // The form is destroyed before the base TearDown, while the services it may use still
        // exist.
        FForm.reset();
        ServiceTest::TearDown();
    }
    // Parameters are an empty first value, the archive path, the receipt id and a title;
    // RunInitialize runs before show. Each call replaces FForm, so the loop in the bad-archive
    // test destroys the previous case's form.
    TReceiptViewDLForm& Open(const QString& archive, const QString& id) {
        FForm = std::make_unique<TReceiptViewDLForm>();
        FForm->SetParameters(QVariantList{QVariant(), archive, id, QStringLiteral("税务事项通知书")});
        FForm->RunInitialize();
        FForm->show();
        return *FForm;
    }
    // Unpacking and loading finish later than Open, so this polls until the reader has a file
    // name.
    bool WaitShown(TReceiptViewDLForm& f) {
        return TestSupport::WaitUntil([&] { return !f.Reader()->GetFileName().isEmpty(); });
    }
    std::unique_ptr<TReceiptViewDLForm> FForm;
    QTemporaryDir FDir2;
    QByteArray FPdf;
};

TEST_F(ReceiptFormTest, UnpacksTheArchiveAndShowsTheReceiptWithoutItsToolBar) {
    const QString zip = FDir2.filePath("HZ1.zip");
    // The non-PDF entry comes first, so showing HZ1.pdf means the form picked the PDF entry and
    // not simply the first one.
    MakeZip(zip, {{"readme.txt", "说明"}, {"HZ1.pdf", FPdf}});
    TReceiptViewDLForm& f = Open(zip, "HZ1");
    EXPECT_EQ(f.windowTitle(), QStringLiteral("回执详细信息"));
    ASSERT_TRUE(WaitShown(f));
    // The archive is unpacked into a folder named after the id, next to the archive: FDir2/HZ1.zip
    // gives FDir2/HZ1/HZ1.pdf.
    EXPECT_EQ(f.Reader()->GetFileName(), FDir2.filePath("HZ1/HZ1.pdf"));
    EXPECT_FALSE(f.Reader()->IsMainToolBarVisible());
    EXPECT_TRUE(TestSupport::TakeDialogs().isEmpty());
    PageTest::Shoot(f, "receipt-view.png");

    // Printing goes through the print dialog to the chosen printer.
    TDialogScript script;
    // The script answers the coming dialogs in order; printing into a PDF file lets the page count
    // be checked.
    script.PrintTo(FDir2.filePath("printed.pdf"));
    f.btnPrintClick();
    EXPECT_EQ(PageCount(FDir2.filePath("printed.pdf")), 1);
    // Saving copies the receipt as it is, without a word.
    script.PickFile(FDir2.filePath("copy.pdf"));
    f.btnSaveClick();
    EXPECT_EQ(Read(FDir2.filePath("copy.pdf")), FPdf);
    EXPECT_TRUE(TestSupport::TakeDialogs().isEmpty());
    // Done holds only when every scripted answer was used.
    EXPECT_TRUE(script.Done());
}

TEST_F(ReceiptFormTest, AnUnpackedReceiptIsShownWithoutTheArchive) {
    // The file is placed where the form would unpack it, and no archive exists, so the existing
    // folder alone must be enough.
    QDir().mkpath(FDir2.filePath("HZ2"));
    QFile pdf(FDir2.filePath("HZ2/HZ2.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write(FPdf);
    pdf.close();
    // The archive is not even there.
    TReceiptViewDLForm& f = Open(FDir2.filePath("HZ2.zip"), "HZ2");
    ASSERT_TRUE(WaitShown(f));
    EXPECT_EQ(f.Reader()->GetFileName(), pdf.fileName());
    EXPECT_TRUE(TestSupport::TakeDialogs().isEmpty());
}

TEST_F(ReceiptFormTest, RefusesBadArchivesWithAMessageAndShowsNothing) {
    struct TCase {
        const char* what;
        // message is a fragment that the dialog text must contain, not the full text.
        QList<QPair<QByteArray, QByteArray>> entries; // empty: a damaged file
        const char* message;
    };
    const QList<TCase> cases = {
        {"damaged", {}, "已损坏"},
        {"no pdf", {{"readme.txt", "说明"}}, "回执文件中没有PDF文件"},
        {"escape", {{"HZ3.pdf", "x"}, {"../../escape.pdf", "%PDF-"}}, "指向解压目录之外"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own directory and archive, so no case sees files left by another.
        QTemporaryDir dir;
        const QString zip = dir.filePath("HZ3.zip");
        if (c.entries.isEmpty()) {
            QFile f(zip);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // A zip local-file-header signature followed by 200 filler bytes: it starts like an
            // archive but cannot be read as one.
            f.write(QByteArray("PK\x03\x04") + QByteArray(200, 'z'));
        } else {
            MakeZip(zip, c.entries);
        }
        TReceiptViewDLForm& f = Open(zip, "HZ3");
        const QStringList shown = TestSupport::TakeDialogs();
        // The error is already recorded right after Open returns, and only once.
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].startsWith("error:打开回执失败：")) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains(QString::fromUtf8(c.message))) << shown[0].toStdString();
        // Waits long enough that a late asynchronous load would have set a file name.
        TUtils::Delay(600);
        EXPECT_TRUE(f.Reader()->GetFileName().isEmpty());
        EXPECT_FALSE(QFile::exists(dir.filePath("escape.pdf")));
        f.btnPrintClick();
        // With no document open, printing shows a message instead of the print dialog.
        EXPECT_EQ(TestSupport::TakeDialogs(), QStringList{"message:未打开一个文档"});
    }
}
