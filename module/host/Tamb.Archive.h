#pragma once
// Archives the host unpacks (receipts downloaded from the bureau). Every
// archive is hostile: entries that would land outside the target folder
// (parent steps, absolute paths, links) are refused, and so are archives
// that unpack to more than the limits.
#include "Tamb.Core.h"

#include <memory>

enum class TArchiveFormat { Zip };

struct TAMB_API TArchiveLimits {
    qint64 MaxTotalBytes = 256ll * 1024 * 1024;
    int MaxEntries = 10000;
};

class TAMB_API IInArchive {
public:
    virtual ~IInArchive() = default;
    // Raises ETambException with a message for the user when the file is
    // missing or not a readable archive.
    virtual void OpenFile(const QString& APath) = 0;
    // Unpacks every entry below AFolder (made when missing) and returns the
    // files written, relative to it. Nothing is written when an entry is
    // refused or the archive is over the limits; a file already in the
    // folder is replaced only by a completely written one.
    virtual QStringList ExtractTo(const QString& AFolder) = 0;
    // Entry names as stored.
    virtual QStringList EntryNames() const = 0;
};

TAMB_API std::unique_ptr<IInArchive> CreateInArchive(TArchiveFormat AFormat,
                                                     const TArchiveLimits& ALimits = TArchiveLimits());

// Reads one entry of a zip file into memory, refusing entries bigger than
// AMaxBytes. Raises ETambException when the file or entry cannot be read.
TAMB_API QByteArray ReadZipEntry(const QString& AZipPath, const QString& AEntry, qint64 AMaxBytes);
TAMB_API bool ZipHasEntry(const QString& AZipPath, const QString& AEntry);
