// SPDX-License-Identifier: MIT
// The output of a command: -o's file replaced whole or written directly.
#include "cli/destination.h"

#include "cli/console.h"
#include "cli/exit_status.h"

#include <QFile>
#include <QFileInfo>

#include <bitset>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CallsTool {

namespace {

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("is a directory");
    if (S_ISBLK(mode))
        return QStringLiteral("is a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("is a socket");
    return QStringLiteral("is not a regular file");
}

// The descriptors open at start, as noteInheritedDescriptors found them;
// numbers above these are never inherited ones here.
constexpr int NotedDescriptors = 256;
std::bitset<NotedDescriptors> inheritedDescriptors;
bool descriptorsNoted = false;

bool wasInherited(int fd)
{
    if (!descriptorsNoted)
        return fd >= 0 && fd <= 2;
    return fd >= 0 && fd < NotedDescriptors && inheritedDescriptors.test(static_cast<std::size_t>(fd));
}

// The descriptor a name stands for (/dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N), or -1 for any other name.
int descriptorNamed(const QString &path)
{
    if (path == QLatin1String("/dev/stdout"))
        return 1;
    if (path == QLatin1String("/dev/stderr"))
        return 2;
    for (const QLatin1String folder : {QLatin1String("/dev/fd/"), QLatin1String("/proc/self/fd/")}) {
        if (!path.startsWith(folder))
            continue;
        const QString number = path.mid(folder.size());
        bool digits = !number.isEmpty() && number.size() <= 9;
        for (const QChar c : number)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        return digits ? number.toInt() : -1;
    }
    return -1;
}

} // namespace

bool leadsToNothing(const QByteArray &name)
{
    struct stat info = {};
    struct stat target = {};
    return ::lstat(name.constData(), &info) == 0 && S_ISLNK(info.st_mode) && ::stat(name.constData(), &target) != 0
           && errno == ENOENT;
}

QString symbolicLinkRefused()
{
    return QStringLiteral("is a symbolic link; give the file it points to");
}

void noteInheritedDescriptors()
{
    for (int fd = 0; fd < NotedDescriptors; ++fd)
        inheritedDescriptors.set(static_cast<std::size_t>(fd), ::fcntl(fd, F_GETFD) != -1);
    descriptorsNoted = true;
}

// Where -o writes. A new name or a regular file is replaced through a
// temporary file beside it, renamed over the name only once every byte is on
// disk: a reader sees the old file or the whole new one, and the new one keeps
// the old one's mode and owner. A FIFO or a character device (/dev/null, a
// terminal) is written to directly, also through a symbolic link such as
// /proc/self/fd/1; nothing else is ever written to or replaced: a folder, a
// socket, a block device, and a symbolic link to a file or to nothing are
// refused, so a link itself is never replaced. A name that stands for an
// open descriptor (/dev/stdout, /dev/fd/N) is that descriptor, whatever it
// is open to: `-o /dev/stdout > file` writes into the file, from where the
// descriptor stands, as a shell's redirection asks.
class Destination
{
public:
    explicit Destination(QString path) : m_path(std::move(path)), m_target(QFile::encodeName(m_path)) {}
    Destination(const Destination &) = delete;
    Destination &operator=(const Destination &) = delete;
    ~Destination()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_temporary.isEmpty())
            ::unlink(m_temporary.constData());
    }

    int fd() const { return m_fd; }

    // ExitOk, or ExitCannotWrite with the message printed.
    int open()
    {
        if (const int named = descriptorNamed(m_path); named >= 0)
            return openDescriptor(named);
        struct stat info = {};
        if (::lstat(m_target.constData(), &info) != 0) {
            if (errno != ENOENT)
                return fail(errno);
            return openTemporary(nullptr);
        }
        if (S_ISLNK(info.st_mode)) {
            struct stat target = {};
            if (::stat(m_target.constData(), &target) != 0 || !(S_ISFIFO(target.st_mode) || S_ISCHR(target.st_mode)))
                return refuse(symbolicLinkRefused());
            return openDirect();
        }
        if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))
            return openDirect();
        if (!S_ISREG(info.st_mode))
            return refuse(kindOf(info.st_mode));
        return openTemporary(&info);
    }

    // After the last write: the temporary file takes the name. writeError is
    // that of the writes, 0 when they all worked.
    int finish(int writeError)
    {
        int error = writeError;
        if (error == 0 && !m_temporary.isEmpty() && ::fsync(m_fd) != 0)
            error = errno;
        if (error == 0 && !m_temporary.isEmpty())
            keepAttributes();
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 && error == 0 && !m_temporary.isEmpty())
            error = errno;
        if (error == 0 && !m_temporary.isEmpty()) {
            if (::rename(m_temporary.constData(), m_target.constData()) != 0)
                error = errno;
            else
                m_temporary.clear();
        }
        if (error != 0)
            return fail(error);
        return ExitOk;
    }

private:
    int fail(int error) const
    {
        printError(m_path + QStringLiteral(": cannot write: ") + errorText(error));
        return ExitCannotWrite;
    }
    int refuse(const QString &why) const
    {
        printError(m_path + QStringLiteral(": ") + why + QStringLiteral("; not written"));
        return ExitCannotWrite;
    }

    int openTemporary(const struct stat *old)
    {
        const QFileInfo info(m_path);
        QByteArray temporary =
            QFile::encodeName(info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
        m_fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (m_fd < 0)
            return fail(errno);
        m_temporary = temporary;
        if (old) {
            m_mode = old->st_mode & 0777;
            m_uid = old->st_uid;
            m_gid = old->st_gid;
            m_keepOwner = true;
        } else {
            // mkstemp makes the file private; a new export is an ordinary file.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            m_mode = 0666 & ~mask;
        }
        return ExitOk;
    }

    int openDescriptor(int named)
    {
        if (!wasInherited(named))
            return fail(EBADF);
        const int flags = ::fcntl(named, F_GETFL);
        if (flags < 0)
            return fail(errno);
        if ((flags & O_ACCMODE) == O_RDONLY)
            return refuse(QStringLiteral("is not open for writing"));
        m_fd = ::fcntl(named, F_DUPFD_CLOEXEC, 3);
        if (m_fd < 0)
            return fail(errno);
        return ExitOk;
    }

    // Never O_CREAT: a node that went away is not made a regular file here.
    // O_NONBLOCK so a FIFO nobody reads fails at once instead of waiting.
    int openDirect()
    {
        m_fd = ::open(m_target.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) {
            if (errno == ENXIO)
                return refuse(QStringLiteral("is a FIFO that nothing reads"));
            return fail(errno);
        }
        struct stat info = {};
        if (::fstat(m_fd, &info) != 0)
            return fail(errno);
        if (!S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode))
            return refuse(QStringLiteral("changed while it was opened"));
        const int flags = ::fcntl(m_fd, F_GETFL);
        if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            return fail(errno);
        return ExitOk;
    }

    // The old file's owner where the user may give it (root, or a group the
    // user is in), and its mode; a failure to keep the owner is no failure.
    void keepAttributes()
    {
        if (m_keepOwner && ::fchown(m_fd, m_uid, m_gid) != 0 && ::fchown(m_fd, static_cast<uid_t>(-1), m_gid) != 0) {
            // The new file stays the user's own, with the old mode.
        }
        ::fchmod(m_fd, m_mode);
    }

    QString m_path;
    QByteArray m_target;
    QByteArray m_temporary; // empty when written directly, or once renamed
    int m_fd = -1;
    mode_t m_mode = 0644;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_keepOwner = false;
};

namespace {

bool sameFile(const QString &a, const QString &b)
{
    struct stat first = {};
    struct stat second = {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0
           && ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev
           && first.st_ino == second.st_ino;
}

} // namespace

CommandOutput::CommandOutput() = default;
CommandOutput::~CommandOutput() = default;

int CommandOutput::open(const QString &output, const QString &path)
{
    if (!output.isEmpty()) {
        if (sameFile(output, path)) {
            printError(output + QStringLiteral(": is the data file itself; choose another output file"));
            return ExitCannotWrite;
        }
        m_destination = std::make_unique<Destination>(output);
        const int status = m_destination->open();
        if (status != ExitOk)
            return status;
    }
    m_outputFd = m_destination ? m_destination->fd() : STDOUT_FILENO;
    m_out.emplace(m_outputFd);
    return ExitOk;
}

bool CommandOutput::flushPiece()
{
    return m_out->flush();
}

int CommandOutput::finish(const ReadResult &read, int status)
{
    if (!read.ok && !read.stopped) {
        printError(read.error);
        return int(ExitUnreadable);
    }
    Writer &out = *m_out;
    out.flush();
    const int error = out.error();
    if (m_destination) {
        const int written = m_destination->finish(error);
        return written != ExitOk ? written : status;
    }
    if (error != 0) {
        printError(QStringLiteral("standard output: ") + errorText(error));
        return int(ExitCannotWrite);
    }
    return status;
}

} // namespace CallsTool
