// SPDX-License-Identifier: MIT
#include "format/report_feeder.h"

#include "format/report_page.h"
#include "phone_data.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace CallsTool {

// A thread that runs one job at a time, given and waited for.
class ReportFeeder::Worker
{
public:
    Worker() : m_thread([this] { loop(); }) {}
    ~Worker()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    void start(std::function<void()> job)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_job = std::move(job);
            m_busy = true;
        }
        m_changed.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_busy; });
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_busy || m_quit; });
            if (!m_busy)
                return;
            const std::function<void()> job = std::move(m_job);
            lock.unlock();
            job();
            lock.lock();
            m_busy = false;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_job;
    bool m_busy = false;
    bool m_quit = false;
    std::thread m_thread; // last: it starts once the rest is made
};

ReportFeeder::ReportFeeder(Report &report, bool threads) : m_report(report)
{
    if (threads && std::thread::hardware_concurrency() > 1) {
        m_problems = std::make_unique<Worker>();
        m_actions = std::make_unique<Worker>();
    }
}

ReportFeeder::~ReportFeeder() = default;

void ReportFeeder::add(const char *records, std::size_t count, std::int64_t first)
{
    constexpr std::size_t Record = PhoneData::RecordLength;
    // Which calls' words count is settled here, before the threads start,
    // so that only this thread reads the dates.
    m_inPeriod.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        m_inPeriod[i] = m_report.inPeriod(records + i * Record) ? 1 : 0;
    const auto words = [this, records, count, first](bool action) {
        for (std::size_t i = 0; i < count; ++i) {
            if (m_inPeriod[i] != 0)
                m_report.addWords(records + i * Record, first + static_cast<std::int64_t>(i), action);
        }
    };
    if (m_problems) {
        m_problems->start([&words] { words(false); });
        m_actions->start([&words] { words(true); });
    }
    for (std::size_t i = 0; i < count; ++i)
        m_report.addAllButWords(records + i * Record, first + static_cast<std::int64_t>(i));
    if (m_problems) {
        m_problems->wait();
        m_actions->wait();
        return;
    }
    words(false);
    words(true);
}

} // namespace CallsTool
