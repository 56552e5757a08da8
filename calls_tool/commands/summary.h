// SPDX-License-Identifier: MIT
#pragma once

#include "cli/command.h"
#include "format/fields.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>

#include <cstdint>
#include <optional>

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
class Summary
{
public:
    void add(const char *record);
    QByteArray text(std::int64_t calls) const;
    // The same counts as "takenBy" and "dates" arrays of {name or date, calls}.
    QJsonObject json() const;

private:
    struct Counts
    {
        QList<QPair<QByteArray, std::int64_t>> rows; // raw bytes, in the order first seen
        QHash<QByteArray, qsizetype> index;
        void count(Span key);
        QList<QPair<QByteArray, std::int64_t>> shown() const;
    };
    Counts m_takers;
    Counts m_dates;
};

} // namespace CallsTool
