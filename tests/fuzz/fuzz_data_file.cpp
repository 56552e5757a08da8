// libFuzzer target: arbitrary bytes as the data file. The store counts the
// records, reads every position, works out where the next call goes and
// appends one call; a broken promise aborts with a message.

#include "data_file.h"
#include "phone_data.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

using namespace PhoneData;

namespace {

[[noreturn]] void broken(const char *what, long long a = 0, long long b = 0)
{
    std::fprintf(stderr, "fuzz_data_file: %s (%lld, %lld)\n", what, a, b);
    std::abort();
}

void check(bool ok, const char *what, long long a = 0, long long b = 0)
{
    if (!ok)
        broken(what, a, b);
}

std::string &tempDir()
{
    static std::string dir;
    return dir;
}

void removeTempDir()
{
    const std::string &dir = tempDir();
    if (dir.empty())
        return;
    ::unlink((dir + "/PrevCallers.dat").c_str());
    ::rmdir(dir.c_str());
}

// One private directory for the whole run, so parallel jobs never share a file.
const QString &dataPath()
{
    static const QString path = [] {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/fuzz-data-file.XXXXXX";
        if (!::mkdtemp(pattern.data()))
            broken("cannot create a temporary directory");
        tempDir() = pattern;
        std::atexit(removeTempDir);
        return QFile::decodeName(QByteArray::fromStdString(pattern)) + QStringLiteral("/PrevCallers.dat");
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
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
        check(bool(GetRecord(static_cast<std::int32_t>(position), record, path)), "GetRecord failed",
              position);
        checkShape(record, position);

        const qsizetype from = static_cast<qsizetype>((position - 1) * RecordLength);
        QByteArray stored = before.mid(from, RecordLength);
        stored.resize(RecordLength, ' ');
        check(encodeRecord(record) == stored, "a record read and written back changes its bytes", position);
    }
    check(readWholeFile(path) == before, "reading changed the file");

    // Where the call must go: over a trailing record that is all spaces (a
    // partial one counting as padded with spaces), else behind the last record.
    const bool lastBlank = whole > 0 && allSpaces(before, (whole - 1) * RecordLength, length);
    const std::int64_t expected = whole == 0 ? 1 : (lastBlank ? whole : whole + 1);
    const std::int32_t position = AppendPosition(length, lastBlank);
    check(position == expected, "AppendPosition picks the wrong position", position, expected);

    // The call comes from the input too, so its text is fuzzed as well; it is
    // never blank, so it cannot be mistaken for the trailing record.
    CallRecord call = decodeRecord(before.left(RecordLength));
    SetField(call, Field::TakenBy, QStringLiteral("Marwenna"));
    AppendResult result;
    const Status status = AppendCall(call, result, path);
    if (!status)
        broken(qPrintable(QStringLiteral("AppendCall failed on a writable file: ") + status.reason));
    check(result.callPosition == expected, "the call went to the wrong position", result.callPosition,
          expected);
    check(result.blankPosition == expected + 1, "the blank record is not behind the call",
          result.blankPosition, expected + 1);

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
    check(allSpaces(after, kept, callOffset), "the padding of a partial record is not spaces", kept,
          callOffset);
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
    return 0;
}
