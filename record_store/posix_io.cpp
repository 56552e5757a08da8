// SPDX-License-Identifier: MIT
#include "posix_io.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace PhoneData::detail {

namespace {

// Makes the store's system calls and joins short transfers into whole reads and writes. The sys
// functions ask callRefused before the real call, and a refusal looks like the call's own failure:
// -1 with errno set. Most of them run inside retried, while the lock, pread and pwrite hand an
// interruption back to the caller; readAll and writeAll then carry on from the byte they had
// reached. The two directory flushes call the system directly and report nothing.
bool refused(Call call)
{
    // These calls move no bytes that could be cut short, so a count the hook may set is dropped.
    std::size_t none = 0;
    return callRefused(call, none);
}

// Retries a call that a signal interrupted.
template <typename Work>
auto retried(Work work)
{
    // decltype only names the type; work is not run here.
    decltype(work()) result;
    do
        result = work();
    while (result < 0 && errno == EINTR);
    return result;
}

} // namespace

Status systemError(const QString &what, const QString &path, int error)
{
    // The error goes in twice: as text for the message and as the number that callers such as
    // writeInfo read back from the Status.
    return Status::failure(
        QStringLiteral("%1 \"%2\": %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error))), error);
}

QString nameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    // An inode number is unique only within its own file system, so the device has to match too.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int sysOpen(const QByteArray &name, int flags, mode_t mode)
{
    return sysOpenAt(AT_FDCWD, name, flags, mode);
}

int sysOpenAt(int folder, const QByteArray &name, int flags, mode_t mode)
{
    // The hook is asked inside the lambda, so each retry asks it again.
    return retried([&] { return refused(Call::Open) ? -1 : ::openat(folder, name.constData(), flags, mode); });
}

int sysStat(const QByteArray &name, struct stat &info)
{
    return retried([&] { return refused(Call::Stat) ? -1 : ::stat(name.constData(), &info); });
}

int sysLstat(const QByteArray &name, struct stat &info)
{
    return retried([&] { return refused(Call::Lstat) ? -1 : ::lstat(name.constData(), &info); });
}

int sysFstat(int fd, struct stat &info)
{
    return retried([&] { return refused(Call::Fstat) ? -1 : ::fstat(fd, &info); });
}

int sysLock(int fd, int command, struct flock &lock)
{
    return refused(Call::Lock) ? -1 : ::fcntl(fd, command, &lock);
}

ssize_t sysPread(int fd, char *data, std::size_t size, std::int64_t offset)
{
    // Starts as the full size; the hook may lower it, which gives a short read that readAll then
    // completes.
    std::size_t allowed = size;
    if (callRefused(Call::Pread, allowed))
        return -1;
    return ::pread(fd, data, allowed, static_cast<off_t>(offset));
}

ssize_t sysPwrite(int fd, const char *data, std::size_t size, std::int64_t offset)
{
    std::size_t allowed = size;
    if (callRefused(Call::Pwrite, allowed))
        return -1;
    return ::pwrite(fd, data, allowed, static_cast<off_t>(offset));
}

int sysFdatasync(int fd)
{
    return retried([&] { return refused(Call::Fsync) ? -1 : ::fdatasync(fd); });
}

int sysFsync(int fd)
{
    return retried([&] { return refused(Call::Fsync) ? -1 : ::fsync(fd); });
}

int sysFtruncate(int fd, std::int64_t length)
{
    return retried([&] { return refused(Call::Ftruncate) ? -1 : ::ftruncate(fd, static_cast<off_t>(length)); });
}

int sysUnlink(const QByteArray &name)
{
    return sysUnlinkAt(AT_FDCWD, name);
}

int sysUnlinkAt(int folder, const QByteArray &name)
{
    // With flags 0 a directory is refused, not removed.
    return retried([&] { return refused(Call::Unlink) ? -1 : ::unlinkat(folder, name.constData(), 0); });
}

int sysRenameNoReplace(int fromFolder, const QByteArray &from, int toFolder, const QByteArray &to)
{
    return retried([&] {
        // RENAME_NOREPLACE makes an existing target fail with EEXIST in the same step as the move,
        // so no other program can slip a file in between.
        return refused(Call::Rename)
                   ? -1
                   : ::renameat2(fromFolder, from.constData(), toFolder, to.constData(), RENAME_NOREPLACE);
    });
}

int sysMkdirAt(int folder, const QByteArray &name, mode_t mode)
{
    return retried([&] { return refused(Call::Mkdir) ? -1 : ::mkdirat(folder, name.constData(), mode); });
}

Status readAll(int fd, const QString &path, std::int64_t offset, QByteArray &bytes, std::size_t &got)
{
    const std::size_t wanted = static_cast<std::size_t>(bytes.size());
    got = 0;
    while (got < wanted) {
        // If 500 of 830 bytes came in first, the next call asks for 330 at offset + 500.
        const ssize_t n = sysPread(fd, bytes.data() + got, wanted - got, offset + static_cast<std::int64_t>(got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return systemError(QStringLiteral("Cannot read"), path, errno);
        }
        // The end of the file is a success with got below the wanted size, so a caller that needs
        // every byte must compare the two.
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return Status::success();
}

Status writeAll(int fd, const QString &path, std::int64_t offset, const char *data, std::size_t left,
                std::size_t &done)
{
    done = 0;
    while (left > 0) {
        const ssize_t written = sysPwrite(fd, data, left, offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return systemError(QStringLiteral("Cannot write to"), path, errno);
        }
        // No progress and no error: treat it as a full disk rather than spin.
        if (written == 0)
            return systemError(QStringLiteral("Cannot write to"), path, ENOSPC);
        // All four move by what was written, so the next request begins at the first byte still
        // missing and done is right even if that request fails.
        data += written;
        done += static_cast<std::size_t>(written);
        left -= static_cast<std::size_t>(written);
        offset += written;
    }
    return Status::success();
}

void syncDirectoryOf(const QString &path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is passed over, and the caller is not told.
    if (fd >= 0) {
        syncDirectory(fd);
        ::close(fd);
    }
}

void syncDirectory(int folder)
{
    ::fsync(folder);
}

} // namespace PhoneData::detail
