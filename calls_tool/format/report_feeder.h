// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Runs of a data file's calls handed to a report. The words of Problem and
// of Action are most of a report's work; each is counted on a thread of its
// own while the calling thread counts the rest. Every part still sees the
// calls in the file's order, so the figures are the same as from one thread.
namespace CallsTool {

class Report;

class ReportFeeder
{
public:
    // threads: false counts everything on the calling thread.
    explicit ReportFeeder(Report &report, bool threads = true);
    ~ReportFeeder();
    ReportFeeder(const ReportFeeder &) = delete;
    ReportFeeder &operator=(const ReportFeeder &) = delete;

    // `count` calls of 830 bytes each from `records`, the first at `first`;
    // they are all counted when this returns.
    void add(const char *records, std::size_t count, std::int64_t first);

private:
    class Worker;
    Report &m_report;
    std::vector<char> m_inPeriod; // of the run's calls
    std::unique_ptr<Worker> m_problems;
    std::unique_ptr<Worker> m_actions;
};

} // namespace CallsTool
