// SPDX-License-Identifier: MIT
#pragma once

#include "cli/command.h"
#include "format/fields.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>

#include <cstdint>

// summary: the calls per call-taker and per date.
namespace CallsTool {

// Of the data file; summary --database is the sync's.
int runSummary(const CommandArguments &arguments);

// Calls per call-taker (most first) and per date (in file order): only the
// counters are kept.
class Summary
{
public:
    void add(const char *record);
    QByteArray text(std::int64_t calls) const;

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
