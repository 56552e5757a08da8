// SPDX-License-Identifier: MIT
#pragma once

#include "phone_data.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// The data file: a plain sequence of 830-byte call records, the last one blank.
// Every operation opens the file, does its work and closes it again, and says
// whether it worked; none throws.
//
// Several copies of the program may share one file. An operation that writes
// holds an exclusive lock on it from its first read to its last write, one
// that only reads a shared lock; a lock another copy holds is waited for a
// few seconds, then the operation fails and says so (EAGAIN). Nothing is held
// between operations. In a program with windows, they keep painting and
// answering the screen reader while an operation waits, but take no input.
// While an operation waits, a timer signal (SIGRTMIN + 4, whose handler does
// nothing) wakes its thread every 20 ms to look at the clock. Only a regular
// file is used (a folder, pipe, socket or device is refused without
// blocking), and a symbolic link is followed only when it belongs to the user
// or to root.
namespace PhoneData {

namespace detail {
class Operation;
}

inline const QString DataFileName = QStringLiteral("PrevCallers.dat");

struct Status
{
    bool ok = true;
    QString reason; // why it failed, for the window to report; empty when ok
    // The errno of the system call that failed (ENOENT for a missing file,
    // EACCES, EISDIR for a folder, EINVAL for a pipe, socket or device, EAGAIN
    // when another copy held the lock too long, EBUSY when this program is
    // still waiting for it in another operation), 0 where no call failed.
    int error = 0;

    static Status success() { return {}; }
    static Status failure(const QString &why, int error = 0) { return {false, why, error}; }
    explicit operator bool() const { return ok; }
};

// The longest data file: lengths are signed 32-bit numbers.
inline constexpr std::int64_t MaxDataFileLength = 2147483647;

// Creates the file with length 0 if it does not exist.
Status EnsureDataFile(const QString &path = DataFileName);
// Fails when the file does not exist or is too long for a signed 32-bit length.
Status DataFileLength(std::int32_t &length, const QString &path = DataFileName);
// Length divided by 830, rounded to the nearest whole number, halves to even.
std::int32_t RecordsInFile(std::int64_t length);
// The browser's write-back of a record it showed: `shown` is the 830 bytes it
// read then. Under the lock the bytes now there are read first. If they are
// already what would be written, nothing is written; if they are no longer
// what was shown, another program changed the file, and nothing is written
// either; nor into a file that may only be read. A file that is
// gone or no longer holds the position fails, and is neither created nor
// filled up. The record's 830 bytes go to (position - 1) * 830 and are
// flushed to stable storage before it reports success; a write that fails
// part way puts the bytes it replaced back, so a stored call is never left
// half rewritten.
enum class WriteBack {
    Written,
    Unchanged, // the bytes were already there
    Conflict,  // another program changed the record since it was shown
    // The file opens for reading only (write-protected, or on a read-only
    // file system), so nothing was written; the shown record is as safe in
    // the file as it was.
    NotWritable,
};
Status WriteBackRecord(std::int32_t position, const QByteArray &shown, const CallRecord &record, WriteBack &outcome,
                       const QString &path = DataFileName);
// Reads the record at a position; bytes beyond the end of the file read as spaces.
Status GetRecord(std::int32_t position, CallRecord &record, const QString &path = DataFileName);
// Takes the file away from its name: into the desktop's trash (the home's,
// made if need be, or the drive's), from where the user can put it back, or
// deleted where no trash can take it. A file the user may not write is kept
// and this fails, although the folder alone would allow it.
Status DeleteDataFile(const QString &path = DataFileName);

// The whole file's bytes in one read, for tools that go through every call.
// Unlike GetRecord it never creates the file: a missing file fails.
Status ReadDataFile(QByteArray &contents, const QString &path = DataFileName);

// Reads the whole file from its start, under the shared lock, in pieces of whole
// records (only the last piece may end in a partial record), at most about 1 MiB
// each, never creating the file and never opening anything that is not a regular
// file (a FIFO or device is refused without blocking, through the one open the
// store already does with O_NONBLOCK + fstat). `consume` gets each piece and its
// offset; when it returns false the read stops early and the status is still ok.
// `length` is the file's length as seen under the lock, set before the first
// piece; an empty file gives no piece.
Status ReadDataFileInPieces(const std::function<bool(const char *data, std::size_t size, std::int64_t offset)> &consume,
                            std::int64_t &length, const QString &path = DataFileName);
// The same read with the pieces shared among up to `threads` threads, the
// caller's one of them: copying a large file out of the disk cache goes
// about as many times faster. `start` gets the length under the lock before
// any piece, and returning false ends the read there. `consume` is then
// called from all the threads at once, each piece once, in no set order; when
// one call returns false the others stop too. A piece that comes back short
// (another program cut the file) ends the file there: `length` is then set to
// where the read found the end, and what `consume` got beyond it is stale.
// What `consume` throws on any thread stops them all, and is thrown again
// once every thread is joined.
using LengthCheck = std::function<bool(std::int64_t length)>;
using PieceConsumer = std::function<bool(const char *data, std::size_t size, std::int64_t offset)>;
Status ReadDataFileInParallel(const LengthCheck &start, const PieceConsumer &consume, std::int64_t &length,
                              int threads, const QString &path = DataFileName);
// A long read that lets go of the shared lock between its pieces, for a
// reader whose output may wait (a pager that stopped reading): while it
// writes out a piece it holds nothing, and the program's writes go on.
// open() takes the lock as ReadDataFileInPieces does; release() drops it and
// keeps the file open; retake() takes it again and tells whether the file is
// still the one first opened, at least as long as it was then. A file that
// is gone meanwhile counts as replaced.
class DataFileReading
{
public:
    explicit DataFileReading(const QString &path = DataFileName);
    ~DataFileReading();
    DataFileReading(const DataFileReading &) = delete;
    DataFileReading &operator=(const DataFileReading &) = delete;

    Status open();
    // The length under open()'s lock: what the read is of.
    std::int64_t length() const { return m_length; }
    // Under the lock: bytes.size() bytes from offset, `got` fewer at the end.
    Status read(std::int64_t offset, QByteArray &bytes, std::size_t &got) const;
    void release();
    enum class Still { Same, Replaced, Shorter };
    Status retake(Still &still);

private:
    std::unique_ptr<detail::Operation> m_file;
    std::int64_t m_length = 0;
    bool m_locked = false;
};

// Reads bytes.size() bytes from offset under the shared lock, as far as the
// file reaches: got says how many. For a reader that goes back for a part of
// the file it read before; never creates the file.
Status ReadDataFileAt(std::int64_t offset, QByteArray &bytes, std::size_t &got, const QString &path = DataFileName);
// The most a piece holds: whole records, just under 1 MiB.
inline constexpr std::size_t DataFilePieceSize = (std::size_t{1} << 20) / RecordLength * RecordLength;

// The append steps, all or nothing: the call goes to the first position that
// holds no stored call, and a new blank record goes behind it. On a well-formed
// file that is the trailing blank record. A partial last record is padded with
// spaces and kept; a last record that is not blank is never overwritten.
// When a write fails the file is put back as it was, and the call is not stored;
// only if that repair fails too is the file left otherwise, and the reason says so.
// An append that would make the file longer than MaxDataFileLength fails
// before anything is written.
struct AppendResult
{
    std::int32_t callPosition = 0;  // where the call went
    std::int32_t blankPosition = 0; // the new trailing blank record
};
Status AppendCall(const CallRecord &call, AppendResult &result, const QString &path = DataFileName);

// The damaged-file rule on its own: where the call goes in a file of this
// length (a partial last record counting as a whole one once padded), given
// whether that last record is all spaces.
std::int32_t AppendPosition(std::int64_t length, bool lastRecordBlank);

QByteArray encodeRecord(const CallRecord &record);
// Exactly 830 characters whatever the input; missing bytes become spaces.
CallRecord decodeRecord(const QByteArray &bytes);

} // namespace PhoneData
