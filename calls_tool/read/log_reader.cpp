// SPDX-License-Identifier: MIT
#include "read/log_reader.h"

#include "data_file.h"
#include "phone_data.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/stat.h>

namespace CallsTool {

namespace {

using PhoneData::RecordLength;
constexpr std::size_t Record = RecordLength;

QString errorText(int error)
{
    switch (error) {
    case ENOENT: return QStringLiteral("no such file");
    case EACCES: return QStringLiteral("permission denied");
    case EISDIR: return QStringLiteral("is a directory");
    default: break;
    }
    QString text = QString::fromLocal8Bit(std::strerror(error));
    if (!text.isEmpty())
        text[0] = text.at(0).toLower();
    return text;
}

// The store refuses anything but a regular file with EINVAL; the name of the
// kind is shorter and plainer. Only stat: nothing is opened.
QString notRegularText(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QString();
    if (S_ISFIFO(info.st_mode))
        return QStringLiteral("is a FIFO, not a data file");
    if (S_ISCHR(info.st_mode))
        return QStringLiteral("is a character device, not a data file");
    if (S_ISBLK(info.st_mode))
        return QStringLiteral("is a block device, not a data file");
    if (S_ISSOCK(info.st_mode))
        return QStringLiteral("is a socket, not a data file");
    return QString();
}

// Cuts the pieces into records and hands them on in runs once they are
// known to be calls: every record but the last is one, the last only when it
// is not blank.
class RecordStream
{
public:
    // recordsBefore: the whole records before the first piece fed.
    RecordStream(const RunVisitor &visit, std::int64_t recordsBefore)
        : m_records(recordsBefore), m_bytes(recordsBefore * std::int64_t(Record)), m_visit(visit)
    {}

    bool feed(const char *data, std::size_t size)
    {
        m_bytes += static_cast<std::int64_t>(size);
        if (m_carrySize > 0) {
            const std::size_t take = std::min(Record - m_carrySize, size);
            std::memcpy(m_carry.data() + m_carrySize, data, take);
            m_carrySize += take;
            data += take;
            size -= take;
            if (m_carrySize < Record)
                return true;
            m_carrySize = 0;
            if (!push(m_carry.data(), 1))
                return false;
        }
        const std::size_t whole = size / Record;
        if (!push(data, whole))
            return false;
        // The piece's memory goes away, and the carry is about to be
        // refilled: the record still held is copied out first.
        if (m_held && m_held != m_last.data()) {
            std::memcpy(m_last.data(), m_held, Record);
            m_held = m_last.data();
        }
        if (size > whole * Record) {
            m_carrySize = size - whole * Record;
            std::memcpy(m_carry.data(), data + whole * Record, m_carrySize);
        }
        return true;
    }

    // lastRecordBlank: whether the last record was blank when the read
    // began; it may hold a call appended since.
    bool finish(Shape &shape, bool lastRecordBlank)
    {
        shape.partialBytes = static_cast<std::int64_t>(m_carrySize);
        if (m_carrySize > 0) {
            std::memset(m_carry.data() + m_carrySize, ' ', Record - m_carrySize);
            m_carrySize = 0;
            if (!push(m_carry.data(), 1))
                return false;
        }
        shape.length = m_bytes;
        shape.records = m_records;
        shape.lastRecordBlank = lastRecordBlank;
        shape.calls = PhoneData::AppendPosition(m_bytes, shape.lastRecordBlank) - 1;
        if (shape.calls == m_records && m_held)
            return m_visit(m_held, 1, m_records);
        return true;
    }

private:
    // count new records from `records`: the one held before and all but the
    // last of them are calls, and the last is held in turn.
    bool push(const char *records, std::size_t count)
    {
        if (count == 0)
            return true;
        if (m_held && !m_visit(m_held, 1, m_records))
            return false;
        if (count > 1 && !m_visit(records, count - 1, m_records + 1))
            return false;
        m_records += static_cast<std::int64_t>(count);
        m_held = records + (count - 1) * Record;
        return true;
    }

    std::int64_t m_records;
    std::int64_t m_bytes;
    const RunVisitor &m_visit;
    std::array<char, Record> m_carry{}; // a record split between two pieces
    std::size_t m_carrySize = 0;
    std::array<char, Record> m_last{}; // the held record once its piece is gone
    const char *m_held = nullptr;      // the latest record, not yet known to be a call
};

} // namespace

bool allSpaces(const char *data, std::size_t size)
{
    constexpr std::uint64_t Spaces = 0x2020202020202020ULL;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + i, 8);
        if (word != Spaces)
            return false;
    }
    for (; i < size; ++i) {
        if (data[i] != ' ')
            return false;
    }
    return true;
}

namespace {

// Why the read failed, in the words of the other commands ("PATH: no such
// file"); empty when it did not.
QString readFailure(const PhoneData::Status &status, bool tooLong, const QString &path)
{
    if (status)
        return tooLong ? path + QStringLiteral(": too long to be a data file") : QString();
    QString text;
    if (status.error == EINVAL)
        text = notRegularText(path);
    if (text.isEmpty() && status.error != 0)
        text = errorText(status.error);
    return text.isEmpty() ? status.reason : path + QStringLiteral(": ") + text;
}

QString changedText(const QString &path, PhoneData::DataFileReading::Still still)
{
    if (still == PhoneData::DataFileReading::Still::Replaced)
        return path + QStringLiteral(": another program replaced or removed it while it was read");
    return path + QStringLiteral(": another program cut it short while it was read");
}

} // namespace

LogReading::LogReading(const QString &path)
    : m_path(path), m_file(std::make_unique<PhoneData::DataFileReading>(path))
{}

LogReading::~LogReading() = default;

// Under the first lock: the length, and whether the last record is blank.
bool LogReading::open(ReadResult &result)
{
    PhoneData::Status status = m_file->open();
    const std::int64_t length = m_file->length();
    result.error = readFailure(status, length > PhoneData::MaxDataFileLength, m_path);
    if (!result.error.isEmpty())
        return false;
    if (length > 0) {
        const std::int64_t start = (length - 1) / std::int64_t(Record) * std::int64_t(Record);
        QByteArray last(static_cast<qsizetype>(length - start), Qt::Uninitialized);
        std::size_t got = 0;
        status = m_file->read(start, last, got);
        result.error = readFailure(status, false, m_path);
        if (!result.error.isEmpty())
            return false;
        if (got < static_cast<std::size_t>(last.size())) {
            result.error = changedText(m_path, PhoneData::DataFileReading::Still::Shorter);
            return false;
        }
        m_lastBlank = allSpaces(last.constData(), got);
    }
    m_opened = true;
    return true;
}

bool LogReading::lockAgain(ReadResult &result)
{
    auto still = PhoneData::DataFileReading::Still::Same;
    const PhoneData::Status status = m_file->retake(still);
    result.error = readFailure(status, false, m_path);
    if (result.error.isEmpty() && still != PhoneData::DataFileReading::Still::Same)
        result.error = changedText(m_path, still);
    if (!result.error.isEmpty())
        m_file->release();
    return result.error.isEmpty();
}

ReadResult LogReading::readRuns(const RunVisitor &visit, Shape &shape, const PieceDone &pieceDone, std::int64_t from)
{
    ReadResult result;
    shape = Shape();
    shape.path = m_path;
    bool locked = !m_opened;
    if (!m_opened && !open(result))
        return result;
    const std::int64_t length = m_file->length();
    const std::int64_t before = std::clamp<std::int64_t>(from - 1, 0, length / std::int64_t(Record));
    RecordStream stream(visit, before);
    QByteArray piece;
    for (std::int64_t offset = before * std::int64_t(Record); offset < length;) {
        if (!locked && !lockAgain(result))
            return result;
        piece.resize(static_cast<qsizetype>(std::min<std::int64_t>(length - offset, PhoneData::DataFilePieceSize)));
        std::size_t got = 0;
        const PhoneData::Status status = m_file->read(offset, piece, got);
        m_file->release();
        locked = false;
        result.error = readFailure(status, false, m_path);
        if (result.error.isEmpty() && got < static_cast<std::size_t>(piece.size()))
            result.error = changedText(m_path, PhoneData::DataFileReading::Still::Shorter);
        if (!result.error.isEmpty())
            return result;
        offset += static_cast<std::int64_t>(got);
        if (!stream.feed(piece.constData(), got) || (pieceDone && !pieceDone())) {
            result.stopped = true;
            return result;
        }
    }
    m_file->release();
    if (!stream.finish(shape, m_lastBlank)) {
        result.stopped = true;
        return result;
    }
    result.ok = true;
    return result;
}

ReadResult LogReading::read(const CallVisitor &visit, Shape &shape, const PieceDone &pieceDone)
{
    return readRuns(
        [&](const char *records, std::size_t count, std::int64_t first) {
            for (std::size_t i = 0; i < count; ++i) {
                if (!visit(records + i * Record, first + static_cast<std::int64_t>(i)))
                    return false;
            }
            return true;
        },
        shape, pieceDone);
}

ReadResult readCalls(const QString &path, const CallVisitor &visit, Shape &shape)
{
    return LogReading(path).read(visit, shape);
}

ReadResult readCallRuns(const QString &path, const RunVisitor &visit, Shape &shape)
{
    return LogReading(path).readRuns(visit, shape);
}

ParallelReadResult readRecordsInParallel(const QString &path, const RecordsStart &start, const RunVisitor &visit,
                                         Shape &shape, int threads)
{
    ParallelReadResult result;
    shape = Shape();
    shape.path = path;
    std::int64_t underLock = 0;
    bool tooLong = false;
    std::atomic<bool> stopped{false};
    std::array<char, Record> last{}; // the file's last record, padded
    std::int64_t length = 0;
    const PhoneData::Status status = PhoneData::ReadDataFileInParallel(
        [&](std::int64_t total) {
            underLock = total;
            tooLong = total > PhoneData::MaxDataFileLength;
            if (tooLong || !start((total + std::int64_t(Record) - 1) / std::int64_t(Record))) {
                stopped = !tooLong;
                return false;
            }
            return true;
        },
        [&](const char *data, std::size_t size, std::int64_t offset) {
            // Pieces hold whole records, and only the file's last piece may
            // end in a partial one.
            const std::int64_t first = offset / std::int64_t(Record) + 1;
            const std::size_t whole = size / Record;
            if (whole > 0 && !visit(data, whole, first)) {
                stopped = true;
                return false;
            }
            const char *final = whole > 0 ? data + (whole - 1) * Record : nullptr;
            std::array<char, Record> padded{};
            if (size > whole * Record) {
                std::memcpy(padded.data(), data + whole * Record, size - whole * Record);
                std::memset(padded.data() + (size - whole * Record), ' ', Record - (size - whole * Record));
                if (!visit(padded.data(), 1, first + std::int64_t(whole))) {
                    stopped = true;
                    return false;
                }
                final = padded.data();
            }
            // One piece ends where the lock saw the file end.
            if (final && offset + std::int64_t(size) == underLock)
                std::memcpy(last.data(), final, Record);
            return true;
        },
        length, threads, path);
    result.error = readFailure(status, tooLong, path);
    if (!result.error.isEmpty())
        return result;
    result.stopped = stopped;
    if (result.stopped)
        return result;
    if (length < underLock) {
        result.cut = true;
        result.error = path + QStringLiteral(": another program cut it short while it was read");
        return result;
    }
    shape.length = length;
    shape.records = (length + std::int64_t(Record) - 1) / std::int64_t(Record);
    shape.partialBytes = length % std::int64_t(Record);
    shape.lastRecordBlank = shape.records > 0 && allSpaces(last.data(), Record);
    shape.calls = PhoneData::AppendPosition(length, shape.lastRecordBlank) - 1;
    result.ok = true;
    return result;
}

int readerThreads()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int available = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    return std::clamp(available, 1, 4);
}

} // namespace CallsTool
