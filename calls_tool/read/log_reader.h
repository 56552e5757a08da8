// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace PhoneData {
class DataFileReading;
}

// The data file as dialvane-calls sees it: read in pieces under the store's
// shared lock, never written, never held whole. The calls are records 1 to k
// of a file whose last record is the trailing blank one. A damaged file is
// read by the rule the store appends by: a partial last record counts as a
// whole one padded with spaces, and a last record that is not blank is a call
// (the file simply lacks its blank record).
namespace CallsTool {

struct Shape
{
    QString path;
    std::int64_t length = 0;       // bytes read
    std::int64_t records = 0;      // whole records, a partial last one included
    std::int64_t partialBytes = 0; // bytes of a partial last record; 0 when there is none
    bool lastRecordBlank = false;  // false for an empty file, which has no records
    std::int64_t calls = 0;
};

// Gets every call's 830 bytes (a partial one padded) in file order, with its
// position; returning false stops the read. The bytes live only for the call.
using CallVisitor = std::function<bool(const char *record, std::int64_t position)>;

struct ReadResult
{
    bool ok = false;
    bool stopped = false; // the visitor stopped the read; shape is then incomplete
    QString error;        // one line, "PATH: no such file", when !ok
};
// One pass over the file. The last record is known to be a call or the blank
// one only at the end, so each call is handed on once the next record is seen.
ReadResult readCalls(const QString &path, const CallVisitor &visit, Shape &shape);

// The same a run at a time, for the commands that scan the bytes of many
// calls in one loop: `count` calls of 830 bytes each, one after another from
// `records`, the first at `first`. A piece of the file gives one or two runs.
using RunVisitor = std::function<bool(const char *records, std::size_t count, std::int64_t first)>;
ReadResult readCallRuns(const QString &path, const RunVisitor &visit, Shape &shape);

// Runs once a piece's calls are handed on; false stops the read.
using PieceDone = std::function<bool()>;

// The log read once or more, holding the shared lock only while a piece is
// read: the calls are handed on with no lock held, so a visitor may wait for
// a slow reader of its output (a stopped pager) and the program's writes go
// on meanwhile. Every pass reads the file the first one opened, up to the
// length it had then, and its last record is a call or the blank one as it
// was then, so calls the program appends meanwhile are not among them. A pass
// fails, saying so, when another program replaced or removed the file or cut
// it short between two pieces.
class LogReading
{
public:
    explicit LogReading(const QString &path);
    ~LogReading();
    LogReading(const LogReading &) = delete;
    LogReading &operator=(const LogReading &) = delete;

    // A pass from the call at `from` on: shape.records and shape.length then
    // count those before it too.
    ReadResult readRuns(const RunVisitor &visit, Shape &shape, const PieceDone &pieceDone = {},
                        std::int64_t from = 1);
    ReadResult read(const CallVisitor &visit, Shape &shape, const PieceDone &pieceDone = {});

private:
    bool open(ReadResult &result);
    bool lockAgain(ReadResult &result);

    QString m_path;
    std::unique_ptr<PhoneData::DataFileReading> m_file;
    bool m_opened = false;
    bool m_lastBlank = false;
};

// The same pass with the pieces shared among `threads` threads, for a large
// file read whole: `start` gets the number of records (a partial last one
// included) before any is visited, and may end the read. `visit` then gets
// runs of records from several threads at once, in no set order, the last
// record among them whether it is a call or the blank one (a partial one
// padded); `shape` tells which at the end. A file another program cuts short
// while it is read fails, with `cut` set.
struct ParallelReadResult : ReadResult
{
    bool cut = false;
};
using RecordsStart = std::function<bool(std::int64_t records)>;
ParallelReadResult readRecordsInParallel(const QString &path, const RecordsStart &start, const RunVisitor &visit,
                                         Shape &shape, int threads);
// The threads worth giving the read on this machine: copying out of the
// disk cache gains little beyond four.
int readerThreads();

// Whether the bytes are all spaces, eight at a time.
bool allSpaces(const char *data, std::size_t size);

} // namespace CallsTool
