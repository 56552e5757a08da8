#include "data_file.h"

#include "code_page.h"
#include "data_file_detail.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace PhoneData {

namespace {

// A failed system call: what was being done, to which file, and the errno.
Status systemError(const QString &what, const QString &path, int error)
{
    return Status::failure(
        QStringLiteral("%1 \"%2\": %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error))), error);
}

QString nameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

std::int64_t offsetOf(std::int32_t position)
{
    return (static_cast<std::int64_t>(position) - 1) * RecordLength;
}

// ---- The fault seam: every system call on the data file goes through these.

struct FaultState
{
    detail::Fault fault;
    int calls = 0;
    bool fired = false;
    bool failNextTransfer = false;
};
FaultState faults;

// Whether this call is to fail. A read or write may be cut short instead:
// then bytes is lowered to what gets through.
bool faultHits(bool transfer, std::size_t &bytes)
{
    if (faults.fault.at < 0)
        return false;
    const int index = faults.calls++;
    if (faults.failNextTransfer && transfer) {
        faults.failNextTransfer = false;
        errno = faults.fault.error;
        return true;
    }
    if (faults.fired || index != faults.fault.at)
        return false;
    faults.fired = true;
    if (transfer && faults.fault.bytesFirst > 0 && faults.fault.bytesFirst < bytes) {
        bytes = faults.fault.bytesFirst;
        // An interrupted transfer only stops short; a full disk or an I/O
        // error then fails the next one.
        faults.failNextTransfer = faults.fault.error != EINTR;
        return false;
    }
    errno = faults.fault.error;
    return true;
}

bool faultHits()
{
    std::size_t none = 0;
    return faultHits(false, none);
}

// Retries a call that a signal interrupted.
template <typename Call>
auto retried(Call call)
{
    decltype(call()) result;
    do
        result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

int sysOpen(const QByteArray &name, int flags, mode_t mode = 0)
{
    return retried([&] { return faultHits() ? -1 : ::open(name.constData(), flags, mode); });
}

int sysStat(const QByteArray &name, struct stat &info)
{
    return retried([&] { return faultHits() ? -1 : ::stat(name.constData(), &info); });
}

int sysLstat(const QByteArray &name, struct stat &info)
{
    return retried([&] { return faultHits() ? -1 : ::lstat(name.constData(), &info); });
}

int sysFstat(int fd, struct stat &info)
{
    return retried([&] { return faultHits() ? -1 : ::fstat(fd, &info); });
}

// Not retried here: an interrupted wait is how the lock wait is bounded.
int sysLock(int fd, int command, struct flock &lock)
{
    return faultHits() ? -1 : ::fcntl(fd, command, &lock);
}

ssize_t sysPread(int fd, char *data, std::size_t size, std::int64_t offset)
{
    std::size_t allowed = size;
    if (faultHits(true, allowed))
        return -1;
    return ::pread(fd, data, allowed, static_cast<off_t>(offset));
}

ssize_t sysPwrite(int fd, const char *data, std::size_t size, std::int64_t offset)
{
    std::size_t allowed = size;
    if (faultHits(true, allowed))
        return -1;
    return ::pwrite(fd, data, allowed, static_cast<off_t>(offset));
}

int sysFdatasync(int fd)
{
    return retried([&] { return faultHits() ? -1 : ::fdatasync(fd); });
}

int sysFtruncate(int fd, std::int64_t length)
{
    return retried([&] { return faultHits() ? -1 : ::ftruncate(fd, static_cast<off_t>(length)); });
}

int sysUnlink(const QByteArray &name)
{
    return retried([&] { return faultHits() ? -1 : ::unlink(name.constData()); });
}

// The desktop's trash: a rename into it, and its .trashinfo beside.
bool sysMoveToTrash(const QString &path, QString &where)
{
    return !faultHits() && QFile::moveToTrash(path, &where);
}

// ---- Waiting for another process's lock, for a bounded time.

std::chrono::milliseconds lockWait{5000};

void wakeUp(int) {}

int wakeSignal()
{
    return SIGRTMIN + 4;
}

// A signal every few milliseconds to this thread only, so that a blocking
// lock request comes back to look at the clock. The kernel queues blocked
// requests, so each copy gets its turn; polling a non-blocking request would
// let a busy copy take the lock again before the waiting one looks.
class WakeTimer
{
public:
    WakeTimer()
    {
        static const bool handled = [] {
            struct sigaction action = {};
            action.sa_handler = wakeUp;
            sigemptyset(&action.sa_mask);
            action.sa_flags = 0; // no SA_RESTART: the wait must be interrupted
            return ::sigaction(wakeSignal(), &action, nullptr) == 0;
        }();
        if (!handled)
            return;
        sigset_t wake;
        sigemptyset(&wake);
        sigaddset(&wake, wakeSignal());
        if (::pthread_sigmask(SIG_UNBLOCK, &wake, &m_mask) != 0)
            return;
        m_unblocked = true;
        struct sigevent event = {};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = wakeSignal();
        event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
        if (::timer_create(CLOCK_MONOTONIC, &event, &m_timer) != 0)
            return;
        const struct itimerspec every
        {
            {0, 20'000'000}, { 0, 20'000'000 }
        };
        m_running = ::timer_settime(m_timer, 0, &every, nullptr) == 0;
        if (!m_running)
            ::timer_delete(m_timer);
    }
    ~WakeTimer()
    {
        if (m_running)
            ::timer_delete(m_timer);
        if (m_unblocked)
            ::pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
    }
    WakeTimer(const WakeTimer &) = delete;
    WakeTimer &operator=(const WakeTimer &) = delete;

    bool running() const { return m_running; }

private:
    timer_t m_timer{};
    sigset_t m_mask{};
    bool m_unblocked = false;
    bool m_running = false;
};

// Open-file-description locks: two descriptors of one process do not share
// them, and closing any other descriptor of the file does not drop them.
Status lockFile(int fd, short type, const QString &path)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    if (sysLock(fd, F_OFD_SETLK, lock) == 0)
        return Status::success();
    if (errno != EAGAIN && errno != EACCES && errno != EINTR)
        return systemError(QStringLiteral("Cannot lock"), path, errno);

    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    WakeTimer timer;
    for (;;) {
        if (sysLock(fd, timer.running() ? F_OFD_SETLKW : F_OFD_SETLK, lock) == 0)
            return Status::success();
        if (errno != EAGAIN && errno != EACCES && errno != EINTR)
            return systemError(QStringLiteral("Cannot lock"), path, errno);
        if (std::chrono::steady_clock::now() >= deadline)
            return Status::failure(QStringLiteral("another copy of Dialvane is writing to %1").arg(nameOf(path)),
                                   EAGAIN);
        if (!timer.running())
            ::usleep(2000);
    }
}

// A new directory entry is only durable once its directory is flushed too.
void syncDirectoryOf(const QString &path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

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

// Reads up to bytes.size() bytes at offset into bytes; got counts those read
// before the end of the file, and the rest of bytes is left as it was.
Status readAll(int fd, const QString &path, std::int64_t offset, QByteArray &bytes, std::size_t &got)
{
    const std::size_t wanted = static_cast<std::size_t>(bytes.size());
    got = 0;
    while (got < wanted) {
        const ssize_t n = sysPread(fd, bytes.data() + got, wanted - got, offset + static_cast<std::int64_t>(got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return systemError(QStringLiteral("Cannot read"), path, errno);
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return Status::success();
}

// Writes all of bytes at offset, or fails; done counts the bytes that got in
// either way, as a write cut short by a full disk leaves them.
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
        data += written;
        done += static_cast<std::size_t>(written);
        left -= static_cast<std::size_t>(written);
        offset += written;
    }
    return Status::success();
}

enum class Access { Read, Write };
enum class IfMissing { Fail, Create };

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Status replacedMeanwhile(const QString &path)
{
    return Status::failure(QStringLiteral("%1 keeps being replaced by another program").arg(nameOf(path)));
}

// One operation on the data file: opened once, checked, locked, then its
// reads and writes, then closed (which drops the lock). Every write is
// journalled with the bytes it replaced, so one undo puts the file back as
// it was when the operation began.
class Operation
{
public:
    Operation(const QString &path, detail::Flush flush = detail::Flush::Yes)
        : m_path(path), m_name(QFile::encodeName(path)), m_flush(flush)
    {}
    // After the last write has been flushed, closing can tell nothing new
    // about it, and on Linux the descriptor is gone even when close fails,
    // so nothing could be put back through it: the result is not looked at.
    ~Operation()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

    Status open(Access access, IfMissing ifMissing);

    // The length once the lock was taken.
    std::int64_t length() const { return m_length; }
    bool writable() const { return m_writeError == 0; }
    Status cannotWrite(const QString &what = QStringLiteral("Cannot write to")) const
    {
        return systemError(what, m_path, m_writeError);
    }

    Status read(std::int64_t offset, QByteArray &bytes, std::size_t &got) const
    {
        return readAll(m_fd, m_path, offset, bytes, got);
    }
    // current, when given, holds the bytes now at offset as far as the file
    // reached when the operation began, so they need not be read again.
    Status write(std::int64_t offset, const QByteArray &bytes, const QByteArray *current = nullptr);
    // Puts back what the writes replaced and the length the file had; the
    // failure is returned, saying so if the repair failed too.
    Status undo(const Status &failed);
    // Takes the name away from the locked file: into the desktop's trash,
    // or where the trash cannot take it, deleted.
    Status removeName();

private:
    enum class Opened { Yes, Again, Failed };
    Opened openOnce(Access access, IfMissing ifMissing, Status &status);
    bool nameLeadsHere(struct stat &entry);
    Status unlinkName();

    struct Replaced
    {
        std::int64_t offset = 0;
        QByteArray bytes; // what stood there, up to the original length
        std::size_t gotIn = 0;
    };

    QString m_path;
    QByteArray m_name;
    detail::Flush m_flush;
    int m_fd = -1;
    int m_writeError = 0;
    std::int64_t m_length = 0;
    std::vector<Replaced> m_journal;
};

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
    if (sysStat(m_name, named) != 0 || named.st_dev != info.st_dev || named.st_ino != info.st_ino)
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
    if (status && m_flush == detail::Flush::Yes && sysFdatasync(m_fd) != 0)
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

// The folder and those above it that are missing, private to the user as
// the desktop makes them.
bool makeFolders(const QString &path)
{
    // Up to the nearest folder that exists, then made downwards from there.
    QStringList missing;
    for (QString folder = path;;) {
        struct stat info = {};
        if (::stat(QFile::encodeName(folder).constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return false;
            break;
        }
        const int error = errno;
        const QString parent = QFileInfo(folder).absolutePath();
        if (error != ENOENT || parent == folder)
            return false;
        missing.prepend(folder);
        folder = parent;
    }
    for (const QString &folder : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Qt 6.4 moves a file it finds no trash for into a "files" folder of the
// working folder and calls that a success. So the home trash is made first
// ($XDG_DATA_HOME/Trash, as a desktop makes it); where it cannot be, the
// trash is not asked.
bool homeTrashReady()
{
    const QString data = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    if (!QDir::isAbsolutePath(data) || !makeFolders(data))
        return false;
    const QByteArray trash = QFile::encodeName(data + QStringLiteral("/Trash"));
    if (::mkdir(trash.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info = {};
    return ::stat(trash.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The information file the trash keeps beside a file it holds.
QByteArray trashInfoOf(const QString &where)
{
    const QFileInfo moved(where);
    return QFile::encodeName(moved.absolutePath() + QStringLiteral("/../info/") + moved.fileName()
                             + QStringLiteral(".trashinfo"));
}

// Qt 6.4 writes the original path into the information file as it is,
// where the trash's readers decode it as a URL: a "%" in a folder name would
// keep the file from going back. A path that was written unescaped is a
// tail of the original one (an escaped one cannot be, where it differs).
void escapeTrashInfo(const QString &where, const QString &original)
{
    QFile info(QFile::decodeName(trashInfoOf(where)));
    if (!info.open(QIODevice::ReadOnly))
        return;
    QList<QByteArray> lines = info.readAll().split('\n');
    info.close();
    bool changed = false;
    for (QByteArray &line : lines) {
        if (!line.startsWith("Path="))
            continue;
        const QString written = QString::fromUtf8(line.mid(5));
        const QByteArray escaped = QUrl::toPercentEncoding(written, "/");
        if (!written.isEmpty() && original.endsWith(written) && escaped != line.mid(5)) {
            line = "Path=" + escaped;
            changed = true;
        }
    }
    if (!changed)
        return;
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (info.open(QIODevice::WriteOnly | QIODevice::Truncate))
        info.write(lines.join('\n') + '\n');
}

} // namespace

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

Status Operation::removeName()
{
    // Another copy waits for the lock before it touches the name, so it
    // cannot move it; any other program could, until the move itself, and
    // what went to the trash is looked at again afterwards.
    struct stat entry = {};
    if (!nameLeadsHere(entry))
        return replacedMeanwhile(m_path);
    QString where;
    if (homeTrashReady() && sysMoveToTrash(m_path, where)) {
        const QByteArray moved = QFile::encodeName(where);
        struct stat there = {};
        const bool ours = sysLstat(moved, there) == 0 && sameFile(there, entry);
        if (ours && QDir::isAbsolutePath(where)) {
            escapeTrashInfo(where, QFileInfo(m_path).absoluteFilePath());
            syncDirectoryOf(where);
            syncDirectoryOf(m_path);
            return Status::success();
        }
        // Not into a trash after all (beside the file, as above): deleted as
        // though the trash had refused it.
        ::unlink(trashInfoOf(where).constData());
        if (ours) {
            if (sysUnlink(moved) != 0)
                return systemError(QStringLiteral("Cannot delete"), m_path, errno);
            syncDirectoryOf(m_path);
            return Status::success();
        }
        // Another program's file had taken the name just before the move:
        // it goes back, unless the name has been taken again.
        ::renameat2(AT_FDCWD, moved.constData(), AT_FDCWD, m_name.constData(), RENAME_NOREPLACE);
        return replacedMeanwhile(m_path);
    }
    if (!nameLeadsHere(entry))
        return replacedMeanwhile(m_path);
    return unlinkName();
}

namespace {

bool allSpaces(const QByteArray &bytes)
{
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c == ' '; });
}

Status tooLong(const QString &path)
{
    return Status::failure(QStringLiteral("\"%1\" is too long to be a data file").arg(path));
}

Status notInTheFile(std::int32_t position)
{
    return Status::failure(QStringLiteral("Record position %1 is not in the file").arg(position));
}

Status wouldBeTooLong(const QString &path)
{
    return Status::failure(QStringLiteral("\"%1\" would grow past %2 bytes, the most a data file may hold")
                               .arg(path)
                               .arg(MaxDataFileLength));
}

} // namespace

void detail::setLockWait(std::chrono::milliseconds wait)
{
    lockWait = wait;
}

void detail::armFault(const Fault &fault)
{
    faults = FaultState{};
    faults.fault = fault;
}

int detail::systemCallsMade()
{
    return faults.calls;
}

bool detail::faultFired()
{
    return faults.fired;
}

QByteArray encodeRecord(const CallRecord &record)
{
    QByteArray bytes;
    bytes.reserve(RecordLength);
    // Go through SetField so a record filled in by hand still keeps the layout.
    CallRecord fitted = record;
    for (Field field : AllFields) {
        SetField(fitted, field, record[field]);
        bytes.append(CodePage::encode(fitted[field]));
    }
    return bytes;
}

CallRecord decodeRecord(const QByteArray &bytes)
{
    QByteArray whole = bytes.left(RecordLength);
    whole.resize(RecordLength, ' ');
    CallRecord record;
    for (Field field : AllFields)
        record[field] = CodePage::decode(whole.constData() + fieldOffset(field), fieldWidth(field));
    return record;
}

Status EnsureDataFile(const QString &path)
{
    Operation file(path);
    return file.open(Access::Read, IfMissing::Create);
}

Status DataFileLength(std::int32_t &length, const QString &path)
{
    Operation file(path);
    Status status = file.open(Access::Read, IfMissing::Fail);
    if (!status)
        return status;
    if (file.length() > MaxDataFileLength)
        return tooLong(path);
    length = static_cast<std::int32_t>(file.length());
    return Status::success();
}

std::int32_t RecordsInFile(std::int64_t length)
{
    // nearbyint rounds in the default mode, to nearest with halves to even.
    return static_cast<std::int32_t>(std::nearbyint(static_cast<double>(length) / RecordLength));
}

Status PutRecord(std::int32_t position, const CallRecord &record, const QString &path)
{
    return detail::putRecord(position, record, path, detail::Flush::Yes);
}

Status detail::putRecord(std::int32_t position, const CallRecord &record, const QString &path, Flush flush)
{
    if (position < 1)
        return notInTheFile(position);
    if (offsetOf(position) + RecordLength > MaxDataFileLength)
        return wouldBeTooLong(path);
    Operation file(path, flush);
    Status status = file.open(Access::Write, IfMissing::Create);
    if (!status)
        return status;
    if (!file.writable())
        return file.cannotWrite();
    status = file.write(offsetOf(position), encodeRecord(record));
    return status ? status : file.undo(status);
}

Status WriteBackRecord(std::int32_t position, const QByteArray &shown, const CallRecord &record, WriteBack &outcome,
                       const QString &path)
{
    if (position < 1)
        return notInTheFile(position);
    // A removed file is not created again, nor a shortened one filled up.
    Operation file(path);
    Status status = file.open(Access::Write, IfMissing::Fail);
    if (!status)
        return status;
    const std::int64_t offset = offsetOf(position);
    if (offset + RecordLength > file.length())
        return Status::failure(QStringLiteral("The file is now %1 bytes long and no longer holds record %2.")
                                   .arg(file.length())
                                   .arg(position));
    QByteArray now(RecordLength, ' ');
    std::size_t got = 0;
    status = file.read(offset, now, got);
    if (!status)
        return status;
    const QByteArray bytes = encodeRecord(record);
    if (now == bytes) {
        outcome = WriteBack::Unchanged;
        return Status::success();
    }
    if (now != shown) {
        outcome = WriteBack::Conflict;
        return Status::success();
    }
    if (!file.writable())
        return file.cannotWrite();
    status = file.write(offset, bytes, &now);
    if (!status)
        return file.undo(status);
    outcome = WriteBack::Written;
    return Status::success();
}

Status GetRecord(std::int32_t position, CallRecord &record, const QString &path)
{
    if (position < 1)
        return notInTheFile(position);
    Operation file(path);
    Status status = file.open(Access::Read, IfMissing::Create);
    if (!status)
        return status;
    QByteArray bytes(RecordLength, ' ');
    std::size_t got = 0;
    status = file.read(offsetOf(position), bytes, got);
    if (!status)
        return status;
    record = decodeRecord(bytes);
    return Status::success();
}

Status DeleteDataFile(const QString &path)
{
    // Removing a name asks only the folder; the file itself must be
    // writable too, or a write-protected file would go without a word.
    Operation file(path);
    Status status = file.open(Access::Write, IfMissing::Fail);
    if (!status)
        return status;
    if (!file.writable())
        return file.cannotWrite(QStringLiteral("Cannot delete"));
    return file.removeName();
}

Status ReadDataFile(QByteArray &contents, const QString &path)
{
    QByteArray bytes;
    std::int64_t length = 0;
    bool fits = true;
    Status status = ReadDataFileInPieces(
        [&](const char *data, std::size_t size, std::int64_t offset) {
            if (offset == 0) {
                fits = length <= MaxDataFileLength;
                if (!fits)
                    return false;
                bytes.reserve(static_cast<qsizetype>(length));
            }
            bytes.append(data, static_cast<qsizetype>(size));
            return true;
        },
        length, path);
    if (!status)
        return status;
    if (!fits)
        return tooLong(path);
    contents = bytes;
    return Status::success();
}

Status ReadDataFileInPieces(const std::function<bool(const char *data, std::size_t size, std::int64_t offset)> &consume,
                            std::int64_t &length, const QString &path)
{
    Operation file(path);
    Status status = file.open(Access::Read, IfMissing::Fail);
    if (!status)
        return status;
    length = file.length();
    QByteArray piece(static_cast<qsizetype>(std::min<std::int64_t>(length, DataFilePieceSize)), Qt::Uninitialized);
    for (std::int64_t offset = 0; offset < length;) {
        piece.resize(static_cast<qsizetype>(std::min<std::int64_t>(length - offset, DataFilePieceSize)));
        std::size_t got = 0;
        status = file.read(offset, piece, got);
        if (!status)
            return status;
        // Shorter than the lock saw: another program cut it, and the read ends there.
        if (got == 0 || !consume(piece.constData(), got, offset))
            break;
        offset += static_cast<std::int64_t>(got);
    }
    return Status::success();
}

std::int32_t AppendPosition(std::int64_t length, bool lastRecordBlank)
{
    const std::int64_t whole = (length + RecordLength - 1) / RecordLength;
    if (whole == 0)
        return 1;
    return static_cast<std::int32_t>(lastRecordBlank ? whole : whole + 1);
}

Status AppendCall(const CallRecord &call, AppendResult &result, const QString &path)
{
    return detail::appendCall(call, result, path, detail::Flush::Yes);
}

Status detail::appendCall(const CallRecord &call, AppendResult &result, const QString &path, Flush flush)
{
    Operation file(path, flush);
    Status status = file.open(Access::Write, IfMissing::Create);
    if (!status)
        return status;
    if (!file.writable())
        return file.cannotWrite();
    const std::int64_t length = file.length();
    if (length > MaxDataFileLength)
        return tooLong(path);

    // The last record as far as the file holds it; a partial one counts as
    // padded with spaces.
    const std::int64_t whole = (length + RecordLength - 1) / RecordLength;
    QByteArray last;
    if (whole > 0) {
        last.resize(static_cast<qsizetype>(length - (whole - 1) * RecordLength));
        std::size_t got = 0;
        status = file.read((whole - 1) * RecordLength, last, got);
        if (!status)
            return status;
        last.resize(static_cast<qsizetype>(got));
    }
    const bool lastBlank = whole > 0 && allSpaces(last);
    const std::int32_t position = AppendPosition(length, lastBlank);
    if (offsetOf(position + 1) + RecordLength > MaxDataFileLength)
        return wouldBeTooLong(path);

    const std::int64_t padded = whole * RecordLength;
    if (padded > length) {
        status = file.write(length, QByteArray(static_cast<qsizetype>(padded - length), ' '));
        if (!status)
            return file.undo(status);
    }
    status = file.write(offsetOf(position), encodeRecord(call), lastBlank ? &last : nullptr);
    if (!status)
        return file.undo(status);
    status = file.write(offsetOf(position + 1), QByteArray(RecordLength, ' '));
    if (!status)
        return file.undo(status);

    result.callPosition = position;
    result.blankPosition = position + 1;
    return Status::success();
}

} // namespace PhoneData
