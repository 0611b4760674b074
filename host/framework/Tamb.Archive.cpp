/*
 * Opens ZIP archives read-only through libzip and either unpacks a whole archive into a folder or
 * reads one entry into memory. CreateInArchive hands out a TZipInArchive. OpenFile keeps the
 * libzip handle, and ExtractTo then checks every entry's name, link flag and size against the
 * limits before it writes anything. ExtractTo unpacks into a temporary directory beside the target
 * and renames the files into place only after every entry was read in full. ReadEntry streams
 * entries in pieces and holds each one to its declared size. ReadZipEntry and ZipHasEntry open the
 * archive anew on each call.
 */
#include "Tamb.Archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <vector>
#include <sys/stat.h>
#include <zip.h>

namespace {

// Deleter for the archive handle: zip_discard closes it without writing anything back, which is
// all a read-only handle needs.
struct TZipCloser {
    void operator()(zip_t* z) const {
        if (z)
            zip_discard(z);
    }
};
using TZipPtr = std::unique_ptr<zip_t, TZipCloser>;

struct TZipFileCloser {
    void operator()(zip_file_t* f) const {
        if (f)
            zip_fclose(f);
    }
};
using TZipFilePtr = std::unique_ptr<zip_file_t, TZipFileCloser>;

// The regular-file check comes first so that a missing path gets its own message instead of the
// corrupt-archive one. ZIP_CHECKCONS makes libzip check the archive's consistency when it opens
// it.
TZipPtr OpenZip(const QString& APath) {
    if (!QFileInfo(APath).isFile())
        throw ETambException(QStringLiteral("压缩文件[%1]不存在").arg(QFileInfo(APath).fileName()));
    int error = 0;
    TZipPtr z(zip_open(QFile::encodeName(APath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!z)
        throw ETambException(
            QStringLiteral("压缩文件[%1]已损坏或不是ZIP文件").arg(QFileInfo(APath).fileName()));
    return z;
}

// Reads an open entry up to its declared size; more bytes than declared, or
// a damaged entry, is an error.
// Hands an entry's bytes to ASink in pieces as they are unpacked: an entry
// that claims a large size costs nothing before its bytes come. The entry
// must hold exactly the size its directory gives, at most AMaxBytes.
void ReadEntry(zip_t* z, zip_uint64_t index, qint64 AMaxBytes, const QString& AName,
               const std::function<void(const char*, qsizetype)>& ASink) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        throw ETambException(QStringLiteral("压缩文件中的[%1]无法读取").arg(AName));
    // Refused from the directory size alone, before a single byte is decompressed.
    if (qint64(st.size) > AMaxBytes)
        throw ETambException(QStringLiteral("压缩文件中的[%1]过大").arg(AName));
    TZipFilePtr f(zip_fopen_index(z, index, 0));
    if (!f)
        throw ETambException(QStringLiteral("压缩文件中的[%1]无法读取").arg(AName));
    // One 64 KiB buffer is reused for every piece, so memory stays flat however large the entry
    // is.
    std::vector<char> piece(64 * 1024);
    qint64 got = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(f.get(), piece.data(), zip_uint64_t(piece.size()));
        // The check runs before the sink sees the piece, so surplus bytes are never handed on.
        // With a declared size of 100 and pieces of 64, the second piece brings the total to 128
        // and throws, and the sink has received only 64 bytes.
        if (n < 0 || got + n > qint64(st.size))
            throw ETambException(QStringLiteral("压缩文件中的[%1]已损坏").arg(AName));
        if (n == 0)
            break;
        got += n;
        ASink(piece.data(), qsizetype(n));
    }
    // Catches an entry that ends before its declared size.
    if (got != qint64(st.size))
        throw ETambException(QStringLiteral("压缩文件中的[%1]已损坏").arg(AName));
}

// Collects the whole entry in memory; AMaxBytes bounds how large the array can grow.
QByteArray ReadEntry(zip_t* z, zip_uint64_t index, qint64 AMaxBytes, const QString& AName) {
    QByteArray data;
    ReadEntry(z, index, AMaxBytes, AName, [&](const char* p, qsizetype n) { data.append(p, n); });
    return data;
}

class TZipInArchive final : public IInArchive {
public:
    explicit TZipInArchive(const TArchiveLimits& ALimits) : FLimits(ALimits) {}

    // The handle and path are replaced only after OpenZip succeeds, so a failed open leaves any
    // earlier archive in place.
    void OpenFile(const QString& APath) override {
        FZip = OpenZip(APath);
        FPath = APath;
    }

    // Returns the names exactly as stored, unchecked, and an empty list when nothing is open.
    QStringList EntryNames() const override {
        QStringList out;
        if (!FZip)
            return out;
        const zip_int64_t n = zip_get_num_entries(FZip.get(), 0);
        for (zip_int64_t i = 0; i < n; ++i)
            out << QString::fromUtf8(zip_get_name(FZip.get(), zip_uint64_t(i), 0));
        return out;
    }

    QStringList ExtractTo(const QString& AFolder) override {
        if (!FZip)
            throw ETambException(QStringLiteral("压缩文件未打开"));
        zip_t* z = FZip.get();
        const zip_int64_t n = zip_get_num_entries(z, 0);
        // The entry count is checked before any name is read.
        if (n > FLimits.MaxEntries)
            throw ETambException(QStringLiteral("压缩文件中的文件过多，已拒绝解压"));

        // Every entry is checked before anything is written.
        struct TEntry {
            zip_uint64_t Index;
            QString Name;
            bool IsDir;
        };
        QList<TEntry> entries;
        qint64 total = 0;
        for (zip_int64_t i = 0; i < n; ++i) {
            const char* raw = zip_get_name(z, zip_uint64_t(i), 0);
            const QString stored = raw ? QString::fromUtf8(raw) : QString();
            QString name = stored;
            // Backslashes become slashes so that names using either separator go through the same
            // checks.
            name.replace(QLatin1Char('\\'), QLatin1Char('/'));
            const bool isDir = name.endsWith(QLatin1Char('/'));
            // A name that is unsafe, or an entry that is a Unix symbolic link, refuses the whole
            // archive.
            if (!SafeName(name) || IsLink(z, zip_uint64_t(i)))
                throw ETambException(
                    QStringLiteral("压缩文件中的[%1]指向解压目录之外，已拒绝解压").arg(stored));
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
                throw ETambException(QStringLiteral("压缩文件中的[%1]无法读取").arg(stored));
            total += qint64(st.size);
            // The first comparison is made on the unsigned size, so a single entry too large for a
            // qint64 is refused as well.
            if (st.size > zip_uint64_t(FLimits.MaxTotalBytes) || total > FLimits.MaxTotalBytes)
                throw ETambException(QStringLiteral("压缩文件解压后过大，已拒绝解压"));
            // The cleaned name is stored, so later paths are built from the normalised form.
            entries.append({zip_uint64_t(i), QDir::cleanPath(name), isDir});
        }

        const QString folder = QDir::cleanPath(QDir(AFolder).absolutePath());
        if (!QDir().mkpath(folder))
            throw ETambException(QStringLiteral("无法创建目录[%1]").arg(folder));
        // Unpacked beside the target first; files move in only when all of
        // them were read completely.
        QTemporaryDir staging(QFileInfo(folder).absolutePath() + QStringLiteral("/.unpack-XXXXXX"));
        if (!staging.isValid())
            throw ETambException(QStringLiteral("无法创建临时目录"));
        QStringList files;
        // Directory entries are created only inside the staging area. Only files are moved out
        // later, so an empty directory never reaches the target.
        for (const TEntry& e : std::as_const(entries)) {
            const QString path = staging.path() + QLatin1Char('/') + e.Name;
            if (e.IsDir) {
                QDir().mkpath(path);
                continue;
            }
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile out(path);
            auto cannotWrite = [&] { return ETambException(QStringLiteral("无法写入文件[%1]").arg(e.Name)); };
            if (!out.open(QIODevice::WriteOnly))
                throw cannotWrite();
            // Each entry may be at most the whole archive's byte limit. A short write turns into
            // the same error as a failed open.
            ReadEntry(z, e.Index, FLimits.MaxTotalBytes, e.Name, [&](const char* p, qsizetype n) {
                if (out.write(p, n) != n)
                    throw cannotWrite();
            });
            if (!out.flush())
                throw cannotWrite();
            out.close();
            files << e.Name;
        }
        // Files are moved one at a time. Any files moved before a failure stay in the target.
        for (const QString& f : std::as_const(files)) {
            const QString target = folder + QLatin1Char('/') + f;
            QDir().mkpath(QFileInfo(target).absolutePath());
            // A directory in the way is refused; an existing file is replaced by the rename.
            if (QFileInfo(target).isDir())
                throw ETambException(QStringLiteral("无法写入文件[%1]").arg(f));
            if (std::rename(QFile::encodeName(staging.path() + QLatin1Char('/') + f).constData(),
                            QFile::encodeName(target).constData()) != 0)
                throw ETambException(QStringLiteral("无法写入文件[%1]").arg(f));
        }
        // Returns the relative names of the written files, without directories.
        return files;
    }

private:
    // Examples: "a/../b" fails on its ".." part, "C:/x" fails as a drive path, and "./" cleans to
    // "." and fails. "a/b.txt" passes.
    static bool SafeName(const QString& name) {
        if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QChar(0)))
            return false;
        if (name.size() >= 2 && name[1] == QLatin1Char(':'))
            return false; // a drive letter
        for (const QString& part : name.split(QLatin1Char('/')))
            if (part == QLatin1String(".."))
                return false;
        const QString clean = QDir::cleanPath(name);
        return !clean.isEmpty() && clean != QLatin1String(".") && !clean.startsWith(QLatin1String("../"));
    }
    // In a Unix-made entry, the upper 16 bits of the external attributes hold the file mode. If
    // the attributes cannot be read, the entry is not treated as a link.
    static bool IsLink(zip_t* z, zip_uint64_t index) {
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) != 0)
            return false;
        return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
    }

    TArchiveLimits FLimits;
    TZipPtr FZip;
    QString FPath;
};
} // namespace

// Zip is the only format handled; any other value falls out of the switch into the throw.
std::unique_ptr<IInArchive> CreateInArchive(TArchiveFormat AFormat, const TArchiveLimits& ALimits) {
    switch (AFormat) {
    case TArchiveFormat::Zip:
        return std::make_unique<TZipInArchive>(ALimits);
    }
    throw ETambException(QStringLiteral("不支持的压缩格式"));
}

// The entry name is looked up exactly as given, in UTF-8.
QByteArray ReadZipEntry(const QString& AZipPath, const QString& AEntry, qint64 AMaxBytes) {
    TZipPtr z = OpenZip(AZipPath);
    const zip_int64_t index = zip_name_locate(z.get(), AEntry.toUtf8().constData(), 0);
    if (index < 0)
        throw ETambException(QStringLiteral("压缩文件中没有[%1]").arg(AEntry));
    return ReadEntry(z.get(), zip_uint64_t(index), AMaxBytes, AEntry);
}

// A missing or damaged archive throws rather than returning false.
bool ZipHasEntry(const QString& AZipPath, const QString& AEntry) {
    TZipPtr z = OpenZip(AZipPath);
    return zip_name_locate(z.get(), AEntry.toUtf8().constData(), 0) >= 0;
}
