// SPDX-License-Identifier: MIT
#include "replace_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ReplaceFile {

namespace {

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += written;
    }
    return true;
}

// mkstemp makes the file private (0600). The new file takes the mode of the
// regular file it replaces, so a write-protected one stays protected; in
// place of anything else (nothing, a link) it is an ordinary file.
mode_t modeFor(const QByteArray &target)
{
    struct stat old = {};
    if (::lstat(target.constData(), &old) == 0 && S_ISREG(old.st_mode))
        return old.st_mode & 0777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

int write(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(path);
    // Hidden, and in the same folder, so the rename never crosses a file system.
    QByteArray temporary =
        QFile::encodeName(info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    // mkstemp creates the file with O_EXCL: never through a link.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return errno;
    int error = 0;
    if (!writeAll(fd, bytes))
        error = errno;
    // Without the flush a crash soon after the rename can leave the name
    // on an empty file on some file systems (ext4 with delalloc, XFS).
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (error == 0 && ::fchmod(fd, modeFor(target)) != 0)
        error = errno;
    // A full disk may show up only at the close (a network file system).
    if (::close(fd) != 0 && error == 0)
        error = errno;
    // rename() replaces the name itself: a link there is replaced, never
    // followed.
    if (error == 0 && ::rename(temporary.constData(), target.constData()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temporary.constData());
    return error;
}

} // namespace ReplaceFile
