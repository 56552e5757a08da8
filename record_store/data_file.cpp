#include "data_file.h"

#include "code_page.h"
#include "data_file_detail.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PhoneData {

namespace {

QString systemError(const QString &what, const QString &path, int error)
{
    return QStringLiteral("%1 \"%2\": %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error)));
}

// Closes the descriptor however the operation ends.
class FileHandle
{
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;

    int fd() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // Closing after a write can still report a lost write on some file systems.
    int close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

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

// Opens for reading and writing, creating the file when it is missing. A
// write-protected file still opens for reading, so it can be shown; then
// writeError says why it could not be opened for writing.
int openRecordFile(const QString &path, int &writeError)
{
    const QByteArray name = QFile::encodeName(path);
    writeError = 0;
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        syncDirectoryOf(path);
        return fd;
    }
    if (errno == EEXIST) {
        fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
        if (fd >= 0)
            return fd;
    }
    writeError = errno;
    fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        errno = writeError;
    return fd;
}

// Reads up to bytes.size() bytes at offset into bytes; got counts those read
// before the end of the file, and the rest of bytes is left as it was.
Status readAll(int fd, const QString &path, std::int64_t offset, QByteArray &bytes, std::size_t &got)
{
    const std::size_t wanted = static_cast<std::size_t>(bytes.size());
    got = 0;
    while (got < wanted) {
        const ssize_t n = ::pread(fd, bytes.data() + got, wanted - got,
                                  static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Status::failure(systemError(QStringLiteral("Cannot read"), path, errno));
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return Status::success();
}

// Reads up to bytes.size() bytes at offset; what lies beyond the end of the
// file is left as it was in bytes.
Status readAt(const QString &path, std::int64_t offset, QByteArray &bytes)
{
    int writeError = 0;
    FileHandle file(openRecordFile(path, writeError));
    if (!file.isOpen())
        return Status::failure(systemError(QStringLiteral("Cannot open"), path, errno));
    std::size_t got = 0;
    return readAll(file.fd(), path, offset, bytes, got);
}

// Writes all of bytes at offset, or fails; done counts the bytes that got in
// either way, as a write cut short by a full disk leaves them.
Status writeAll(int fd, const QString &path, std::int64_t offset, const char *data, std::size_t left,
                std::size_t &done)
{
    done = 0;
    off_t at = static_cast<off_t>(offset);
    while (left > 0) {
        const ssize_t written = ::pwrite(fd, data, left, at);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return Status::failure(systemError(QStringLiteral("Cannot write to"), path, errno));
        }
        // No progress and no error: treat it as a full disk rather than spin.
        if (written == 0)
            return Status::failure(systemError(QStringLiteral("Cannot write to"), path, ENOSPC));
        data += written;
        done += static_cast<std::size_t>(written);
        left -= static_cast<std::size_t>(written);
        at += written;
    }
    return Status::success();
}

enum class OnFailure { Leave, PutBack };

Status writeAt(const QString &path, std::int64_t offset, const QByteArray &bytes, detail::Flush flush,
               OnFailure onFailure = OnFailure::Leave)
{
    int writeError = 0;
    FileHandle file(openRecordFile(path, writeError));
    if (!file.isOpen())
        return Status::failure(systemError(QStringLiteral("Cannot open"), path, errno));
    if (writeError != 0)
        return Status::failure(systemError(QStringLiteral("Cannot write to"), path, writeError));

    // What the write replaces, so a failed write can be undone.
    struct stat info{};
    QByteArray before;
    if (onFailure == OnFailure::PutBack) {
        if (::fstat(file.fd(), &info) != 0)
            return Status::failure(systemError(QStringLiteral("Cannot read the length of"), path, errno));
        const std::int64_t kept = std::clamp<std::int64_t>(info.st_size - offset, 0, bytes.size());
        before.resize(static_cast<qsizetype>(kept));
        std::size_t got = 0;
        const Status read = readAll(file.fd(), path, offset, before, got);
        if (!read)
            return read;
        before.resize(static_cast<qsizetype>(got));
    }

    std::size_t written = 0;
    Status status =
        writeAll(file.fd(), path, offset, bytes.constData(), static_cast<std::size_t>(bytes.size()), written);
    if (status && flush == detail::Flush::Yes && ::fdatasync(file.fd()) != 0)
        status = Status::failure(systemError(QStringLiteral("Cannot flush"), path, errno));

    if (!status && onFailure == OnFailure::PutBack) {
        // Only what got in goes back: those bytes fit where they stand, so
        // this succeeds where the rest was cut short by a full disk.
        std::size_t restored = 0;
        Status repaired = writeAll(file.fd(), path, offset, before.constData(),
                                   std::min(written, static_cast<std::size_t>(before.size())), restored);
        if (repaired && ::ftruncate(file.fd(), info.st_size) != 0)
            repaired = Status::failure(systemError(QStringLiteral("Cannot restore"), path, errno));
        if (repaired && ::fdatasync(file.fd()) != 0)
            repaired = Status::failure(systemError(QStringLiteral("Cannot flush"), path, errno));
        if (!repaired)
            status.reason += QStringLiteral("; the record could not be put back: ") + repaired.reason;
        return status;
    }
    if (!status)
        return status;
    if (file.close() != 0)
        return Status::failure(systemError(QStringLiteral("Cannot close"), path, errno));
    return Status::success();
}

Status truncateTo(const QString &path, std::int64_t length)
{
    const QByteArray name = QFile::encodeName(path);
    FileHandle file(::open(name.constData(), O_RDWR | O_CLOEXEC));
    if (!file.isOpen())
        return Status::failure(systemError(QStringLiteral("Cannot open"), path, errno));
    if (::ftruncate(file.fd(), static_cast<off_t>(length)) != 0 || ::fdatasync(file.fd()) != 0)
        return Status::failure(systemError(QStringLiteral("Cannot restore"), path, errno));
    return Status::success();
}

std::int64_t offsetOf(std::int32_t position)
{
    return (static_cast<std::int64_t>(position) - 1) * RecordLength;
}

} // namespace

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
    int writeError = 0;
    FileHandle file(openRecordFile(path, writeError));
    if (!file.isOpen())
        return Status::failure(systemError(QStringLiteral("Cannot open or create"), path, errno));
    return Status::success();
}

Status DataFileLength(std::int32_t &length, const QString &path)
{
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return Status::failure(systemError(QStringLiteral("Cannot read the length of"), path, errno));
    if (info.st_size > std::numeric_limits<std::int32_t>::max())
        return Status::failure(QStringLiteral("\"%1\" is too long to be a data file").arg(path));
    length = static_cast<std::int32_t>(info.st_size);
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
        return Status::failure(QStringLiteral("Record position %1 is not in the file").arg(position));
    return writeAt(path, offsetOf(position), encodeRecord(record), flush, OnFailure::PutBack);
}

Status GetRecord(std::int32_t position, CallRecord &record, const QString &path)
{
    if (position < 1)
        return Status::failure(QStringLiteral("Record position %1 is not in the file").arg(position));
    QByteArray bytes(RecordLength, ' ');
    const Status status = readAt(path, offsetOf(position), bytes);
    if (!status)
        return status;
    record = decodeRecord(bytes);
    return Status::success();
}

Status DeleteDataFile(const QString &path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        return Status::failure(systemError(QStringLiteral("Cannot delete"), path, errno));
    syncDirectoryOf(path);
    return Status::success();
}

Status ReadDataFile(QByteArray &contents, const QString &path)
{
    FileHandle file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen())
        return Status::failure(systemError(QStringLiteral("Cannot open"), path, errno));
    struct stat info{};
    if (::fstat(file.fd(), &info) != 0)
        return Status::failure(systemError(QStringLiteral("Cannot read the length of"), path, errno));
    if (info.st_size > std::numeric_limits<std::int32_t>::max())
        return Status::failure(QStringLiteral("\"%1\" is too long to be a data file").arg(path));
    QByteArray bytes(static_cast<qsizetype>(info.st_size), Qt::Uninitialized);
    std::size_t got = 0;
    const Status status = readAll(file.fd(), path, 0, bytes, got);
    if (!status)
        return status;
    bytes.resize(static_cast<qsizetype>(got));
    contents = bytes;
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
    Status status = EnsureDataFile(path);
    if (!status)
        return status;
    std::int32_t length = 0;
    status = DataFileLength(length, path);
    if (!status)
        return status;

    const std::int64_t whole = (static_cast<std::int64_t>(length) + RecordLength - 1) / RecordLength;
    if (whole >= std::numeric_limits<std::int32_t>::max())
        return Status::failure(QStringLiteral("\"%1\" holds too many records").arg(path));

    // Puts the file back as it was before this call. Below the old length the
    // steps only ever overwrite spaces, so spaces are what goes back there.
    // Nothing is written that is already right: a write-protected file or a
    // full disk must not turn a failed append into a failed repair.
    auto undo = [&](const Status &failed, std::int32_t overwritten) {
        Status repaired = Status::success();
        if (overwritten > 0 && offsetOf(overwritten) < length) {
            const std::int64_t from = offsetOf(overwritten);
            QByteArray now(static_cast<qsizetype>(length - from), ' ');
            repaired = readAt(path, from, now);
            qsizetype first = 0;
            qsizetype end = now.size();
            while (first < end && now.at(first) == ' ')
                ++first;
            while (end > first && now.at(end - 1) == ' ')
                --end;
            if (repaired && first < end)
                repaired = writeAt(path, from + first, QByteArray(end - first, ' '), Flush::Yes);
        }
        struct stat info{};
        if (repaired && (::stat(QFile::encodeName(path).constData(), &info) != 0 || info.st_size != length))
            repaired = truncateTo(path, length);
        if (!repaired)
            return Status::failure(failed.reason + QStringLiteral("; the file could not be put back: ")
                                   + repaired.reason);
        return failed;
    };

    const std::int64_t padded = whole * RecordLength;
    if (padded > length) {
        status = writeAt(path, length, QByteArray(static_cast<qsizetype>(padded - length), ' '), flush);
        if (!status)
            return undo(status, 0);
    }

    bool lastBlank = false;
    if (whole > 0) {
        CallRecord last;
        status = GetRecord(static_cast<std::int32_t>(whole), last, path);
        if (!status)
            return undo(status, 0);
        lastBlank = last.isBlank();
    }

    const std::int32_t position = AppendPosition(length, lastBlank);
    status = putRecord(position, call, path, flush);
    if (!status)
        return undo(status, position);
    status = putRecord(position + 1, CallRecord(), path, flush);
    if (!status)
        return undo(status, position);

    result.callPosition = position;
    result.blankPosition = position + 1;
    return Status::success();
}

} // namespace PhoneData
