// SPDX-License-Identifier: MIT
#pragma once

#include "calls_file.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>

// dialvane-calls report: one self-contained HTML page (inline SVG, no script,
// nothing fetched) of calls per day, per call-taker, per hour of the day and
// the ten companies that call most, sized to print on one A4 page. Only the
// counters are kept while the calls stream by; every text from a call is
// HTML-escaped.
namespace CallsTool {

// A date as the log stores it: the locale's short date format.
std::optional<QDate> readDate(const QString &text);

class Report
{
public:
    // Only calls dated from..to, both included, when given; a call whose date
    // cannot be read is then left out, and otherwise counted as undated.
    Report(std::optional<QDate> from, std::optional<QDate> to);
    void add(const char *record);
    QByteArray html(const Shape &file) const;

private:
    std::optional<QDate> dateOf(const char *record);
    int hourOf(const char *record);
    // The parts of the page, in its order.
    QByteArray tilesHtml() const;
    QByteArray perDayHtml(std::optional<QDate> first, std::optional<QDate> last) const;
    QByteArray perHourHtml() const;

    std::optional<QDate> m_from;
    std::optional<QDate> m_to;
    // Keyed by the field's raw bytes, each read once.
    QHash<QByteArray, std::optional<QDate>> m_dates;
    QHash<QByteArray, int> m_hours;
    std::map<QDate, std::int64_t> m_perDay;
    QHash<QByteArray, std::int64_t> m_takers;
    QHash<QByteArray, std::int64_t> m_companies;
    std::array<std::int64_t, 24> m_perHour{};
    std::int64_t m_calls = 0;
    std::int64_t m_undated = 0;
    std::int64_t m_untimed = 0;
};

} // namespace CallsTool
