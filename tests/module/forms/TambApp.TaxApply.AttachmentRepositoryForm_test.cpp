// The attachment library of an online application: adding within the size
// limit, the form document made into a PDF, seals, export and removal.
#include "ServiceTestSupport.h"
#include "TaxApplyTestSupport.h"

#include "PageTestSupport.h"
#include "Tamb.Cell.h"
#include "Tamb.UI.CommonDialog.h"
#include "Tamb.UI.Dialogs.h"
#include "Tamb.UI.Pdf.h"
#include "TambApp.TaxApply.AttachmentRepositoryForm.h"
#include "TambApp.TaxApply.MainForm.h"

#include <QDir>
#include <QFileInfo>
#include <QToolButton>
#include <QTreeWidget>

using namespace TaxApplyTest;

namespace {
// Application id used in every query and in the attachment folder path.
constexpr int kApply = 7001;
// The reader's seal menu, driven through its invokable operations.
void PlaceSeal(QDialog& d, const QString& image, int page, QPointF centre) {
    EXPECT_STREQ(d.metaObject()->className(), "TSealDialog");
    EXPECT_TRUE(QMetaObject::invokeMethod(&d, "SetSealImage", Q_ARG(QString, image)));
    EXPECT_TRUE(QMetaObject::invokeMethod(&d, "PlaceSeal", Q_ARG(int, page), Q_ARG(double, centre.x()),
                                          Q_ARG(double, centre.y())));
}
QString Form(const QString& code) {
    return TestSupport::RootDir() + "/resources/apply/forms/" + code + ".xlsx";
}
} // namespace

class AttachmentFormTest : public ServiceTest {
protected:
    // Scripted dialogs keep file pickers and message boxes from blocking. TakeDialogs clears
    // anything recorded earlier. Confirmations are answered yes, which the export test relies on
    // to have the form removed.
    void SetUp() override {
        ServiceTest::SetUp();
        TestSupport::InstallScriptedDialogs();
        TestSupport::TakeDialogs();
        TestSupport::SetConfirmAnswer(true);
    }
    // The form is destroyed before the base teardown. The reader plugin path and the shell opener
    // are reset because single tests replace them.
    void TearDown() override {
        FForm.reset();
        TPdfReaderFactory::SetPluginPath(QString());
        TShellUtils::SetOpener(nullptr);
        ServiceTest::TearDown();
    }
    // Opens the form the way the online tax home does.
    TAttachmentRepositoryForm& Open(const QString& no, const QString& sqdbz = "N",
                                    const QString& code = QString(), bool generate = false) {
        FForm = std::make_unique<TAttachmentRepositoryForm>();
        FForm->SetParameters(QVariantList{QVariant(), kApply, no, QStringLiteral("营业执照"), sqdbz, code,
                                          generate, code.isEmpty() ? QString() : Form(code)});
        FForm->RunInitialize();
        FForm->show();
        return *FForm;
    }
    // One folder per application and slot number.
    QString Folder(const QString& no) {
        return TApp::GetLocalDataDir() + "/apply/data/attachment/7001/" + no;
    }
    QStringList Names(const QString& no) {
        QStringList out;
        auto ds = P().Query(
            QStringLiteral("SELECT display_name FROM t_apply_attachment_files WHERE apply_id=:1 AND "
                           "attachment_no=:2 ORDER BY display_name"),
            QVariantList{kApply, no});
        for (; !ds->Eof(); ds->Next())
            out << ds->Fields(0).AsString();
        return out;
    }
    // Gives "count/size" from the slot record, or an empty string when the slot has no record.
    QString Slot(const QString& no) {
        auto ds =
            P().Query(QStringLiteral("SELECT file_count || '/' || total_size FROM t_apply_attachments WHERE "
                                     "apply_id=:1 AND no=:2"),
                      QVariantList{kApply, no});
        return ds->Eof() ? QString() : ds->Fields(0).AsString();
    }
    // The reader opens its file asynchronously, so the test polls for a file name.
    bool WaitOpen(TAttachmentRepositoryForm& f) {
        return TestSupport::WaitUntil([&] { return !f.Reader()->GetFileName().isEmpty(); });
    }
    std::unique_ptr<TAttachmentRepositoryForm> FForm;
    QTemporaryDir FFiles;
};

// The limit is inclusive: 5242880 bytes (5×1024×1024) is accepted, and 5242881 is refused with a
// message. Accepted files are named 添加文件_1, _2 in the order they were added.
TEST_F(AttachmentFormTest, AddsFilesUpToFiveMegabytesAndNumbersThem) {
    TAttachmentRepositoryForm& f = Open("01");
    ASSERT_TRUE(f.IsReaderCreated());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("选择附列资料文件 - 营业执照"));
    const QString exact = MakePdf(FFiles.filePath("exact.pdf"), 5242880);
    const QString small = MakePdf(FFiles.filePath("small.pdf"));
    const QString over = MakePdf(FFiles.filePath("over.pdf"), 5242881);

    TDialogScript script;
    script.PickFile(exact).PickFile(small).PickFile(over);
    f.btnAddClick();
    f.btnAddClick();
    // An accepted file shows no dialog.
    EXPECT_TRUE(TestSupport::TakeDialogs().isEmpty());
    f.btnAddClick();
    EXPECT_EQ(TestSupport::TakeDialogs(), QStringList{"message:添加文件不能超过5M"});
    EXPECT_TRUE(script.Done());

    EXPECT_EQ(Names("01"), (QStringList{"添加文件_1", "添加文件_2"}));
    // The slot total is the sum of the two accepted sizes: 5242880 plus the small file.
    EXPECT_EQ(Slot("01"), QStringLiteral("2/%1").arg(5242880 + QFileInfo(small).size()));
    EXPECT_EQ(f.gridReposItems->topLevelItemCount(), 2);
    // The refused copy stays in the folder, unlisted and closed.
    EXPECT_EQ(QDir(Folder("01")).entryList(QDir::Files).size(), 3);
    EXPECT_TRUE(f.Reader()->GetFileName().isEmpty());
}

// Bad inputs are plain text named .pdf, a PDF cut to its first 300 bytes, and a whole PDF named
// .txt. Unlike the over-size case, none of them leaves a copy in the folder.
TEST_F(AttachmentFormTest, RefusesFilesThatAreNotReadablePdfs) {
    TAttachmentRepositoryForm& f = Open("01");
    auto write = [&](const QString& name, const QByteArray& data) {
        QFile out(FFiles.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(data);
        return out.fileName();
    };
    QFile good(MakePdf(FFiles.filePath("good.pdf")));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray pdf = good.readAll();
    const QStringList bad = {write("text.pdf", "这不是PDF文件"), write("cut.pdf", pdf.left(300)),
                             write("scan.txt", pdf)};
    for (const QString& path : bad) {
        TDialogScript script;
        script.PickFile(path);
        f.btnAddClick();
        const QStringList shown = TestSupport::TakeDialogs();
        // Each refusal shows exactly one dialog.
        ASSERT_EQ(shown.size(), 1) << path.toStdString();
    }
    EXPECT_TRUE(Names("01").isEmpty());
    EXPECT_TRUE(QDir(Folder("01")).entryList(QDir::Files).isEmpty());
}

TEST_F(AttachmentFormTest, RemovesTheTickedFilesWithTheirRecords) {
    TAttachmentRepositoryForm& f = Open("01");
    TDialogScript script;
    script.PickFile(MakePdf(FFiles.filePath("a.pdf"))).PickFile(MakePdf(FFiles.filePath("b.pdf")));
    f.btnAddClick();
    f.btnAddClick();
    // Remove is enabled only while some row is ticked.
    EXPECT_FALSE(f.btnRemove->isEnabled());
    f.gridReposItems->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(f.btnRemove->isEnabled());
    const QString removed = f.Items()[0]->FileName;
    const QString kept = f.Items()[1]->FileName;
    f.btnRemoveClick();

    // Names are not renumbered: the surviving file keeps _2.
    EXPECT_EQ(Names("01"), QStringList{"添加文件_2"});
    // The count and size are recomputed from the remaining file alone.
    EXPECT_EQ(Slot("01"), QStringLiteral("1/%1").arg(QFileInfo(Folder("01") + "/" + kept).size()));
    EXPECT_FALSE(QFile::exists(Folder("01") + "/" + removed));
    EXPECT_TRUE(QFile::exists(Folder("01") + "/" + kept));
    EXPECT_EQ(f.gridReposItems->topLevelItemCount(), 1);
    EXPECT_FALSE(f.btnRemove->isEnabled());
}

// With sqdbz "N" and generate set, opening creates the one-page apply-signed.pdf and lists it as
// the first attachment.
TEST_F(AttachmentFormTest, MakesTheFormDocumentIntoAnAttachmentOnce) {
    TAttachmentRepositoryForm& f = Open("02", "N", "051003003_1", true);
    const QString signedPdf = Folder("02") + "/apply-signed.pdf";
    EXPECT_EQ(PageCount(signedPdf), 1);
    EXPECT_EQ(Names("02"), QStringList{"添加文件_1"});
    EXPECT_TRUE(f.btnSave->isVisibleTo(&f));
    ASSERT_TRUE(WaitOpen(f));
    EXPECT_EQ(f.Reader()->GetFileName(), signedPdf);
    PageTest::Shoot(f, "attachment-repository.png");

    // A second opening finds the attachment and makes nothing new.
    const QDateTime made = QFileInfo(signedPdf).lastModified();
    // The 20 ms pause makes a rewrite of the file show up as a changed modification time.
    TUtils::Delay(20);
    Open("02", "N", "051003003_1", true);
    EXPECT_EQ(Names("02"), QStringList{"添加文件_1"});
    EXPECT_EQ(QFileInfo(signedPdf).lastModified(), made);
}

// The record points at x.pdf, which is never written to disk.
TEST_F(AttachmentFormTest, WithSqdbzYNothingIsMadeButTheListLoads) {
    P().ExecuteNoneQuery(
        QStringLiteral("INSERT INTO t_apply_attachment_files (id, apply_id, attachment_no, "
                       "display_name, file_name, signed) VALUES ('F1', :1, '02', '添加文件_1', "
                       "'x.pdf', '0')"),
        QVariant(kApply));
    // With sqdbz "Y" the form document is not made, and AddFileDataId stays empty, yet the stored
    // record is listed.
    TAttachmentRepositoryForm& f = Open("02", "Y", "051003003_1", true);
    EXPECT_FALSE(QFile::exists(Folder("02") + "/apply-signed.pdf"));
    EXPECT_TRUE(f.AddFileDataId().isEmpty());
    EXPECT_EQ(f.gridReposItems->topLevelItemCount(), 1);
    // Its file is gone from the disk: the click says so.
    f.gridReposItemsCellClick(0);
    EXPECT_EQ(TestSupport::TakeDialogs(), QStringList{"message:所选文件已不存在，请删除后重新添加"});
}

// Every form code marks exactly the rows that carry a selection in its
// document: ticked ones get "√", the others are hidden.
TEST_F(AttachmentFormTest, MarksTheSelectableRowsOfEveryFormCode) {
    const QStringList codes = {"061010001", "071007001", "051013001",  "051003003_1", "051003003_2",
                               "051003003", "031001003", "071006003B", "061028003",   "071006003"};
    for (const QString& code : codes) {
        TCellEx c;
        c.OpenFile(Form(code));
        // Column 1 of each data row from row 1 onward holds "0" or "1" only on selectable rows.
        // Every code must have at least one such row.
        QMap<int, QString> selection; // data rows: their 0 or 1
        for (int r = 1; r < c.GetRows(); ++r) {
            const QString v = c.GetCellString(1, r);
            if (v == "0" || v == "1")
                selection[r] = v;
        }
        ASSERT_FALSE(selection.isEmpty()) << code.toStdString();
        // Rows without a selection stay visible. Selectable rows become normal cells: hidden when
        // "0", showing "√" when "1".
        TAttachmentRepositoryForm::MarkSelectRows(c, code);
        for (int r = 1; r < c.GetRows(); ++r) {
            SCOPED_TRACE(code.toStdString() + " row " + std::to_string(r));
            if (!selection.contains(r)) {
                EXPECT_FALSE(c.IsRowHidden(r));
                continue;
            }
            EXPECT_TRUE(c.IsCellNormal(1, r));
            EXPECT_EQ(c.IsRowHidden(r), selection[r] == "0");
            EXPECT_EQ(c.GetCellString(1, r), selection[r] == "1" ? QStringLiteral("√") : QString());
        }
    }
    // The header cell above the first selectable row of 051003003_1 becomes
    // a plain empty cell; other codes keep theirs.
    TCellEx one, plain;
    one.OpenFile(Form("051003003_1"));
    plain.OpenFile(Form("071006003"));
    // Before marking, row 7 of this form holds a styled "选择" header.
    ASSERT_EQ(one.GetCellString(1, 7), QStringLiteral("选择"));
    ASSERT_FALSE(one.IsCellNormal(1, 7));
    TAttachmentRepositoryForm::MarkSelectRows(one, "051003003_1");
    TAttachmentRepositoryForm::MarkSelectRows(plain, "071006003");
    EXPECT_TRUE(one.IsCellNormal(1, 7));
    EXPECT_EQ(one.GetCellString(1, 7), QString());
    EXPECT_EQ(plain.GetCellString(1, 9), QStringLiteral("选择"));
    // A code outside the list changes nothing.
    TCellEx other;
    other.OpenFile(Form("071006003"));
    // With an unknown code, cell (1,10) keeps its "1".
    TAttachmentRepositoryForm::MarkSelectRows(other, "999999999");
    EXPECT_EQ(other.GetCellString(1, 10), QStringLiteral("1"));
}

TEST_F(AttachmentFormTest, ASealIsOnThePageAfterReopening) {
    TAttachmentRepositoryForm& f = Open("01");
    TDialogScript script;
    script.PickFile(MakePdf(FFiles.filePath("a.pdf")));
    f.btnAddClick();
    const QString file = f.Reader()->GetFileName();
    ASSERT_FALSE(file.isEmpty());
    const QPointF centre(300, 400);
    // The chosen point starts white, so any seal drawn there changes it.
    ASSERT_EQ(PixelAt(file, 0, centre), QColor(Qt::white));

    const QString seal = TambSealImages().value(0);
    ASSERT_FALSE(seal.isEmpty());
    // The seal menu opens on OK; the script places the first available seal image and accepts the
    // menu.
    script.Then([&](QDialog& d) {
        PlaceSeal(d, seal, 0, centre);
        PageTest::Shoot(d, "seal-menu.png");
        return int(QDialog::Accepted);
    });
    f.btnOKClick();
    // The seal is written after the menu has returned.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return PixelAt(file, 0, centre) != QColor(Qt::white); }));
    const QColor c = PixelAt(file, 0, centre);
    // A reddish pixel: red above 150, green below 100.
    EXPECT_GT(c.red(), 150);
    EXPECT_LT(c.green(), 100);
    EXPECT_TRUE(TestSupport::TakeDialogs().isEmpty());
    // The attachment record is marked signed.
    EXPECT_EQ(P().Query("SELECT signed FROM t_apply_attachment_files")->Fields(0).AsString(), "1");
    // Far from the seal the page is as it was.
    EXPECT_EQ(PixelAt(file, 0, QPointF(500, 780)), QColor(Qt::white));
}

// Placing a nonexistent image must give one error dialog, leave the file's bytes unchanged and
// keep the record unsigned.
TEST_F(AttachmentFormTest, AMissingSealImageSignsNothing) {
    TAttachmentRepositoryForm& f = Open("01");
    TDialogScript script;
    script.PickFile(MakePdf(FFiles.filePath("a.pdf"))).Then([](QDialog& d) {
        PlaceSeal(d, "/nonexistent/seal.png", 0, QPointF(200, 200));
        return int(QDialog::Accepted);
    });
    f.btnAddClick();
    QFile file(f.Reader()->GetFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    f.btnOKClick();
    // Leaves time for any delayed write before the file is compared.
    TUtils::Delay(100);
    const QStringList shown = TestSupport::TakeDialogs();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("error:签章失败，错误：印章图片")))
        << shown[0].toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(P().Query("SELECT signed FROM t_apply_attachment_files")->Fields(0).AsString(), "0");
}

TEST_F(AttachmentFormTest, NothingOpenIsSaidForSealAndExport) {
    TAttachmentRepositoryForm& f = Open("01");
    // Both seal and export report that no document is open.
    f.btnOKClick();
    f.btnSaveClick();
    EXPECT_EQ(TestSupport::TakeDialogs(), (QStringList{"message:未打开一个文档", "message:未打开一个文档"}));
}

TEST_F(AttachmentFormTest, ExportsTheFormAndRemovesItWhenAsked) {
    TAttachmentRepositoryForm& f = Open("02", "N", "061028003", true);
    ASSERT_TRUE(WaitOpen(f));
    const QString signedPdf = Folder("02") + "/apply-signed.pdf";
    QFile src(signedPdf);
    ASSERT_TRUE(src.open(QIODevice::ReadOnly));
    const QByteArray bytes = src.readAll();
    src.close();

    TDialogScript script;
    // The picked name has no extension, and the exported file gets ".pdf" added.
    script.PickFile(FFiles.filePath("导出的表单"));
    f.btnSaveClick();
    QFile out(FFiles.filePath("导出的表单.pdf"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), bytes);
    // The export is byte-identical to the form. The yes answer set in SetUp removes the form's
    // record and file and resets the slot to 0/0.
    EXPECT_EQ(TestSupport::TakeDialogs(), QStringList{"confirm:导出表单成功。是否删除当前表单？"});
    EXPECT_TRUE(Names("02").isEmpty());
    EXPECT_EQ(Slot("02"), QStringLiteral("0/0"));
    EXPECT_FALSE(QFile::exists(signedPdf));
    EXPECT_EQ(f.gridReposItems->topLevelItemCount(), 0);
}

TEST_F(AttachmentFormTest, WithoutTheReaderTheUserIsSentToItsDownload) {
    // Points the reader plugin at a library that does not exist, so the reader cannot be created.
    TPdfReaderFactory::SetPluginPath(FFiles.filePath("missing/libtambpdf.so"));
    QStringList opened;
    // Captures the link instead of opening it; the download link comes from the
    // LN_DZYZ_DOWNLOADURL setting.
    TShellUtils::SetOpener([&](const QString& a) { opened << a; });
    TAttachmentRepositoryForm& f = Open("01");
    EXPECT_FALSE(f.IsReaderCreated());
    EXPECT_EQ(TestSupport::TakeDialogs(),
              QStringList{"message:请下载PDF阅读器，安装后重试。点击【确定】开始下载"});
    EXPECT_EQ(opened, QStringList{TApp::GetContext().GetSettings().GetValue("LN_DZYZ_DOWNLOADURL")});
    EXPECT_FALSE(opened.value(0).isEmpty());
    // Without a reader, seal, add and export stay disabled.
    EXPECT_FALSE(f.btnOK->isEnabled());
    EXPECT_FALSE(f.btnAdd->isEnabled());
    EXPECT_FALSE(f.btnSave->isEnabled());
}

// The online tax home lists the demo applications of the current taxpayer
// and opens their attachment libraries.
TEST_F(AttachmentFormTest, TheOnlineTaxHomeOpensTheLibraryOfADemoApplication) {
    UseTaxpayer("10112101000012345678");
    TTaxApplyMainFormV1 home;
    QWebEnginePage* page = PageTest::Open(home);
    ASSERT_TRUE(page);
    // The page fills its buttons asynchronously, so the test waits until at least one slot button
    // exists.
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        return PageTest::Eval(page, "document.querySelectorAll('button.open-slot').length").toInt() > 0;
    }));
    PageTest::Shoot(home, "apply-home.png");
    QString title;
    // Records the title of the next modal dialog and rejects it so the test does not block.
    TModalSeam::Set([&](QDialog& d) {
        title = d.windowTitle();
        return int(QDialog::Rejected);
    });
    // Selects the button by its application and slot data attributes; the trailing ", 1" gives the
    // script a plain result.
    PageTest::Eval(
        page, "document.querySelector('button.open-slot[data-apply=\"160001\"][data-no=\"01\"]').click(), 1");
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return !title.isEmpty(); }));
    // Clearing the hook keeps later modal dialogs from being captured.
    TModalSeam::Clear();
    EXPECT_EQ(title, QStringLiteral("选择附列资料文件 - 营业执照副本"));
}
