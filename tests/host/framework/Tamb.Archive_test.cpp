// Receipt archives are hostile: what would leave the target folder, a
// bomb, or a damaged file is refused before anything is written.
#include "Tamb.Archive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QtEndian>
#include <zip.h>

namespace {
// One entry to write: its stored name as raw bytes and its content; with Link set, the external
// attributes mark it as a Unix symbolic link, so readers honouring them take Data as the link's
// target.
struct TEntry {
    QByteArray Name;
    QByteArray Data;
    bool Link = false;
};

// Writes a zip with these entries through libzip.
QString MakeZip(const QString& path, const QList<TEntry>& entries) {
    int error = 0;
    // ZIP_TRUNCATE empties a file already at the path, so each call yields exactly the given
    // entries.
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_TRUE(z);
    for (const TEntry& e : entries) {
        // With 0 as the last argument libzip does not free the bytes; they must stay valid until
        // zip_close, which holds because entries outlives the whole function.
        zip_source_t* src = zip_source_buffer(z, e.Data.constData(), zip_uint64_t(e.Data.size()), 0);
        // ZIP_FL_ENC_UTF_8 flags the name as UTF-8; names with backslashes, drive letters or
        // parent steps are passed as they are.
        const zip_int64_t i = zip_file_add(z, e.Name.constData(), src, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(i, 0) << e.Name.constData();
        // The Unix mode sits in the upper 16 bits of the external attributes; S_IFLNK | 0777 marks
        // a symbolic link.
        if (e.Link)
            zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777) << 16);
    }
    // Entries are compressed and written only at close; a nonzero result fails the test but the
    // path is still returned.
    EXPECT_EQ(zip_close(z), 0);
    return path;
}

// Lists the names directly inside dir, hidden ones included but without . and ..; a folder that
// does not exist gives an empty list, which the refusal checks depend on.
QStringList Tree(const QString& dir) {
    QStringList out;
    for (const QFileInfo& fi :
         QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        out << fi.fileName();
    return out;
}
} // namespace

// A file already in the target is overwritten with the archive's bytes, and ExtractTo returns the
// relative paths it wrote in archive order.
TEST(Archive, UnpacksIntoTheFolderAndReplacesOldFilesWhole) {
    QTemporaryDir tmp;
    const QString zip = MakeZip(tmp.filePath("r.zip"), {{"R1/R1.pdf", "%PDF-1.4 new"}, {"note.txt", "备注"}});
    const QString target = tmp.filePath("out");
    // The old file holds other bytes, so the content check proves replacement rather than a
    // leftover.
    QDir().mkpath(target + "/R1");
    QFile old(target + "/R1/R1.pdf");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    auto a = CreateInArchive(TArchiveFormat::Zip);
    a->OpenFile(zip);
    EXPECT_EQ(a->ExtractTo(target), (QStringList{"R1/R1.pdf", "note.txt"}));
    QFile f(target + "/R1/R1.pdf");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("%PDF-1.4 new"));
    // No staging folder is left beside the target.
    EXPECT_EQ(Tree(tmp.path()), (QStringList{"out", "r.zip"}));
}

// Each case gets a fresh temporary folder; the first limit is 3 * 1024 * 1024 bytes, and the
// bomb's two 2 MiB entries add up to 4 MiB, above it, though each alone is below it.
TEST(Archive, RefusesHostileArchivesWithoutWritingAnything) {
    const QByteArray zeros(2 * 1024 * 1024, '\0');
    struct TCase {
        const char* what;
        QList<TEntry> entries;
        const char* message;
    };
    // In the parent-steps and link cases a harmless entry comes first, so the refusal has to
    // happen before even that entry is written.
    const QList<TCase> cases = {
        {"parent steps", {{"ok.pdf", "x"}, {"../evil.pdf", "x"}}, "指向解压目录之外"},
        {"hidden parent steps", {{"a/../../evil.pdf", "x"}}, "指向解压目录之外"},
        {"backslash steps", {{"a\\..\\..\\evil.pdf", "x"}}, "指向解压目录之外"},
        {"absolute path", {{"/tmp/evil.pdf", "x"}}, "指向解压目录之外"},
        {"drive letter", {{"C:/evil.pdf", "x"}}, "指向解压目录之外"},
        {"link", {{"ok.pdf", "x"}, {"link.pdf", "/etc/passwd", true}}, "指向解压目录之外"},
        {"bomb", {{"a.pdf", zeros}, {"b.pdf", zeros}}, "过大"},
    };
    for (const TCase& c : cases) {
        QTemporaryDir tmp;
        const QString zip = MakeZip(tmp.filePath("r.zip"), c.entries);
        auto a = CreateInArchive(TArchiveFormat::Zip, TArchiveLimits{3 * 1024 * 1024, 100});
        a->OpenFile(zip);
        try {
            a->ExtractTo(tmp.filePath("out/R1"));
            ADD_FAILURE() << c.what << ": extracted";
        } catch (const ETambException& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.message)))
                << c.what << ": " << e.what();
        }
        // Nothing may be left: the target stays empty or absent, no escaped file exists and no
        // staging folder with .unpack in its name remains beside the archive.
        EXPECT_TRUE(Tree(tmp.filePath("out/R1")).isEmpty()) << c.what;
        EXPECT_FALSE(QFile::exists(tmp.filePath("evil.pdf"))) << c.what;
        EXPECT_EQ(Tree(tmp.path()).filter(".unpack").size(), 0) << c.what;
    }
}

// Opening alone throws for a truncated copy, a file that is not a zip and a path with no file.
TEST(Archive, ADamagedOrMissingArchiveIsRefusedWithAMessage) {
    QTemporaryDir tmp;
    const QString good = MakeZip(tmp.filePath("good.zip"), {{"R1.pdf", QByteArray(5000, 'p')}});
    QFile g(good);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    const QByteArray bytes = g.readAll();
    auto write = [&](const QString& name, const QByteArray& data) {
        QFile f(tmp.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return f.fileName();
    };
    // Half of the good archive keeps the local header but loses the central directory, which a zip
    // stores at its end.
    for (const QString& path : {write("cut.zip", bytes.left(bytes.size() / 2)),
                                write("text.zip", "not a zip at all"), tmp.filePath("missing.zip")}) {
        auto a = CreateInArchive(TArchiveFormat::Zip);
        EXPECT_THROW(a->OpenFile(path), ETambException) << path.toStdString();
    }

    // The directory claims another size than the entry holds, in both
    // directions: refused as damaged, and nothing is unpacked.
    for (const quint32 claimed : {4000u, 2000000u}) {
        QByteArray lying = bytes;
        // The two signatures open the local file header and the central directory entry; offsets
        // 22 and 24 in them are the uncompressed-size fields, so both claim the same false size:
        // 4000 is below the real 5000 bytes, 2000000 far above.
        for (const auto& [signature, offset] : {std::pair<QByteArray, int>{"PK\x03\x04", 22},
                                                std::pair<QByteArray, int>{"PK\x01\x02", 24}}) {
            const qsizetype at = lying.indexOf(signature);
            ASSERT_GE(at, 0);
            // Zip stores integers little-endian, and the four bytes are overwritten in place.
            qToLittleEndian(claimed, lying.data() + at + offset);
        }
        auto a = CreateInArchive(TArchiveFormat::Zip);
        a->OpenFile(write("lying.zip", lying));
        try {
            a->ExtractTo(tmp.filePath("out"));
            ADD_FAILURE() << claimed << ": extracted";
        } catch (const ETambException& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("已损坏"))) << e.what();
        }
        EXPECT_TRUE(Tree(tmp.filePath("out")).isEmpty()) << claimed;
    }
}
