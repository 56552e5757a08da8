// SPDX-License-Identifier: MIT
#pragma once

#include "read/log_reader.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// A data file's calls counted for a report on several threads at once. Each
// thread counts the runs of calls it is given into counts of its own, which
// are added up at the end: counts do not care for order, and a word's first
// call is the earliest of the threads' first calls. Only the calls back
// depend on the order of calls, and only on that of each caller's own: the
// callers are shared out by their key's hash into shards, and each shard
// takes its callers' calls run by run in the file's order, on whichever
// thread finds the next run of that shard counted.
namespace CallsTool {

class Report;
struct ReportTally;

// Other counts of every call taken beside the report's, one per thread.
class CallCounter
{
public:
    CallCounter() = default;
    CallCounter(const CallCounter &) = delete;
    CallCounter &operator=(const CallCounter &) = delete;
    virtual ~CallCounter() = default;
    // An empty one of the same kind.
    virtual std::unique_ptr<CallCounter> another() const = 0;
    virtual void add(const char *record, std::int64_t position) = 0;
    // Another's counts of other calls added to these.
    virtual void merge(const CallCounter &other) = 0;
};

class ReportFeeder
{
public:
    // The report's dates are settled; `also` counts every call too when
    // given. shards: of the callers, at least one.
    ReportFeeder(Report &report, CallCounter *also, std::size_t shards);
    ~ReportFeeder();
    ReportFeeder(const ReportFeeder &) = delete;
    ReportFeeder &operator=(const ReportFeeder &) = delete;

    // `count` calls of 830 bytes each from `records`, the first at `first`.
    // From any thread, several at once; the runs cover the calls from the
    // first on without a gap, each once, in any order. False once a run
    // failed (no memory): what it threw is kept for finish().
    bool add(const char *records, std::size_t count, std::int64_t first) noexcept;
    // Once every run is given and no add() runs: everything added into the
    // report and `also`. Throws what a run threw.
    void finish();

private:
    struct Share;
    struct Batch;
    Share *take();
    void give(Share *share);
    void count(Share &share, Batch &batch, const char *records, std::size_t count, std::int64_t first);
    // Each shard that can go on takes its runs in order, until none can.
    void offer(const std::shared_ptr<Batch> &batch);
    void apply(std::size_t shard, const Batch &batch);

    Report &m_report;
    CallCounter *m_also;
    std::mutex m_sharesLock;
    std::vector<std::unique_ptr<Share>> m_shares;
    std::vector<Share *> m_free;
    std::mutex m_orderLock;
    std::map<std::int64_t, std::shared_ptr<Batch>> m_ready; // by their first call
    std::vector<std::int64_t> m_next;                       // each shard's next call
    std::vector<char> m_busy;                               // a thread is on the shard
    std::exception_ptr m_failure;
};

// The threads a report is counted on here: the processors this process may
// run on, at most six: each costs about 2 MB more.
int reportThreads();

// Reads the data file twice on `threads` threads, the dates first for their
// form, then everything, into the report and `also`.
ReadResult readForReport(const QString &path, Report &report, CallCounter *also, Shape &shape, int threads);

} // namespace CallsTool
