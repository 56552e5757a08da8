// SPDX-License-Identifier: MIT
#include "credits_file.h"

#include "code_page.h"
#include "replace_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Credits {

namespace {

// A descriptor closed on every way out.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

enum class Links { Followed, Refused };

// Up to MaxBytes of the regular file at path, without blocking on anything
// else; false when it is no regular file (or, with links refused, a link)
// or cannot be read.
bool readRegularFile(const QString &path, QByteArray &bytes, Links links = Links::Followed)
{
    const QByteArray name = QFile::encodeName(path);
    // Not even opened when the name is something else: opening a device can
    // have effects of its own.
    struct stat before = {};
    const int looked =
        links == Links::Followed ? ::stat(name.constData(), &before) : ::lstat(name.constData(), &before);
    if (looked != 0 || !S_ISREG(before.st_mode))
        return false;
    // O_NONBLOCK: a FIFO put there since the check opens at once, and is
    // then refused by the same test on what was opened.
    const int noFollow = links == Links::Refused ? O_NOFOLLOW : 0;
    Descriptor fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | noFollow));
    if (fd.get() < 0)
        return false;
    struct stat opened = {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return false;
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

    bytes.resize(static_cast<qsizetype>(std::min<off_t>(std::max<off_t>(opened.st_size, 0), MaxBytes)));
    qsizetype have = 0;
    for (;;) {
        // A file that grew since fstat is read on, up to the cap.
        if (have == bytes.size()) {
            if (have >= MaxBytes)
                break;
            bytes.resize(std::min<qsizetype>(std::max<qsizetype>(have * 2, 4096), MaxBytes));
        }
        const ssize_t got = ::read(fd.get(), bytes.data() + have, static_cast<size_t>(bytes.size() - have));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            break;
        have += got;
    }
    bytes.truncate(have);
    return true;
}

} // namespace

QByteArray fileBytes()
{
    static const char *const lines[] = {
        "DIALVANE", "", "", "", "", "CODED BY", "", "Quennell", "", "", "June-July 2000", "",
    };
    QByteArray bytes;
    for (const char *line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}

bool writeFile(const QString &path)
{
    const QByteArray bytes = fileBytes();
    // A file that already is what a new one would be is left as it is, so
    // the usual start does not wait for a flush to the disk.
    QByteArray held;
    if (readRegularFile(path, held, Links::Refused) && held == bytes)
        return true;
    return ReplaceFile::write(path, bytes) == 0;
}

ReadResult readFile(const QString &path)
{
    ReadResult result;
    QByteArray bytes;
    if (!readRegularFile(path, bytes))
        return result;
    result.opened = true;

    qsizetype start = 0;
    const qsizetype size = bytes.size();
    while (start < size && result.lines.size() < MaxLines) {
        qsizetype end = bytes.indexOf('\r', start);
        if (end < 0)
            end = size;
        result.lines.append(CodePage::decode(bytes.constData() + start, end - start));
        start = end + 1;
        if (end < size && start < size && bytes.at(start) == '\n')
            ++start;
    }
    return result;
}

QStringList readForAboutWindow()
{
    const ReadResult beside = readFile(QDir(QCoreApplication::applicationDirPath()).filePath(FileName));
    if (beside.opened)
        return beside.lines;
    return readFile(FileName).lines;
}

} // namespace Credits

void WriteCreditsFile()
{
    Credits::writeFile(Credits::FileName);
}
