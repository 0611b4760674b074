// Unpacking a receipt archive: the input is the archive file, unpacked the
// way the host unpacks the bureau's receipts, into a fresh folder each run.
#include "FuzzApp.h"

#include "Tamb.Archive.h"

#include <QDir>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzApp::StartApplication(argc, argv, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const QString zip = FuzzSupport::WriteInputFile("receipt.zip", AData, ASize);
    const QString folder = FuzzSupport::RunFolder() + QStringLiteral("/unpacked/receipts");
    try {
        std::unique_ptr<IInArchive> archive = CreateInArchive(TArchiveFormat::Zip);
        archive->OpenFile(zip);
        (void)archive->EntryNames();
        archive->ExtractTo(folder);
    } catch (const ETambException&) {
        // Refused with a message for the user: the sound outcome.
    }
    try {
        (void)ZipHasEntry(zip, QStringLiteral("receipt.pdf"));
        (void)ReadZipEntry(zip, QStringLiteral("receipt.pdf"), 1 << 20);
    } catch (const ETambException&) {
    }
    // Nothing may have landed outside the folder it was unpacked into.
    const QStringList beside = QDir(FuzzSupport::RunFolder() + QStringLiteral("/unpacked"))
                                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (!beside.isEmpty() && beside != QStringList{QStringLiteral("receipts")})
        abort();
    QDir(FuzzSupport::RunFolder() + QStringLiteral("/unpacked")).removeRecursively();
    return 0;
}
