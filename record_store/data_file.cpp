// SPDX-License-Identifier: MIT
#include "data_file.h"

#include "code_page.h"
#include "data_file_detail.h"
#include "operation.h"
#include "posix_io.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace PhoneData {

using detail::Access;
using detail::IfMissing;
using detail::Operation;

namespace {

// Positions count from 1: record 1 starts at byte 0 and, with 830-byte records, record 3 at 1660.
// The position is widened before the multiplication, which could overflow 32 bits. Position 0
// would give -830, so callers taking a position from outside refuse anything below 1 first.
std::int64_t offsetOf(std::int32_t position)
{
    return (static_cast<std::int64_t>(position) - 1) * RecordLength;
}

} // namespace

namespace {

// An empty array counts as all spaces too, so a caller must rule out "no record at all" itself.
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

// The fields are joined in AllFields order without separators. CodePage::encode gives one byte per
// UTF-16 unit, with '?' for what the code page lacks, so a bad character cannot shift the fields
// after it.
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
    // Too long is cut and too short is padded: 800 bytes get 30 spaces. Without the padding the
    // last fields would be decoded from beyond the array.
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
    // Checked before the cast below, so that an oversized length is refused instead of being
    // narrowed to 32 bits.
    if (file.length() > MaxDataFileLength)
        return tooLong(path);
    length = static_cast<std::int32_t>(file.length());
    return Status::success();
}

// With 830-byte records, 415 bytes (0.5) count as 0 records and 416 as 1; 1245 bytes (1.5) give 2,
// and so do 2075 (2.5).
std::int32_t RecordsInFile(std::int64_t length)
{
    // nearbyint rounds in the default mode, to nearest with halves to even.
    return static_cast<std::int32_t>(std::nearbyint(static_cast<double>(length) / RecordLength));
}

Status WriteBackRecord(std::int32_t position, const QByteArray &shown, const CallRecord &record, WriteBack &outcome,
                       const QString &path)
{
    return detail::writeBackRecord(position, shown, record, outcome, path, detail::Flush::Yes);
}

Status detail::writeBackRecord(std::int32_t position, const QByteArray &shown, const CallRecord &record,
                               WriteBack &outcome, const QString &path, Flush flush)
{
    if (position < 1)
        return notInTheFile(position);
    // A removed file is not created again, nor a shortened one filled up.
    Operation file(path, flush);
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
    if (!file.writable()) {
        if (!file.writeProtected())
            return file.cannotWrite();
        outcome = WriteBack::NotWritable;
        return Status::success();
    }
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
    // Unlike the write-back, a read creates a missing file. The position is not checked against
    // the length either: the buffer starts as spaces, so an empty file shows a blank record.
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

// Collects the pieces in a local array and assigns contents only at the end, so a failure leaves
// the caller's array as it was.
Status ReadDataFile(QByteArray &contents, const QString &path)
{
    QByteArray bytes;
    std::int64_t length = 0;
    bool fits = true;
    Status status = ReadDataFileInPieces(
        [&](const char *data, std::size_t size, std::int64_t offset) {
            // ReadDataFileInPieces sets length before it hands over the first piece, so the limit
            // can be checked and the memory reserved here. An empty file brings no piece and gives
            // empty contents.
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
    // A consumer that stops the reading still gets a success back, so the refusal has to travel in
    // fits.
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
        // Sized for what is left, so the last piece is shorter; the buffer never grows past its
        // first size.
        piece.resize(static_cast<qsizetype>(std::min<std::int64_t>(length - offset, DataFilePieceSize)));
        std::size_t got = 0;
        status = file.read(offset, piece, got);
        if (!status)
            return status;
        // Shorter than the lock saw: another program cut it, and the read ends there.
        if (got == 0 || !consume(piece.constData(), got, offset))
            break;
        // Advances by what was read, not by what was asked for, so a short read goes on from where
        // it ended.
        offset += static_cast<std::int64_t>(got);
    }
    return Status::success();
}

DataFileReading::DataFileReading(const QString &path) : m_file(std::make_unique<Operation>(path)) {}

DataFileReading::~DataFileReading() = default;

Status DataFileReading::open()
{
    Status status = m_file->open(Access::Read, IfMissing::Fail);
    m_locked = status.ok;
    m_length = status ? m_file->length() : 0;
    return status;
}

Status DataFileReading::read(std::int64_t offset, QByteArray &bytes, std::size_t &got) const
{
    return m_file->read(offset, bytes, got);
}

void DataFileReading::release()
{
    if (m_locked)
        m_file->unlock();
    m_locked = false;
}

Status DataFileReading::retake(Still &still)
{
    bool same = false;
    Status status = m_file->lockAgain(same);
    if (!status)
        return status;
    m_locked = true;
    if (!same)
        still = Still::Replaced;
    else
        still = m_file->length() < m_length ? Still::Shorter : Still::Same;
    return Status::success();
}

Status ReadDataFileAt(std::int64_t offset, QByteArray &bytes, std::size_t &got, const QString &path)
{
    got = 0;
    Operation file(path);
    Status status = file.open(Access::Read, IfMissing::Fail);
    if (!status || offset >= file.length())
        return status;
    return file.read(offset, bytes, got);
}

namespace {

// The end a piece found, unless another found the file ending sooner.
void lowerTo(std::atomic<std::int64_t> &end, std::int64_t value)
{
    // A failed exchange reloads seen, so the loop ends either when this value is stored or when
    // another thread has stored one as low.
    std::int64_t seen = end.load();
    while (value < seen && !end.compare_exchange_weak(seen, value))
        continue;
}

} // namespace

Status ReadDataFileInParallel(const LengthCheck &start, const PieceConsumer &consume, std::int64_t &length,
                              int threads, const QString &path)
{
    Operation file(path);
    Status status = file.open(Access::Read, IfMissing::Fail);
    if (!status)
        return status;
    length = file.length();
    if (!start(length))
        return Status::success();
    const auto piece = static_cast<std::int64_t>(DataFilePieceSize);
    const std::int64_t pieces = (length + piece - 1) / piece;
    std::atomic<std::int64_t> next{0};
    std::atomic<std::int64_t> end{length};
    std::atomic<bool> stop{false};
    std::mutex failedLock;
    Status firstFailure; // ok until a read fails
    const auto work = [&] {
        QByteArray bytes(static_cast<qsizetype>(std::min(length, piece)), Qt::Uninitialized);
        while (!stop.load(std::memory_order_relaxed)) {
            const std::int64_t offset = next.fetch_add(1, std::memory_order_relaxed) * piece;
            if (offset >= end.load(std::memory_order_relaxed))
                return;
            const std::int64_t size = std::min(length - offset, piece);
            bytes.resize(static_cast<qsizetype>(size));
            std::size_t got = 0;
            const Status read = file.read(offset, bytes, got);
            if (!read) {
                const std::lock_guard<std::mutex> guard(failedLock);
                if (firstFailure.ok)
                    firstFailure = read;
                stop = true;
                return;
            }
            if (static_cast<std::int64_t>(got) < size)
                lowerTo(end, offset + static_cast<std::int64_t>(got)); // cut short: the file ends here
            if (got > 0 && !consume(bytes.constData(), got, offset)) {
                stop = true;
                return;
            }
        }
    };
    // What a piece's consumer throws stops every thread, and is thrown
    // again here once they are all joined: the helpers use this frame.
    std::exception_ptr thrown;
    const auto guarded = [&] {
        try {
            work();
        } catch (...) {
            const std::lock_guard<std::mutex> guard(failedLock);
            if (!thrown)
                thrown = std::current_exception();
            stop = true;
        }
    };
    std::vector<std::thread> helpers;
    const std::int64_t wanted = std::min<std::int64_t>(std::max(threads, 1), pieces) - 1;
    for (std::int64_t i = 0; i < wanted; ++i) {
        try {
            helpers.emplace_back(guarded);
        } catch (const std::exception &) {
            break; // no more threads to be had: fewer do the same work
        }
    }
    guarded();
    for (std::thread &helper : helpers)
        helper.join();
    if (thrown)
        std::rethrow_exception(thrown);
    if (!firstFailure.ok)
        return firstFailure;
    length = end.load();
    return Status::success();
}

// A blank last record is reused: 1660 bytes give position 2 if it is blank, otherwise 3. A partial
// record counts as whole, so 900 bytes are two records.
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

// Keeps one blank record after the last call, which the next append overwrites: in an empty file
// the first call takes record 1 with a blank 2, the second takes record 2 with a blank 3.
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
    // Counts the blank record too, and comes before the first write, so a refusal leaves the
    // file's contents as they were.
    if (offsetOf(position + 1) + RecordLength > MaxDataFileLength)
        return wouldBeTooLong(path);

    // Fills a partial last record so that the next one starts on a record boundary: 900 bytes get
    // 760 spaces.
    const std::int64_t padded = whole * RecordLength;
    if (padded > length) {
        status = file.write(length, QByteArray(static_cast<qsizetype>(padded - length), ' '));
        if (!status)
            return file.undo(status);
    }
    // The old bytes go along only when the call replaces the blank record; otherwise it lands past
    // the padded end and replaces nothing.
    status = file.write(offsetOf(position), encodeRecord(call), lastBlank ? &last : nullptr);
    if (!status)
        return file.undo(status);
    status = file.write(offsetOf(position + 1), QByteArray(RecordLength, ' '));
    if (!status)
        return file.undo(status);

    // Filled in only after every write has succeeded, so a failed append reports no positions.
    result.callPosition = position;
    result.blankPosition = position + 1;
    return Status::success();
}

} // namespace PhoneData
