// SPDX-License-Identifier: MIT
// The sections of the report's page that say what the calls are about: who
// called back, what the problems and actions are, when the calls come.
#include "format/report_html.h"
#include "format/report_page.h"
#include "locale_time.h"

#include <algorithm>

namespace CallsTool {

using namespace ReportHtml;

namespace {

// The weeks the trend shows at most: the latest ones.
constexpr std::size_t TrendWeeks = 10;
// The dates shown of one caller at most.
constexpr std::size_t CallerDates = 6;

QByteArray percent(std::int64_t part, std::int64_t whole)
{
    if (whole <= 0)
        return "&ndash;";
    return decimal(100.0 * static_cast<double>(part) / static_cast<double>(whole)) + "%";
}

QByteArray dateText(const QDate &date)
{
    return escaped(LocaleTime::shortDate(date));
}

QDate mondayOf(const QDate &day)
{
    return day.addDays(1 - day.dayOfWeek());
}

} // namespace

const std::array<WeekShade, 5> WeekShades{{
    {"#5a8fcf", "#000000"},
    {"#3b74b8", "#ffffff"},
    {"#2c64a6", "#ffffff"},
    {"#1f5592", "#ffffff"},
    {"#173f6e", "#ffffff"},
}};

QByteArray Report::weekHtml() const
{
    const WeekGrid week = weekGrid();
    const auto &grid = week.calls;
    const std::int64_t largest = week.largest, hourless = week.hourless;
    const std::size_t firstHour = week.firstHour, lastHour = week.lastHour;
    QByteArray out = "<section><h2>The week&#39;s shape</h2>\n";
    if (largest == 0)
        return out + "<p class=\"empty\">No calls with a readable date and hour in this period.</p>\n</section>\n";
    static const char *const Days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    out += "<table class=\"week\"><thead><tr><th>Day</th>";
    for (std::size_t h = firstHour; h <= lastHour; ++h)
        out += "<th>" + QByteArray::number(int(h)).rightJustified(2, '0') + "</th>";
    out += "</tr></thead><tbody>\n";
    for (std::size_t d = 0; d < 7; ++d) {
        out += QByteArray("<tr><th>") + Days[d] + "</th>";
        for (std::size_t h = firstHour; h <= lastHour; ++h) {
            const std::int64_t count = grid[d][h];
            if (count == 0) {
                out += "<td>0</td>";
                continue;
            }
            const WeekShade &shade = WeekShades[weekShadeOf(count, largest)];
            out += QByteArray("<td style=\"background:") + shade.fill + ";color:" + shade.text + "\">"
                   + number(count) + "</td>";
        }
        out += "</tr>\n";
    }
    out += "</tbody></table>\n<p class=\"note\">Calls by weekday and hour of the day; the darker, the more, up to "
           + counted(largest, "call", "calls") + " in an hour.";
    if (hourless > 0)
        out += " " + counted(hourless, "call has", "calls have") + " no readable hour and "
               + (hourless == 1 ? "is" : "are") + " not in it.";
    return out + "</p>\n</section>\n";
}

std::size_t weekShadeOf(std::int64_t count, std::int64_t largest)
{
    const auto levels = static_cast<std::int64_t>(WeekShades.size());
    return static_cast<std::size_t>(std::clamp<std::int64_t>((count * levels + largest - 1) / largest, 1, levels) - 1);
}

QByteArray Report::repeatsHtml() const
{
    const int window = m_repeats.windowDays();
    const RepeatFigures figures = m_repeats.figures(m_from, m_to, 10);
    const std::int64_t dated = m_counts.calls - m_counts.undated;
    QByteArray out = "<section><h2>Called back within " + counted(window, "day", "days") + "</h2>\n";
    if (dated == 0)
        return out + "<p class=\"empty\">No dated calls in this period.</p>\n</section>\n";
    out += "<p class=\"lead\"><b>" + percent(figures.repeats, dated) + "</b> of the "
           + counted(dated, "dated call", "dated calls") + " came from a caller of the same company who had called "
           + (window == 0 ? QByteArray("the same day") : "in the " + counted(window, "day", "days") + " before")
           + ": " + counted(figures.repeats, "call back", "calls back")
           + ", the calls the first contact did not settle.</p>\n";

    if (const auto periods = comparison(); periods && periods->second.calls > 0 && periods->first.calls > 0) {
        const auto share = [](const PeriodFigures &f) {
            return 100.0 * static_cast<double>(f.repeats) / static_cast<double>(f.calls);
        };
        out += QByteArray("<p class=\"note\">") + (m_from || m_to ? "This period" : "The last 30 days") + ": "
               + percent(periods->first.repeats, periods->first.calls) + " against "
               + percent(periods->second.repeats, periods->second.calls) + " in the days before, "
               + signedChange(share(periods->first), share(periods->second), 1, " points") + ".</p>\n";
    }
    std::map<QDate, std::pair<std::int64_t, std::int64_t>> weeks;
    for (const auto &[day, calls] : m_counts.perDay)
        weeks[mondayOf(day)].first += calls;
    for (const auto &[day, repeats] : figures.repeatsPerDay)
        weeks[mondayOf(day)].second += repeats;
    out += "<div class=\"pair\">\n<div><h3>Per week</h3>\n<table><thead><tr><th>Week of</th><th>Calls</th>"
           "<th>Called back</th><th>Share</th></tr></thead><tbody>\n";
    auto week = weeks.size() > TrendWeeks ? std::prev(weeks.end(), std::ptrdiff_t(TrendWeeks)) : weeks.begin();
    for (; week != weeks.end(); ++week)
        out += "<tr><td>" + dateText(week->first) + "</td><td>" + number(week->second.first) + "</td><td>"
               + number(week->second.second) + "</td><td>" + percent(week->second.second, week->second.first)
               + "</td></tr>\n";
    out += "</tbody></table>\n";
    if (weeks.size() > TrendWeeks)
        out += "<p class=\"note\">The last " + number(TrendWeeks) + " of " + number(std::int64_t(weeks.size()))
               + " weeks.</p>\n";
    out += "</div>\n<div><h3>The ten callers who called back most</h3>\n";
    if (figures.top.empty()) {
        out += "<p class=\"empty\">No caller called back.</p>\n";
    } else {
        out += "<table><thead><tr><th>Caller</th><th>Called back</th><th>Calls on</th></tr></thead><tbody>\n";
        for (const RepeatCaller &caller : figures.top) {
            QByteArray days;
            for (std::size_t i = 0; i < std::min(caller.days.size(), CallerDates); ++i)
                days += (i > 0 ? ", " : "") + dateText(caller.days[i]);
            if (caller.days.size() > CallerDates)
                days += " and " + number(std::int64_t(caller.days.size() - CallerDates)) + " more";
            out += "<tr><td>" + escaped(caller.label) + "</td><td>" + number(caller.repeats) + "</td><td>" + days
                   + "</td></tr>\n";
        }
        out += "</tbody></table>\n";
    }
    return out + "</div>\n</div>\n</section>\n";
}

QByteArray Report::wordsHtml(const FieldWords &words, const char *title, const char *field) const
{
    QByteArray out = QByteArray("<section><h2>") + title + "</h2>\n";
    const auto table = [](const std::vector<CountedWord> &rows, const char *heading) {
        QByteArray html = QByteArray("<table><thead><tr><th>") + heading
                          + "</th><th>Calls</th><th>As in call</th></tr></thead><tbody>\n";
        for (const CountedWord &row : rows) {
            QByteArray example = number(row.example);
            if (!row.desk.isEmpty())
                example += " at " + escaped(row.desk);
            html += "<tr><td>" + escaped(row.text) + "</td><td>" + number(row.calls) + "</td><td>" + example
                    + "</td></tr>\n";
        }
        return html + "</tbody></table>\n";
    };
    const std::vector<CountedWord> single = words.words(10);
    const std::vector<CountedWord> pairs = words.phrases(6);
    if (single.empty())
        return out + "<p class=\"empty\">No words in " + field + " in this period.</p>\n</section>\n";
    out += table(single, "Word");
    if (!pairs.empty())
        out += table(pairs, "Two words");
    out += QByteArray("<p class=\"note\">Each counted once a call, in ") + field
           + ", the common words of English left out.</p>\n";
    return out + "</section>\n";
}

} // namespace CallsTool
