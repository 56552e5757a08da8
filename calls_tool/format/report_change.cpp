// SPDX-License-Identifier: MIT
// The change since the period before: the top figures of the period beside
// those of as many days just before it.
#include "format/report_html.h"
#include "format/report_page.h"
#include "locale_time.h"

#include <algorithm>

namespace CallsTool {

using namespace ReportHtml;

namespace {

// Without dates asked for, the log's last so many days against as many before.
constexpr int LastDays = 30;

} // namespace

PeriodFigures Report::figuresOf(const QDate &first, const QDate &last) const
{
    PeriodFigures figures;
    figures.first = first;
    figures.last = last;
    std::array<std::int64_t, 24> hours{};
    for (auto it = m_counts.allDays.lower_bound(first); it != m_counts.allDays.end() && it->first <= last; ++it) {
        std::int64_t calls = 0;
        for (std::size_t h = 0; h < 25; ++h) {
            calls += it->second[h];
            if (h < 24)
                hours[h] += it->second[h];
        }
        if (calls == 0)
            continue;
        figures.calls += calls;
        ++figures.days;
        figures.busiestDay = std::max(figures.busiestDay, calls);
    }
    figures.busiestHour = *std::max_element(hours.begin(), hours.end());
    figures.repeats = m_repeats.figures(first, last, 0).repeats;
    return figures;
}

std::optional<std::pair<PeriodFigures, PeriodFigures>> Report::comparison() const
{
    if (m_counts.allDays.empty())
        return std::nullopt;
    QDate first, last;
    if (m_from || m_to) {
        first = m_from ? *m_from : m_counts.allDays.begin()->first;
        last = m_to ? *m_to : m_counts.allDays.rbegin()->first;
        if (first > last)
            return std::nullopt;
    } else {
        last = m_counts.allDays.rbegin()->first;
        first = last.addDays(1 - LastDays);
    }
    const qint64 length = first.daysTo(last) + 1;
    return std::pair(figuresOf(first, last), figuresOf(first.addDays(-length), first.addDays(-1)));
}

QByteArray signedChange(double now, double before, int decimals, const char *unit)
{
    const double change = now - before;
    const double shown = std::round(change * std::pow(10, decimals)) / std::pow(10, decimals);
    QByteArray text = QByteArray::number(std::abs(shown), 'f', decimals);
    // U+2212, the minus sign, not a hyphen.
    text = (shown > 0 ? "+" : shown < 0 ? "\u2212" : "&plusmn;") + text;
    return text + unit;
}

QByteArray Report::changeNote(const std::pair<PeriodFigures, PeriodFigures> &periods) const
{
    const PeriodFigures &now = periods.first;
    const PeriodFigures &before = periods.second;
    const QByteArray span =
        escaped(LocaleTime::shortDate(before.first)) + " &ndash; " + escaped(LocaleTime::shortDate(before.last));
    QByteArray out = "<p class=\"legend\">";
    if (!m_from && !m_to)
        out += "The changes compare the log&#39;s last " + number(LastDays) + " days ("
               + escaped(LocaleTime::shortDate(now.first)) + " &ndash; " + escaped(LocaleTime::shortDate(now.last))
               + ") with the " + number(LastDays) + " days before (" + span + ")";
    else
        out += "The changes compare this period with the " + counted(now.first.daysTo(now.last) + 1, "day", "days")
               + " before it (" + span + ")";
    if (before.calls == 0)
        out += ", which had no dated calls: there is nothing to compare with";
    return out + ".</p>\n";
}

// The change of each top figure, in the order of the tiles: calls, days,
// average, busiest day, busiest hour; empty when there is nothing before.
std::vector<QByteArray> Report::changes(const std::pair<PeriodFigures, PeriodFigures> &periods) const
{
    const PeriodFigures &now = periods.first;
    const PeriodFigures &before = periods.second;
    if (before.calls == 0)
        return {};
    const auto average = [](const PeriodFigures &f) {
        return f.days == 0 ? 0.0 : static_cast<double>(f.calls) / static_cast<double>(f.days);
    };
    return {signedChange(double(now.calls), double(before.calls), 0, ""),
            signedChange(double(now.days), double(before.days), 0, ""),
            signedChange(average(now), average(before), 1, ""),
            signedChange(double(now.busiestDay), double(before.busiestDay), 0, ""),
            signedChange(double(now.busiestHour), double(before.busiestHour), 0, "")};
}

} // namespace CallsTool
