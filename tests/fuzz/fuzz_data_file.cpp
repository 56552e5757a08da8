// SPDX-License-Identifier: MIT
// libFuzzer target: arbitrary bytes as the data file. The store counts the
// records, reads every position and works out where the next call goes. Then
// one operation runs (an append, a write-back of each kind, Delete all, or the
// streaming read) while one of its system calls fails as the input chooses,
// possibly after some bytes got in: on failure the file must be byte for byte
// as before, on success it must have the expected shape (the streaming read:
// its pieces join to the file). A broken promise aborts with a message.
//
// The input: 4 bytes of control, then the data file.
//   [0] % 6 the operation, [0] / 6 % 4 the error (ENOSPC, EIO, EINTR, none)
//   [1] the system call of the operation that fails, counted from 0
//   [2..3] how many bytes of a read or write get in first (little-endian)

#include "data_file.h"
#include "fault_seam.h"
#include "fuzz_support.h"
#include "phone_data.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

using namespace PhoneData;

namespace {

using FuzzSupport::broken;
using FuzzSupport::check;

const QString &dataPath()
{
    static const QString path = [] {
        const QString dir = FuzzSupport::privateDirectory();
        // Delete all moves the file into the trash: a private one, emptied
        // after each deletion, in the home beside the file.
        ::setenv("HOME", QFile::encodeName(dir).constData(), 1);
        ::setenv("XDG_DATA_HOME", QFile::encodeName(dir + QStringLiteral("/data")).constData(), 1);
        return dir + QStringLiteral("/PrevCallers.dat");
    }();
    return path;
}

QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        broken("cannot read the data file back");
    return file.readAll();
}

void writeWholeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        broken("cannot write the input as the data file");
}

// The counting rule done in whole numbers: length / 830, halves to even.
std::int64_t expectedCount(std::int64_t length)
{
    const std::int64_t q = length / RecordLength;
    const std::int64_t twiceRest = 2 * (length % RecordLength);
    if (twiceRest > RecordLength || (twiceRest == RecordLength && q % 2 == 1))
        return q + 1;
    return q;
}

bool allSpaces(const QByteArray &bytes, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i) {
        if (bytes.at(i) != ' ')
            return false;
    }
    return true;
}

void checkShape(const CallRecord &record, std::int64_t position)
{
    int total = 0;
    for (Field field : AllFields) {
        check(record[field].size() == fieldWidth(field), "a field read back is not its width", position,
              static_cast<long long>(field));
        total += static_cast<int>(record[field].size());
    }
    check(total == RecordLength, "a record read back is not 830 characters", position, total);
}

enum class Operation { Append, WriteBack, WriteBackUnchanged, WriteBackConflict, ReadInPieces, Delete };

// An append's promises, given the file before it and where the call went.
void checkAppended(const QByteArray &before, const CallRecord &call, const AppendResult &result, const QString &path)
{
    const std::int64_t length = before.size();
    const std::int64_t whole = (length + RecordLength - 1) / RecordLength;
    // Where the call must go: over a trailing record that is all spaces (a
    // partial one counting as padded with spaces), else behind the last record.
    const bool lastBlank = whole > 0 && allSpaces(before, (whole - 1) * RecordLength, length);
    const std::int64_t expected = whole == 0 ? 1 : (lastBlank ? whole : whole + 1);
    check(result.callPosition == expected, "the call went to the wrong position", result.callPosition, expected);
    check(result.blankPosition == expected + 1, "the blank record is not behind the call", result.blankPosition,
          expected + 1);

    const QByteArray after = readWholeFile(path);
    check(after.size() >= length, "the append shortened the file", after.size(), length);
    check(after.size() == (expected + 1) * RecordLength, "the file does not end with the new blank record",
          after.size(), (expected + 1) * RecordLength);

    // Only a blank trailing record may be overwritten; every other byte of
    // the original file stays, and padding of a partial record is spaces.
    const qsizetype callOffset = static_cast<qsizetype>((expected - 1) * RecordLength);
    const qsizetype kept = lastBlank ? callOffset : static_cast<qsizetype>(length);
    for (qsizetype i = 0; i < kept; ++i)
        check(after.at(i) == before.at(i), "the append changed a byte of the original file", i);
    check(allSpaces(after, kept, callOffset), "the padding of a partial record is not spaces", kept, callOffset);
    check(after.mid(callOffset, RecordLength) == encodeRecord(call), "the call's bytes are not in the file",
          expected);
    check(allSpaces(after, callOffset + RecordLength, after.size()), "the new trailing record is not blank",
          expected + 1);

    CallRecord back;
    check(bool(GetRecord(result.callPosition, back, path)), "GetRecord of the appended call failed",
          result.callPosition);
    checkShape(back, result.callPosition);
    check(back == call, "the appended call does not read back at its position", result.callPosition);
    check(RecordsInFile(after.size()) == expected + 1, "the count after the append is not the blank position",
          RecordsInFile(after.size()), expected + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 4)
        return -1;
    const auto operation = static_cast<Operation>(data[0] % 6);
    const int errors[] = {ENOSPC, EIO, EINTR, 0};
    const int error = errors[data[0] / 6 % 4];
    const int failingCall = data[1];
    const std::size_t bytesFirst = (data[2] | (data[3] << 8)) % (2 * RecordLength);
    data += 4;
    size -= 4;

    const QString &path = dataPath();
    const QByteArray before(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    writeWholeFile(path, before);
    const std::int64_t length = before.size();

    std::int32_t reported = -1;
    check(bool(DataFileLength(reported, path)), "DataFileLength failed on an existing file");
    check(reported == length, "DataFileLength differs from the file's size", reported, length);

    const std::int32_t count = RecordsInFile(length);
    check(count == expectedCount(length), "RecordsInFile breaks the rounding rule", count, length);

    // Every record that holds at least one byte of the file, and one beyond.
    const std::int64_t whole = (length + RecordLength - 1) / RecordLength;
    for (std::int64_t position = 1; position <= whole + 1; ++position) {
        CallRecord record;
        check(bool(GetRecord(static_cast<std::int32_t>(position), record, path)), "GetRecord failed", position);
        checkShape(record, position);

        const qsizetype from = static_cast<qsizetype>((position - 1) * RecordLength);
        QByteArray stored = before.mid(from, RecordLength);
        stored.resize(RecordLength, ' ');
        check(encodeRecord(record) == stored, "a record read and written back changes its bytes", position);
    }
    QByteArray whole_file;
    check(bool(ReadDataFile(whole_file, path)) && whole_file == before, "ReadDataFile does not give the file");
    check(readWholeFile(path) == before, "reading changed the file");

    const bool lastBlank = whole > 0 && allSpaces(before, (whole - 1) * RecordLength, length);
    const std::int64_t expected = whole == 0 ? 1 : (lastBlank ? whole : whole + 1);
    const std::int32_t appendAt = AppendPosition(length, lastBlank);
    check(appendAt == expected, "AppendPosition picks the wrong position", appendAt, expected);

    // The call comes from the input too, so its text is fuzzed as well; it is
    // never blank, so it cannot be mistaken for the trailing record.
    CallRecord call = decodeRecord(before.left(RecordLength));
    SetField(call, Field::TakenBy, QStringLiteral("Marwenna"));

    // The record a write-back or put aims at: one of the file's, or one past.
    const std::int32_t position = static_cast<std::int32_t>(1 + (bytesFirst + size) % (whole + 1));
    const qsizetype offset = static_cast<qsizetype>(position - 1) * RecordLength;
    const bool holdsIt = offset + RecordLength <= length;
    const QByteArray now = before.mid(offset, RecordLength);
    QByteArray changed = now;
    if (!changed.isEmpty())
        changed[0] = static_cast<char>(changed.at(0) ^ 1);

    detail::armFault({error ? failingCall : -1, error, bytesFirst});
    Status status;
    AppendResult appended;
    WriteBack outcome = WriteBack::Written;
    QByteArray written;
    switch (operation) {
    case Operation::Append: status = AppendCall(call, appended, path); break;
    case Operation::WriteBack:
        written = encodeRecord(call);
        status = WriteBackRecord(position, now, call, outcome, path);
        break;
    case Operation::WriteBackUnchanged:
        written = now;
        status = WriteBackRecord(position, changed, decodeRecord(now), outcome, path);
        break;
    case Operation::WriteBackConflict:
        written = encodeRecord(call);
        status = WriteBackRecord(position, changed, call, outcome, path);
        break;
    case Operation::ReadInPieces: {
        std::int64_t seen = -1;
        status = ReadDataFileInPieces(
            [&](const char *piece, std::size_t pieceSize, std::int64_t at) {
                check(at == written.size(), "a piece does not follow the one before", at, written.size());
                check(pieceSize <= DataFilePieceSize, "a piece is too large", static_cast<long long>(pieceSize));
                written.append(piece, static_cast<qsizetype>(pieceSize));
                check(written.size() == length || written.size() % RecordLength == 0,
                      "a piece before the last ends in a partial record", written.size());
                return true;
            },
            seen, path);
        if (status)
            check(seen == length && written == before, "the pieces do not join to the file", seen, length);
        break;
    }
    case Operation::Delete: status = DeleteDataFile(path); break;
    }
    const bool fired = detail::faultFired();
    detail::armFault({});

    const bool writeBack = operation == Operation::WriteBack || operation == Operation::WriteBackUnchanged
                           || operation == Operation::WriteBackConflict;
    if (writeBack && !holdsIt) {
        check(!status, "a write-back to a record the file does not hold worked", position, length);
        check(readWholeFile(path) == before, "a write-back to a record the file does not hold changed it");
        return 0;
    }
    if (!status) {
        check(fired, "an operation failed with no fault on a writable file");
        check(status.error != 0 || status.reason.contains(QStringLiteral("keeps being replaced")),
              "a failed system call left no errno in the status");
        check(error != EINTR,
              qPrintable(QStringLiteral("an interrupted system call made an operation fail: ") + status.reason));
        check(!status.reason.contains(QStringLiteral("put back")), "a failed operation could not be undone");
        check(readWholeFile(path) == before, "a failed operation changed the file");
        return 0;
    }
    switch (operation) {
    case Operation::Append: checkAppended(before, call, appended, path); break;
    case Operation::ReadInPieces: check(readWholeFile(path) == before, "reading in pieces changed the file"); break;
    case Operation::WriteBack:
    case Operation::WriteBackUnchanged:
    case Operation::WriteBackConflict: {
        const QByteArray after = readWholeFile(path);
        const bool unchanged = written == now;
        if (writeBack) {
            const WriteBack due = unchanged                           ? WriteBack::Unchanged
                                  : operation == Operation::WriteBack ? WriteBack::Written
                                                                      : WriteBack::Conflict;
            check(outcome == due, "the write-back's outcome is wrong", static_cast<long long>(outcome),
                  static_cast<long long>(due));
        }
        if (writeBack && outcome != WriteBack::Written) {
            check(after == before, "a write-back that was not to write changed the file");
            break;
        }
        // The record's bytes are there; the gap up to it is NULs; nothing else moved.
        QByteArray due = before;
        if (due.size() < offset)
            due.append(QByteArray(offset - due.size(), '\0'));
        due.replace(offset, qMin<qsizetype>(RecordLength, due.size() - offset), written);
        check(after == due, "the record was not written in place", position);
        break;
    }
    case Operation::Delete:
        check(!QFile::exists(path), "Delete all left the file");
        QDir(FuzzSupport::privateDirectory() + QStringLiteral("/data/Trash")).removeRecursively();
        break;
    }
    return 0;
}
