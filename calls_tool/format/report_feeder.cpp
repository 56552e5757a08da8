// SPDX-License-Identifier: MIT
#include "format/report_feeder.h"

#include "format/fields.h"
#include "format/report_page.h"
#include "phone_data.h"

#include <QByteArray>
#include <QHash>

#include <algorithm>
#include <array>

#include <sched.h>

namespace CallsTool {

namespace {

using PhoneData::Field;
constexpr std::size_t Record = PhoneData::RecordLength;

} // namespace

// The counts of one thread at a time.
struct ReportFeeder::Share
{
    explicit Share(const CommonWords &common) : tally(common) {}
    ReportTally tally;
    std::unique_ptr<CallCounter> also;
};

// A run's callers for the shards: each call with a caller and a readable
// date, its folded key and its raw company and caller (for the label) in one
// block of bytes.
struct ReportFeeder::Batch
{
    struct Call
    {
        std::uint64_t hash = 0;
        std::int64_t position = 0;
        std::int32_t day = 0;
        std::uint32_t at = 0; // of the key in bytes; the company and caller follow
        std::uint16_t keySize = 0;
        std::uint16_t companySize = 0;
        std::uint16_t callerSize = 0;
    };
    std::int64_t first = 0;
    std::int64_t end = 0; // the call after the run
    std::string bytes;
    std::vector<Call> calls;
    std::size_t pending = 0; // shards yet to take it
};

ReportFeeder::ReportFeeder(Report &report, CallCounter *also, std::size_t shards)
    : m_report(report), m_also(also), m_next(std::max<std::size_t>(shards, 1), 1),
      m_busy(std::max<std::size_t>(shards, 1), 0)
{
    m_report.shareCallers(m_next.size());
}

ReportFeeder::~ReportFeeder() = default;

ReportFeeder::Share *ReportFeeder::take()
{
    const std::lock_guard<std::mutex> lock(m_sharesLock);
    if (m_free.empty()) {
        m_shares.push_back(std::make_unique<Share>(m_report.commonWords()));
        if (m_also)
            m_shares.back()->also = m_also->another();
        return m_shares.back().get();
    }
    Share *share = m_free.back();
    m_free.pop_back();
    return share;
}

void ReportFeeder::give(Share *share)
{
    const std::lock_guard<std::mutex> lock(m_sharesLock);
    m_free.push_back(share);
}

bool ReportFeeder::add(const char *records, std::size_t count, std::int64_t first) noexcept
{
    try {
        {
            const std::lock_guard<std::mutex> lock(m_orderLock);
            if (m_failure)
                return false;
        }
        auto batch = std::make_shared<Batch>();
        Share *share = take();
        this->count(*share, *batch, records, count, first);
        give(share);
        offer(batch);
        return true;
    } catch (...) {
        const std::lock_guard<std::mutex> lock(m_orderLock);
        if (!m_failure)
            m_failure = std::current_exception();
        return false;
    }
}

void ReportFeeder::count(Share &share, Batch &batch, const char *records, std::size_t count, std::int64_t first)
{
    batch.first = first;
    batch.end = first + static_cast<std::int64_t>(count);
    batch.pending = m_next.size();
    batch.calls.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char *record = records + i * Record;
        const std::int64_t position = first + static_cast<std::int64_t>(i);
        if (share.also)
            share.also->add(record, position);
        std::optional<std::int32_t> day;
        m_report.countShare(share.tally, record, position, day);
        if (!day)
            continue;
        const Span company = fieldSpan(record, Field::Company);
        const Span caller = fieldSpan(record, Field::Caller);
        const std::string key = callerKey(company, caller);
        if (key.empty())
            continue;
        Batch::Call call;
        call.hash = callerHash(key);
        call.position = position;
        call.day = *day;
        call.at = static_cast<std::uint32_t>(batch.bytes.size());
        call.keySize = static_cast<std::uint16_t>(key.size());
        call.companySize = static_cast<std::uint16_t>(company.size);
        call.callerSize = static_cast<std::uint16_t>(caller.size);
        batch.bytes.append(key);
        batch.bytes.append(company.data, company.size);
        batch.bytes.append(caller.data, caller.size);
        batch.calls.push_back(call);
    }
}

void ReportFeeder::offer(const std::shared_ptr<Batch> &batch)
{
    std::unique_lock<std::mutex> lock(m_orderLock);
    m_ready.emplace(batch->first, batch);
    for (bool went = true; went && !m_failure;) {
        went = false;
        for (std::size_t shard = 0; shard < m_next.size(); ++shard) {
            const auto it = m_busy[shard] ? m_ready.end() : m_ready.find(m_next[shard]);
            if (it == m_ready.end())
                continue;
            const std::shared_ptr<Batch> next = it->second;
            m_busy[shard] = 1;
            lock.unlock();
            // A throw here leaves the shard busy: nothing goes on after it.
            apply(shard, *next);
            lock.lock();
            m_busy[shard] = 0;
            m_next[shard] = next->end;
            if (--next->pending == 0)
                m_ready.erase(next->first);
            went = true;
        }
    }
}

void ReportFeeder::apply(std::size_t shard, const Batch &batch)
{
    RepeatCallers &callers = m_report.callers();
    for (const Batch::Call &call : batch.calls) {
        if (callers.shardOf(call.hash) != shard)
            continue;
        const char *key = batch.bytes.data() + call.at;
        QByteArray *label = callers.add({key, call.keySize}, call.hash, call.day, call.position);
        if (label) {
            const char *company = key + call.keySize;
            *label = m_report.callerLabel({company, call.companySize}, {company + call.companySize, call.callerSize});
        }
    }
}

void ReportFeeder::finish()
{
    if (m_failure)
        std::rethrow_exception(m_failure);
    for (const std::unique_ptr<Share> &share : m_shares) {
        m_report.merge(share->tally);
        if (m_also)
            m_also->merge(*share->also);
    }
    m_shares.clear();
    m_free.clear();
}

int reportThreads()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int available = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    return std::clamp(available, 1, 6);
}

namespace {

// The raw date texts of one thread's share of the calls, with their counts.
struct DateShare
{
    QHash<QByteArray, std::int64_t> dates;
    // The hashes of the time texts this thread has seen: most are seen by
    // then, and need no lock. One a hash may stand for two texts, and leave
    // the second unread until a thread counting the calls meets it.
    std::vector<std::uint64_t> timesSeen = std::vector<std::uint64_t>(std::size_t(1) << 14);
};

// The hours of the time texts, each read once by the first thread that
// meets it: the texts are many (one a second of the day), too many to keep
// once a thread.
class SharedHours
{
public:
    explicit SharedHours(const Report &report) : m_report(report) {}
    void see(Span field, std::vector<std::uint64_t> &seen)
    {
        const QByteArray key = QByteArray::fromRawData(field.data, static_cast<qsizetype>(field.size));
        const std::size_t hash = qHash(key);
        std::uint64_t &bits = seen[(hash >> 6) % seen.size()];
        if ((bits >> (hash % 64) & 1) != 0)
            return;
        bits |= std::uint64_t(1) << (hash % 64);
        Part &part = m_parts[(hash >> 20) % m_parts.size()];
        const std::lock_guard<std::mutex> lock(part.lock);
        if (!part.hours.contains(key))
            part.hours.insert(QByteArray(field.data, static_cast<qsizetype>(field.size)), m_report.readHour(field));
    }
    void giveTo(Report &report)
    {
        for (Part &part : m_parts) {
            for (auto it = part.hours.constBegin(); it != part.hours.constEnd(); ++it)
                report.knowHour(it.key(), it.value());
            part.hours.clear();
        }
    }

private:
    struct Part
    {
        std::mutex lock;
        QHash<QByteArray, int> hours;
    };
    const Report &m_report;
    std::array<Part, 64> m_parts;
};

// Whether the record at position is the file's blank last one, which is
// no call.
bool blankLast(const char *record, std::int64_t position, std::int64_t records)
{
    return position == records && allSpaces(record, Record);
}

// The first pass: every call's date and time seen, the dates settled.
ReadResult readDates(const QString &path, Report &report, Shape &shape, int threads)
{
    std::int64_t records = 0;
    const auto start = [&records](std::int64_t total) {
        records = total;
        return true;
    };
    std::mutex sharesLock;
    std::vector<std::unique_ptr<DateShare>> dateShares;
    std::vector<DateShare *> freeShares;
    std::exception_ptr failure;
    SharedHours hours(report);
    const auto seeDates = [&](const char *run, std::size_t count, std::int64_t first) {
        DateShare *share = nullptr;
        {
            const std::lock_guard<std::mutex> lock(sharesLock);
            if (freeShares.empty()) {
                dateShares.push_back(std::make_unique<DateShare>());
                freeShares.push_back(dateShares.back().get());
            }
            share = freeShares.back();
            freeShares.pop_back();
        }
        for (std::size_t i = 0; i < count; ++i) {
            const char *record = run + i * Record;
            if (blankLast(record, first + std::int64_t(i), records))
                continue;
            hours.see(fieldSpan(record, Field::CallTime), share->timesSeen);
            const Span date = fieldSpan(record, Field::CallDate);
            const QByteArray key = QByteArray::fromRawData(date.data, static_cast<qsizetype>(date.size));
            const auto it = share->dates.find(key);
            if (it != share->dates.end())
                ++*it;
            else
                share->dates.insert(QByteArray(date.data, static_cast<qsizetype>(date.size)), 1);
        }
        const std::lock_guard<std::mutex> lock(sharesLock);
        freeShares.push_back(share);
    };
    // No exception may leave a reading thread: it ends the read instead,
    // and is thrown again here once every thread is joined.
    const auto caught = [&](const char *run, std::size_t count, std::int64_t first) noexcept {
        try {
            seeDates(run, count, first);
            return true;
        } catch (...) {
            const std::lock_guard<std::mutex> lock(sharesLock);
            if (!failure)
                failure = std::current_exception();
            return false;
        }
    };
    ParallelReadResult dates = readRecordsInParallel(path, start, caught, shape, threads);
    if (failure)
        std::rethrow_exception(failure);
    if (!dates.ok)
        return dates;
    for (const std::unique_ptr<DateShare> &share : dateShares) {
        for (auto it = share->dates.constBegin(); it != share->dates.constEnd(); ++it)
            report.seeDateText(it.key(), it.value());
    }
    dateShares.clear();
    hours.giveTo(report);
    report.settleDates();
    return dates;
}

} // namespace

ReadResult readForReport(const QString &path, Report &report, CallCounter *also, Shape &shape, int threads)
{
    ReadResult dates = readDates(path, report, shape, threads);
    if (!dates.ok)
        return dates;
    std::int64_t records = 0;
    const auto start = [&records](std::int64_t total) {
        records = total;
        return true;
    };
    ReportFeeder feeder(report, also, static_cast<std::size_t>(std::max(threads, 1)));
    const auto add = [&](const char *run, std::size_t count, std::int64_t first) {
        // Only the file's last run can end in its blank record.
        if (count > 0 && blankLast(run + (count - 1) * Record, first + std::int64_t(count) - 1, records))
            --count;
        return count == 0 || feeder.add(run, count, first);
    };
    ParallelReadResult read = readRecordsInParallel(path, start, add, shape, threads);
    // A run that failed stopped the read: what it threw is thrown here.
    if (read.ok || read.stopped)
        feeder.finish();
    return read;
}

} // namespace CallsTool
