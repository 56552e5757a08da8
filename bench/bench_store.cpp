// SPDX-License-Identifier: MIT
// The data-file operations against the bare system calls they are built on,
// on the same file, with and without the flush to stable storage, on a file of
// 10 records and one of 100,000 (83 MB).

#include "data_file.h"
#include "data_file_detail.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace PhoneData;

// Set once in main before the files are made. The folder goes when main's QTemporaryDir is
// destroyed, so paths built from this hold only while main runs.
QString g_dir;

// The name depends on the count alone, so makeFile and the benchmarks meet at the same file: 10
// gives records-10.dat. A new size in flushArgs or readArgs also needs its makeFile call in main.
QString fileFor(std::int64_t records)
{
    return g_dir + QStringLiteral("/records-%1.dat").arg(records);
}

// The result is a temporary; constData() on it stays valid to the end of the full expression,
// which covers the ::open calls below.
QByteArray nameOf(const QString &path)
{
    return QFile::encodeName(path);
}

// Gives the same values at every call, so its encoding can be compared byte for byte with what an
// earlier run left in a file.
CallRecord sampleCall()
{
    CallRecord call;
    SetField(call, Field::Company, QStringLiteral("Ace Fasteners Ltd"));
    SetField(call, Field::Caller, QStringLiteral("Zoë Müller"));
    SetField(call, Field::CallTime, QStringLiteral("10:15:30"));
    SetField(call, Field::CallDate, QStringLiteral("22/12/2026"));
    SetField(call, Field::Problem, QString(180, u'p') + QStringLiteral("\r\nsecond line"));
    SetField(call, Field::Response, QStringLiteral("Restarted the € module"));
    SetField(call, Field::Action, QString(250, u'a'));
    SetField(call, Field::TakenBy, QStringLiteral("Marwenna"));
    return call;
}

// A well-formed file: records - 1 calls, then the trailing blank record.
bool makeFile(std::int64_t records)
{
    QFile file(fileFor(records));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray call = encodeRecord(sampleCall());
    QByteArray chunk;
    for (int i = 0; i < 1000; ++i)
        chunk += call;
    // For 100,000 records this is 99,999 calls: 99 full chunks, then 999 records from the front of
    // the chunk.
    std::int64_t left = records - 1;
    while (left > 0) {
        const std::int64_t now = std::min<std::int64_t>(left, 1000);
        if (file.write(chunk.constData(), now * RecordLength) != now * RecordLength)
            return false;
        left -= now;
    }
    const QByteArray blank(RecordLength, ' ');
    // flush() hands Qt's buffer to the system first, since fsync only reaches what the system
    // already holds. Syncing here also keeps this bulk write from spilling into the timed flushes.
    return file.write(blank) == blank.size() && file.flush() && ::fsync(file.handle()) == 0;
}

// Undoes one append, outside the timing, so every iteration sees the same file.
bool restore(int fd, std::int64_t records)
{
    const QByteArray blank(RecordLength, ' ');
    // The blank goes back over the appended call, then the file is cut to its old length. With 10
    // records, record 10 is blanked and record 11 cut off.
    return ::pwrite(fd, blank.constData(), RecordLength, (records - 1) * RecordLength) == RecordLength
           && ::ftruncate(fd, records * RecordLength) == 0;
}

// Reads the second argument, so it is only for benchmarks registered through flushArgs; those with
// readArgs have just one.
detail::Flush flushOf(const benchmark::State &state)
{
    return state.range(1) != 0 ? detail::Flush::Yes : detail::Flush::No;
}

void BM_AppendCall(benchmark::State &state)
{
    const std::int64_t records = state.range(0);
    const QString path = fileFor(records);
    // This descriptor serves restore alone; appendCall is given the path.
    const int fd = ::open(nameOf(path).constData(), O_RDWR);
    const CallRecord call = sampleCall();
    for (auto _ : state) {
        AppendResult placed;
        const Status status = detail::appendCall(call, placed, path, flushOf(state));
        state.PauseTiming();
        // Positions count from 1 and the call takes the place of the trailing blank, so in a file
        // of 10 records it must land at 10.
        if (!status || placed.callPosition != records || !restore(fd, records)) {
            state.SkipWithError("append failed");
            break;
        }
        state.ResumeTiming();
    }
    ::close(fd);
}

// What an append writes, done with two bare pwrites on a descriptor kept open.
void BM_RawAppend(benchmark::State &state)
{
    const std::int64_t records = state.range(0);
    const int fd = ::open(nameOf(fileFor(records)).constData(), O_RDWR);
    const bool flush = flushOf(state) == detail::Flush::Yes;
    const QByteArray call = encodeRecord(sampleCall());
    const QByteArray blank(RecordLength, ' ');
    for (auto _ : state) {
        // The call overwrites the old blank at index records - 1; the new blank then extends the
        // file by one record. With flushing on, the call reaches the disk before the blank is
        // written.
        bool ok = ::pwrite(fd, call.constData(), RecordLength, (records - 1) * RecordLength) == RecordLength;
        ok = ok && (!flush || ::fdatasync(fd) == 0);
        ok = ok && ::pwrite(fd, blank.constData(), RecordLength, records * RecordLength) == RecordLength;
        ok = ok && (!flush || ::fdatasync(fd) == 0);
        state.PauseTiming();
        if (!ok || !restore(fd, records)) {
            state.SkipWithError("raw append failed");
            break;
        }
        state.ResumeTiming();
    }
    ::close(fd);
}

// Writes back a record in the middle of the file, as the browser does after
// an edit: each round changes it from one call to the other and back.
void BM_WriteBackRecord(benchmark::State &state)
{
    const std::int64_t records = state.range(0);
    const QString path = fileFor(records);
    CallRecord calls[2] = {sampleCall(), sampleCall()};
    SetField(calls[1], Field::Caller, QStringLiteral("Someone else"));
    const QByteArray bytes[2] = {encodeRecord(calls[0]), encodeRecord(calls[1])};
    // Counted from 1: record 5 of 10, the same one BM_RawPwrite reaches at offset (5 - 1) *
    // RecordLength.
    const auto position = static_cast<std::int32_t>(records / 2);
    // The record holds one of the two calls, whichever the last run left.
    CallRecord now;
    if (!GetRecord(position, now, path)) {
        state.SkipWithError("read failed");
        return;
    }
    QByteArray shown = encodeRecord(now);
    // Starts with the call the file does not hold, so that the first round is a real change too.
    int next = shown == bytes[0] ? 1 : 0;
    for (auto _ : state) {
        WriteBack outcome = WriteBack::Unchanged;
        // An unchanged outcome counts as a failure, so a round that wrote nothing is never timed
        // as a write.
        if (!detail::writeBackRecord(position, shown, calls[next], outcome, path, flushOf(state))
            || outcome != WriteBack::Written) {
            state.SkipWithError("write-back failed");
            break;
        }
        // Must follow the file's contents: the next round passes these bytes as the record last
        // seen.
        shown = bytes[next];
        next = 1 - next;
    }
}

void BM_RawPwrite(benchmark::State &state)
{
    const std::int64_t records = state.range(0);
    const int fd = ::open(nameOf(fileFor(records)).constData(), O_RDWR);
    const bool flush = flushOf(state) == detail::Flush::Yes;
    const QByteArray call = encodeRecord(sampleCall());
    const off_t at = (records / 2 - 1) * RecordLength;
    for (auto _ : state) {
        // The length never changes and the same bytes are written each time, so nothing has to be
        // restored between rounds.
        if (::pwrite(fd, call.constData(), RecordLength, at) != RecordLength || (flush && ::fdatasync(fd) != 0)) {
            state.SkipWithError("pwrite failed");
            break;
        }
    }
    ::close(fd);
}

// Reads records spread over the whole file.
void BM_GetRecord(benchmark::State &state)
{
    const std::int64_t records = state.range(0);
    const QString path = fileFor(records);
    std::int64_t i = 0;
    for (auto _ : state) {
        CallRecord record;
        // 7919 shares no factor with 10 or 100,000, so every record, the blank included, is read
        // once before any repeats. With 10 records the positions run 1, 10, 9, 8 and so on.
        const auto position = static_cast<std::int32_t>(1 + (i++ * 7919) % records);
        if (!GetRecord(position, record, path)) {
            state.SkipWithError("get failed");
            break;
        }
        benchmark::DoNotOptimize(record);
    }
}

void BM_RawPread(benchmark::State &state)
{
    const std::int64_t records = state.range(0);
    const int fd = ::open(nameOf(fileFor(records)).constData(), O_RDONLY);
    char bytes[RecordLength];
    std::int64_t i = 0;
    for (auto _ : state) {
        // The same sequence as in BM_GetRecord, counted from 0, so both read the same records in
        // the same order.
        const off_t at = ((i++ * 7919) % records) * RecordLength;
        if (::pread(fd, bytes, RecordLength, at) != RecordLength) {
            state.SkipWithError("pread failed");
            break;
        }
        benchmark::DoNotOptimize(bytes);
    }
    ::close(fd);
}

// Registers all four pairs of size and flush; the order of the names must match range(0) and
// range(1).
void flushArgs(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"records", "flush"});
    for (std::int64_t records : {10, 100000})
        for (std::int64_t flush : {0, 1})
            b->Args({records, flush});
}

void readArgs(benchmark::internal::Benchmark *b)
{
    b->ArgName("records")->Arg(10)->Arg(100000);
}

// These lines only register the benchmarks during static initialisation; the bodies run from main,
// once the files exist.
BENCHMARK(BM_AppendCall)->Apply(flushArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawAppend)->Apply(flushArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteBackRecord)->Apply(flushArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawPwrite)->Apply(flushArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetRecord)->Apply(readArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawPread)->Apply(readArgs)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Initialize takes out the flags it knows, so whatever is left is a mistake and ends the run
    // before the large file is written.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // The files live in the system's temporary directory (TMPDIR), so that is the disk measured.
    QTemporaryDir dir;
    // Must come before makeFile, which builds its paths from it.
    g_dir = dir.path();
    if (!dir.isValid() || !makeFile(10) || !makeFile(100000)) {
        std::fprintf(stderr, "cannot create the record files\n");
        return 1;
    }
    benchmark::AddCustomContext("data_dir", g_dir.toStdString());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
