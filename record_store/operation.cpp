// SPDX-License-Identifier: MIT
#include "operation.h"

#include "file_lock.h"
#include "posix_io.h"
#include "trash.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PhoneData::detail {

namespace {

Status notRegular(const QString &path, mode_t mode)
{
    QString kind = QStringLiteral("it is of an unknown kind");
    if (S_ISDIR(mode))
        kind = QStringLiteral("it is a folder");
    else if (S_ISFIFO(mode))
        kind = QStringLiteral("it is a named pipe");
    else if (S_ISSOCK(mode))
        kind = QStringLiteral("it is a socket");
    else if (S_ISCHR(mode) || S_ISBLK(mode))
        kind = QStringLiteral("it is a device");
    return Status::failure(QStringLiteral("%1 is not a regular file (%2)").arg(nameOf(path), kind),
                           S_ISDIR(mode) ? EISDIR : EINVAL);
}

} // namespace

Status replacedMeanwhile(const QString &path)
{
    return Status::failure(QStringLiteral("%1 keeps being replaced by another program").arg(nameOf(path)));
}

Operation::Operation(const QString &path, Flush flush)
    : m_path(path), m_name(QFile::encodeName(path)), m_flush(flush)
{}

// After the last write has been flushed, closing can tell nothing new about
// it, and on Linux the descriptor is gone even when close fails, so nothing
// could be put back through it: the result is not looked at.
Operation::~Operation()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Status Operation::cannotWrite(const QString &what) const
{
    return systemError(what, m_path, m_writeError);
}

Status Operation::read(std::int64_t offset, QByteArray &bytes, std::size_t &got) const
{
    return readAll(m_fd, m_path, offset, bytes, got);
}

Operation::Opened Operation::openOnce(Access access, IfMissing ifMissing, Status &status)
{
    m_writeError = 0;
    struct stat entry = {};
    const bool exists = sysLstat(m_name, entry) == 0;
    if (!exists && errno != ENOENT) {
        status = systemError(QStringLiteral("Cannot open"), m_path, errno);
        return Opened::Failed;
    }
    int follow = O_NOFOLLOW;
    if (exists && S_ISLNK(entry.st_mode)) {
        // What the kernel's protected-links rule does in a shared folder: a
        // link another user placed could point at any file of this user.
        if (entry.st_uid != ::geteuid() && entry.st_uid != 0) {
            status = Status::failure(QStringLiteral("%1 is a symbolic link that belongs to another user, "
                                                    "so it is not followed")
                                         .arg(nameOf(m_path)),
                                     EACCES);
            return Opened::Failed;
        }
        follow = 0;
    }
    if (exists) {
        // Refused before it is opened, so that opening a device does nothing.
        struct stat target = {};
        if (sysStat(m_name, target) == 0 && !S_ISREG(target.st_mode)) {
            status = notRegular(m_path, target.st_mode);
            return Opened::Failed;
        }
    }
    const Opened opened = openDescriptor(access, ifMissing, exists, follow, status);
    return opened == Opened::Yes ? checkAndLock(access, status) : opened;
}

Operation::Opened Operation::openDescriptor(Access access, IfMissing ifMissing, bool exists, int follow,
                                            Status &status)
{
    // Non-blocking, so that a pipe put there after the check cannot hang the open.
    const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | follow;
    int error = 0;
    if (!exists && ifMissing == IfMissing::Create) {
        m_fd = sysOpen(m_name, flags | O_RDWR | O_CREAT | O_EXCL, 0666);
        if (m_fd >= 0) {
            syncDirectoryOf(m_path);
        } else if (errno == EEXIST) {
            return Opened::Again; // made meanwhile: look at what it is
        } else {
            status = systemError(QStringLiteral("Cannot open or create"), m_path, errno);
            return Opened::Failed;
        }
    }
    if (m_fd < 0 && access == Access::Write) {
        m_fd = sysOpen(m_name, flags | O_RDWR);
        // A write-protected file still opens for reading, so it can be shown.
        if (m_fd < 0)
            m_writeError = error = errno;
    }
    if (m_fd < 0) {
        m_fd = sysOpen(m_name, flags | O_RDONLY);
        if (m_fd < 0) {
            if (errno == ELOOP && follow == O_NOFOLLOW)
                return Opened::Again; // replaced by a link after the check
            if (errno == ENOENT && exists && ifMissing == IfMissing::Create && follow == O_NOFOLLOW)
                return Opened::Again; // deleted after the check: create it afresh
            status = systemError(QStringLiteral("Cannot open"), m_path, error ? error : errno);
            return Opened::Failed;
        }
    }
    return Opened::Yes;
}

Operation::Opened Operation::checkAndLock(Access access, Status &status)
{
    struct stat info = {};
    if (sysFstat(m_fd, info) != 0) {
        status = systemError(QStringLiteral("Cannot read the length of"), m_path, errno);
        return Opened::Failed;
    }
    if (!S_ISREG(info.st_mode)) {
        status = notRegular(m_path, info.st_mode);
        return Opened::Failed;
    }
    const int mode = ::fcntl(m_fd, F_GETFL);
    if (mode == -1 || ::fcntl(m_fd, F_SETFL, mode & ~O_NONBLOCK) == -1) {
        status = systemError(QStringLiteral("Cannot open"), m_path, errno);
        return Opened::Failed;
    }

    const short type = access == Access::Write && writable() ? F_WRLCK : F_RDLCK;
    status = lockFile(m_fd, type, m_path);
    if (!status)
        return Opened::Failed;

    // A lock on a file another copy has just deleted or replaced protects
    // nothing: the name must still lead to the locked file.
    struct stat named = {};
    if (sysFstat(m_fd, info) != 0) {
        status = systemError(QStringLiteral("Cannot read the length of"), m_path, errno);
        return Opened::Failed;
    }
    if (sysStat(m_name, named) != 0 || !sameFile(named, info))
        return Opened::Again;
    m_length = info.st_size;
    return Opened::Yes;
}

Status Operation::open(Access access, IfMissing ifMissing)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        Status status;
        const Opened opened = openOnce(access, ifMissing, status);
        if (opened == Opened::Yes)
            return Status::success();
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (opened == Opened::Failed)
            return status;
    }
    return replacedMeanwhile(m_path);
}

Status Operation::write(std::int64_t offset, const QByteArray &bytes, const QByteArray *current)
{
    if (!writable())
        return cannotWrite();
    Replaced replaced;
    replaced.offset = offset;
    const std::int64_t kept = std::clamp<std::int64_t>(m_length - offset, 0, bytes.size());
    if (kept > 0) {
        if (current && current->size() >= kept) {
            replaced.bytes = current->left(static_cast<qsizetype>(kept));
        } else {
            replaced.bytes.resize(static_cast<qsizetype>(kept));
            std::size_t got = 0;
            Status status = read(offset, replaced.bytes, got);
            if (!status)
                return status;
            replaced.bytes.resize(static_cast<qsizetype>(got));
        }
    }
    m_journal.push_back(replaced);
    Status status = writeAll(m_fd, m_path, offset, bytes.constData(), static_cast<std::size_t>(bytes.size()),
                             m_journal.back().gotIn);
    if (status && m_flush == Flush::Yes && sysFdatasync(m_fd) != 0)
        status = systemError(QStringLiteral("Cannot flush"), m_path, errno);
    return status;
}

Status Operation::undo(const Status &failed)
{
    bool changed = false;
    for (const Replaced &write : m_journal)
        changed = changed || write.gotIn > 0;
    if (!changed)
        return failed;

    // Only what got in goes back: those bytes fit where they stand, so this
    // succeeds where the rest was cut short by a full disk.
    Status repaired = Status::success();
    for (auto write = m_journal.rbegin(); repaired && write != m_journal.rend(); ++write) {
        const std::size_t back = std::min(write->gotIn, static_cast<std::size_t>(write->bytes.size()));
        std::size_t done = 0;
        if (back > 0)
            repaired = writeAll(m_fd, m_path, write->offset, write->bytes.constData(), back, done);
    }
    struct stat info = {};
    if (repaired && sysFstat(m_fd, info) != 0)
        repaired = systemError(QStringLiteral("Cannot read the length of"), m_path, errno);
    if (repaired && info.st_size != m_length && sysFtruncate(m_fd, m_length) != 0)
        repaired = systemError(QStringLiteral("Cannot restore"), m_path, errno);
    if (repaired && sysFdatasync(m_fd) != 0)
        repaired = systemError(QStringLiteral("Cannot flush"), m_path, errno);
    m_journal.clear();
    if (!repaired)
        return Status::failure(
            failed.reason + QStringLiteral("; the file could not be put back: ") + repaired.reason, failed.error);
    return failed;
}

Status Operation::unlinkName()
{
    if (sysUnlink(m_name) != 0)
        return systemError(QStringLiteral("Cannot delete"), m_path, errno);
    syncDirectoryOf(m_path);
    return Status::success();
}

// Whether the name still leads to the locked file, and the entry under it
// (the file, or a link of the user's to it). A link is looked at on both
// sides of following it, so the target seen is that link's.
bool Operation::nameLeadsHere(struct stat &entry)
{
    struct stat locked = {};
    if (sysFstat(m_fd, locked) != 0 || sysLstat(m_name, entry) != 0)
        return false;
    if (!S_ISLNK(entry.st_mode))
        return sameFile(entry, locked);
    struct stat target = {};
    struct stat again = {};
    return sysStat(m_name, target) == 0 && sameFile(target, locked) && sysLstat(m_name, again) == 0
           && sameFile(again, entry);
}

void Operation::unlock()
{
    struct flock lock = {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    sysLock(m_fd, F_OFD_SETLK, lock);
}

Status Operation::lockAgain(bool &same)
{
    Status status = lockFile(m_fd, F_RDLCK, m_path);
    if (!status)
        return status;
    struct stat entry = {};
    same = nameLeadsHere(entry);
    struct stat info = {};
    if (sysFstat(m_fd, info) != 0)
        return systemError(QStringLiteral("Cannot read the length of"), m_path, errno);
    m_length = info.st_size;
    return Status::success();
}

Status Operation::removeName()
{
    // Another copy waits for the lock before it touches the name, so it
    // cannot move it; any other program could, until the move itself, and
    // what went to the trash is looked at again afterwards.
    struct stat entry = {};
    if (!nameLeadsHere(entry))
        return replacedMeanwhile(m_path);
    bool trashed = false;
    Status moved = moveToTrash(m_path, entry, trashed);
    if (!moved || trashed)
        return moved;
    // No trash can take it: deleted, as the user confirmed.
    if (!nameLeadsHere(entry))
        return replacedMeanwhile(m_path);
    return unlinkName();
}

} // namespace PhoneData::detail
