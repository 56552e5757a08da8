// SPDX-License-Identifier: MIT
#include "calls_file.h"

#include "data_file.h"
#include "phone_data.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <cstring>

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
    explicit RecordStream(const RunVisitor &visit) : m_visit(visit) {}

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

    bool finish(Shape &shape)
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
        shape.lastRecordBlank = m_held && allSpaces(m_held, Record);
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

    const RunVisitor &m_visit;
    std::array<char, Record> m_carry{}; // a record split between two pieces
    std::size_t m_carrySize = 0;
    std::array<char, Record> m_last{}; // the held record once its piece is gone
    const char *m_held = nullptr;      // the latest record, not yet known to be a call
    std::int64_t m_records = 0;
    std::int64_t m_bytes = 0;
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

ReadResult readCalls(const QString &path, const CallVisitor &visit, Shape &shape)
{
    return readCallRuns(
        path,
        [&](const char *records, std::size_t count, std::int64_t first) {
            for (std::size_t i = 0; i < count; ++i) {
                if (!visit(records + i * Record, first + static_cast<std::int64_t>(i)))
                    return false;
            }
            return true;
        },
        shape);
}

ReadResult readCallRuns(const QString &path, const RunVisitor &visit, Shape &shape)
{
    ReadResult result;
    shape = Shape();
    shape.path = path;
    RecordStream stream(visit);
    std::int64_t length = 0;
    bool tooLong = false;
    const PhoneData::Status status = PhoneData::ReadDataFileInPieces(
        [&](const char *data, std::size_t size, std::int64_t offset) {
            if (offset == 0 && length > PhoneData::MaxDataFileLength) {
                tooLong = true;
                return false;
            }
            if (!stream.feed(data, size)) {
                result.stopped = true;
                return false;
            }
            return true;
        },
        length, path);
    if (!status) {
        QString text;
        if (status.error == EINVAL)
            text = notRegularText(path);
        if (text.isEmpty() && status.error != 0)
            text = errorText(status.error);
        result.error = text.isEmpty() ? status.reason : path + QStringLiteral(": ") + text;
        return result;
    }
    if (tooLong) {
        result.error = path + QStringLiteral(": too long to be a data file");
        return result;
    }
    if (result.stopped)
        return result;
    if (!stream.finish(shape)) {
        result.stopped = true;
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace CallsTool
