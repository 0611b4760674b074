/*
 * Creates folders and files that only their owner can use, or strips group and others' access from
 * ones that already exist, through POSIX stat, chmod and open.
 */
#include "Tamb.Files.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool TambMakePrivateDir(const QString& path) {
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // Keeps only the owner's bits: 0755 becomes 0700 and 0555 becomes 0500; a failed chmod
        // still returns true.
        if (st.st_mode & (S_IRWXG | S_IRWXO))
            ::chmod(native.constData(), st.st_mode & S_IRWXU);
        return true;
    }
    // mkpath fails when the path exists but is not a folder; parents it creates keep their default
    // mode.
    if (!QDir().mkpath(path))
        return false;
    ::chmod(native.constData(), S_IRWXU);
    return true;
}

bool TambMakePrivateFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat does not follow links, so a symbolic link or any other non-regular file is refused.
    if (::lstat(native.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return false;
        // Others lose their access; the owner's bits stay, so a file the
        // user marked read-only stays read-only.
        return (st.st_mode & (S_IRWXG | S_IRWXO)) == 0 ||
               ::chmod(native.constData(), st.st_mode & S_IRWXU) == 0;
    }
    // O_EXCL makes creation fail, rather than open the file, if it appeared since lstat; the 0600
    // mode is still narrowed by the umask.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}
