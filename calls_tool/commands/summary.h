// SPDX-License-Identifier: MIT
#pragma once

#include "cli/command.h"
#include "format/fields.h"
#include "format/report_feeder.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// summary: the calls per call-taker and per date.
namespace CallsTool {

// Of the data file; summary --database is the sync's.
int runSummary(const CommandArguments &arguments);

class Report;
struct SummaryOptions
{
    bool json = false;
    int repeatDays = 7;
    QString commonWords;
};
// The options checked into options; a status when one is wrong.
std::optional<int> readSummaryOptions(const CommandArguments &arguments, SummaryOptions &options);
// The report's figures under the counts: text, or merged into the JSON
// object, which is then written whole.
QByteArray summaryOutput(const SummaryOptions &options, const QByteArray &countsText, QJsonObject counts,
                         const Report &report);

// Calls per call-taker (most first) and per date (in file order): only the
// counters are kept.
class Summary : public CallCounter
{
public:
    void add(const char *record, std::int64_t position) override;
    std::unique_ptr<CallCounter> another() const override { return std::make_unique<Summary>(); }
    void merge(const CallCounter &other) override;
    QByteArray text(std::int64_t calls) const;
    // The same counts as "takenBy" and "dates" arrays of {name or date, calls}.
    QJsonObject json() const;

private:
    struct Row
    {
        QByteArray raw;
        std::int64_t calls = 0;
        std::int64_t first = 0; // the position of its first call
    };
    struct Counts
    {
        std::vector<Row> rows;
        QHash<QByteArray, std::size_t> index;
        void count(Span key, std::int64_t position);
        void merge(const Counts &other);
        // In the order first seen in the log.
        QList<QPair<QByteArray, std::int64_t>> shown() const;
    };
    Counts m_takers;
    Counts m_dates;
};

} // namespace CallsTool
