// SPDX-License-Identifier: MIT
#include "format/report_page.h"

#include "format/fields.h"
#include "format/report_html.h"
#include "locale_time.h"
#include "phone_data.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

namespace CallsTool {

namespace {

using PhoneData::Field;
using namespace ReportHtml;

QByteArray keyOf(Span span)
{
    return QByteArray(span.data, static_cast<qsizetype>(span.size));
}

Span spanOf(const QByteArray &bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// The rows of a chart, most first: the first `ranked` are single labels, a
// last row may be the rest together; tiedBeyond labels left out have as many
// calls as the first.
struct Ranking
{
    std::vector<Bar> bars;
    std::size_t ranked = 0;
    std::int64_t tiedBeyond = 0;
};

// label gives a counted field's label, one line.
template <typename Label>
Ranking mostFirst(const QHash<QByteArray, std::int64_t> &counts, std::size_t keep, bool othersRow, const Label &label)
{
    // Raw fields that show alike (a tab and a space) are one row.
    QHash<QByteArray, std::int64_t> merged;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        merged[label(it.key())] += it.value();
    Ranking ranking;
    std::vector<Bar> &bars = ranking.bars;
    for (auto it = merged.constBegin(); it != merged.constEnd(); ++it)
        bars.push_back({it.key(), it.value()});
    const auto mostThenName = [](const Bar &a, const Bar &b) {
        return a.count != b.count ? a.count > b.count : naturalLess(a.label, b.label);
    };
    std::sort(bars.begin(), bars.end(), mostThenName);
    ranking.ranked = bars.size();
    if (bars.size() > keep) {
        const std::size_t shown = keep - (othersRow ? 1 : 0);
        std::int64_t rest = 0;
        for (std::size_t i = shown; i < bars.size(); ++i) {
            rest += bars[i].count;
            if (bars[i].count == bars[0].count)
                ++ranking.tiedBeyond;
        }
        const std::size_t others = bars.size() - shown;
        bars.resize(shown);
        ranking.ranked = shown;
        if (othersRow)
            bars.push_back({counted(static_cast<std::int64_t>(others), "other", "others"), rest});
    }
    return ranking;
}

const char *const Style = R"(@page { size: A4; margin: 11mm; }
* { box-sizing: border-box; }
html { background: #e9edf2; }
body { width: 188mm; margin: 0 auto; background: #fff; color: #1f2933;
  font: 10pt/1.35 "Liberation Sans", Arial, Helvetica, sans-serif; }
@media screen { body { margin: 6mm auto; padding: 9mm 11mm; width: 210mm; box-shadow: 0 1px 6px rgba(0,0,0,.18); } }
header { display: flex; justify-content: space-between; align-items: baseline;
  border-bottom: 2px solid #2b6cb0; padding-bottom: 2mm; margin-bottom: 4mm; }
h1 { font-size: 17pt; margin: 0; color: #1a365d; }
header p { margin: 0; color: #52606d; font-size: 9.5pt; text-align: right; }
h2 { font-size: 10.5pt; margin: 0 0 1.5mm; color: #1a365d; text-transform: uppercase; letter-spacing: .04em; }
.tiles { display: flex; gap: 3mm; margin-bottom: 4mm; }
.tile { flex: 1; background: #f0f4f8; border-radius: 2mm; padding: 2mm 3mm; }
.tile b { display: block; font-size: 15pt; color: #1a365d; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.tile span { color: #52606d; font-size: 8.5pt; }
.tile em { display: block; color: #1f2933; font-size: 8.5pt; font-style: normal; }
section { break-inside: avoid; margin-bottom: 4mm; }
.pair { display: flex; gap: 6mm; }
.pair section { flex: 1; min-width: 0; }
svg.chart { display: block; width: 100%; height: auto; font-family: "Liberation Sans", Arial, Helvetica, sans-serif; }
.axis { font-size: 10px; fill: #52606d; }
.name { font-size: 11px; fill: #1f2933; }
.count { font-size: 11px; fill: #52606d; }
.grid { stroke: #e4e7eb; stroke-width: 1; }
.base { stroke: #9aa5b1; stroke-width: 1; }
.note, .empty { color: #52606d; font-size: 8.5pt; margin: 1mm 0 0; }
.legend { color: #52606d; font-size: 8.5pt; margin: -2mm 0 3mm; }
.legend i { display: inline-block; width: 3mm; height: 3mm; background: #dd6b20; border-radius: .5mm; margin-right: 1.5mm; vertical-align: -.3mm; }
.lead { margin: 0 0 2mm; }
.lead b { font-size: 13pt; color: #1a365d; }
h3 { font-size: 9.5pt; margin: 0 0 1mm; color: #1a365d; }
table { border-collapse: collapse; width: 100%; font-size: 8.5pt; }
th { text-align: left; color: #52606d; font-weight: normal; border-bottom: 1px solid #9aa5b1; }
td, th { padding: .3mm 1.5mm .3mm 0; vertical-align: top; }
td + td, th + th { text-align: right; }
td:last-child, th:last-child { text-align: left; }
tbody tr { border-bottom: 1px solid #e4e7eb; }
table.week { width: auto; -webkit-print-color-adjust: exact; print-color-adjust: exact; }
table.week td, table.week th { text-align: center; padding: .4mm 1mm; min-width: 7mm; border: 1px solid #fff; }
table.week td { color: #52606d; }
footer { color: #52606d; font-size: 8pt; border-top: 1px solid #e4e7eb; padding-top: 1.5mm; }
)";

} // namespace

std::optional<QDate> readDate(const QString &text)
{
    return LocaleTime::readShortDate(text);
}

QString oneLineText(const QByteArray &utf8)
{
    QString line = QString::fromUtf8(utf8);
    for (QChar &c : line) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            c = QLatin1Char(' ');
    }
    return line;
}

Report::Report(std::optional<QDate> from, std::optional<QDate> to, Source source, int repeatDays)
    : m_from(from), m_to(to), m_source(source), m_dateForm(source == Source::Database), m_repeats(repeatDays)
{
    std::tm afternoon{};
    afternoon.tm_hour = 13;
    char text[128] = {};
    m_twelveHour = std::strftime(text, sizeof text, "%X", &afternoon) > 0 && !std::strstr(text, "13");
}

QString Report::decoded(Span field) const
{
    if (field.size == 0)
        return QString();
    if (m_source == Source::Database)
        return QString::fromUtf8(field.data, static_cast<qsizetype>(field.size));
    return QString::fromUtf8(toUtf8(field));
}

// The label of a counted field: one line, or "(blank)".
QByteArray Report::labelOf(const QByteArray &field) const
{
    const QByteArray text =
        m_source == Source::Database ? oneLineText(field).trimmed().toUtf8() : oneLine(spanOf(field)).trimmed();
    return text.isEmpty() ? QByteArray("(blank)") : text;
}

void Report::seeDate(const char *record)
{
    m_dateForm.see(fieldSpan(record, Field::CallDate), 1);
}

void Report::seeDate(const StoredCall &call, std::int64_t times)
{
    m_dateForm.see(spanOf(call.date), times);
}

void Report::seeDateText(const QByteArray &date, std::int64_t times)
{
    m_dateForm.see(spanOf(date), times);
}

void Report::settleDates()
{
    m_dateForm.settle();
}

int Report::hourOf(Span field, QHash<QByteArray, int> &hours) const
{
    const QByteArray key = QByteArray::fromRawData(field.data, static_cast<qsizetype>(field.size));
    const auto it = hours.constFind(key);
    if (it != hours.constEnd())
        return *it;
    const int hour = readHour(field);
    hours.insert(keyOf(field), hour);
    return hour;
}

void Report::knowHour(const QByteArray &field, int hour)
{
    m_hours.insert(field, hour);
}

int Report::readHour(Span field) const
{
    const QString text = decoded(field);
    int hour = LocaleTime::readLongTimeHour(text);
    // The C library reads a 12-hour time without its AM or PM as the
    // morning's; with the marker gone the hour is not known.
    if (hour >= 0 && m_twelveHour && std::all_of(text.begin(), text.end(), [](QChar c) {
            return c.isDigit() || c == QLatin1Char(':') || c.isSpace();
        }))
        hour = -1;
    return hour;
}

bool Report::count(const Fields &call, std::int64_t times)
{
    const std::optional<QDate> day = m_dateForm.read(call.date);
    const int hour = hourOf(call.time, m_hours);
    if (day && !call.callerKey.empty() && m_repeats.add(call.callerKey, *day, times))
        m_repeats.label(call.callerKey, labelOf(keyOf(call.company)) + ": " + labelOf(keyOf(call.caller)));
    return tally(m_counts, day, hour, call.takenBy, call.company, times);
}

bool Report::tally(ReportTally &counts, const std::optional<QDate> &day, int hour, Span takenBy, Span company,
                   std::int64_t times) const
{
    if (!day)
        counts.unreadableDates += times;
    else
        counts.allDays[*day][hour >= 0 && hour < 24 ? std::size_t(hour) : 24] += times;
    if (!inPeriod(day))
        return false;
    counts.calls += times;
    if (day)
        counts.perDay[*day] += times;
    else
        counts.undated += times;
    if (hour >= 0 && hour < 24)
        counts.perHour[static_cast<std::size_t>(hour)] += times;
    else
        counts.untimed += times;
    auto bump = [times](QHash<QByteArray, std::int64_t> &counted, Span span) {
        const QByteArray key = QByteArray::fromRawData(span.data, static_cast<qsizetype>(span.size));
        const auto it = counted.find(key);
        if (it != counted.end())
            *it += times;
        else
            counted.insert(keyOf(span), times);
    };
    bump(counts.takers, takenBy);
    bump(counts.companies, company);
    return true;
}

void Report::countShare(ReportTally &share, const char *record, std::int64_t position,
                        std::optional<std::int32_t> &day) const
{
    const Span date = fieldSpan(record, Field::CallDate);
    const QByteArray key = QByteArray::fromRawData(date.data, static_cast<qsizetype>(date.size));
    auto it = share.dates.constFind(key);
    if (it == share.dates.constEnd())
        it = share.dates.insert(keyOf(date), m_dateForm.readUncached(date));
    const std::optional<QDate> &read = *it;
    day = read ? std::optional(static_cast<std::int32_t>(read->toJulianDay())) : std::nullopt;
    // The hours known before the threads began are only read here.
    const Span time = fieldSpan(record, Field::CallTime);
    const auto known = m_hours.constFind(QByteArray::fromRawData(time.data, static_cast<qsizetype>(time.size)));
    const int hour = known != m_hours.constEnd() ? *known : hourOf(time, share.hours);
    if (!tally(share, read, hour, fieldSpan(record, Field::TakenBy), fieldSpan(record, Field::Company), 1))
        return;
    share.problems.add(fieldSpan(record, Field::Problem), 1, position);
    share.actions.add(fieldSpan(record, Field::Action), 1, position);
}

QByteArray Report::callerLabel(Span company, Span caller) const
{
    return labelOf(keyOf(company)) + ": " + labelOf(keyOf(caller));
}

void ReportTally::merge(const ReportTally &other)
{
    for (const auto &[day, count] : other.perDay)
        perDay[day] += count;
    for (auto it = other.takers.constBegin(); it != other.takers.constEnd(); ++it)
        takers[it.key()] += it.value();
    for (auto it = other.companies.constBegin(); it != other.companies.constEnd(); ++it)
        companies[it.key()] += it.value();
    for (std::size_t h = 0; h < perHour.size(); ++h)
        perHour[h] += other.perHour[h];
    for (const auto &[day, hours] : other.allDays) {
        auto &mine = allDays[day];
        for (std::size_t h = 0; h < hours.size(); ++h)
            mine[h] += hours[h];
    }
    problems.merge(other.problems);
    actions.merge(other.actions);
    calls += other.calls;
    undated += other.undated;
    unreadableDates += other.unreadableDates;
    untimed += other.untimed;
}

bool Report::inPeriod(const std::optional<QDate> &day) const
{
    return !(m_from || m_to) || (day && !(m_from && *day < *m_from) && !(m_to && *day > *m_to));
}

void Report::add(const char *record, std::int64_t position)
{
    const Span company = fieldSpan(record, Field::Company);
    const Span caller = fieldSpan(record, Field::Caller);
    if (!count({fieldSpan(record, Field::CallDate), fieldSpan(record, Field::CallTime),
                fieldSpan(record, Field::TakenBy), company, caller, fieldSpan(record, Field::Problem),
                fieldSpan(record, Field::Action), callerKey(company, caller), position, QByteArray()},
               1))
        return;
    m_counts.problems.add(fieldSpan(record, Field::Problem), 1, position);
    m_counts.actions.add(fieldSpan(record, Field::Action), 1, position);
}

void Report::add(const StoredCall &call, std::int64_t times)
{
    m_allDesks.insert(call.desk);
    const Fields fields{spanOf(call.date),    spanOf(call.time),
                        spanOf(call.takenBy), spanOf(call.company),
                        spanOf(call.caller),  spanOf(call.problem),
                        spanOf(call.action),  callerKeyUtf8(call.company, call.caller),
                        call.position,        call.desk};
    if (!count(fields, times))
        return;
    m_counts.problems.addUtf8(fields.problem, times, call.position, call.desk);
    m_counts.actions.addUtf8(fields.action, times, call.position, call.desk);
    m_desks[call.desk] += times;
    if (!call.inLog)
        m_outOfLog += times;
}

namespace {

// A tile naming the busiest of something: the one, or how many tie, with the
// first few of them named in the caption.
QByteArray busiestTile(const std::vector<QByteArray> &tops, std::int64_t calls, const char *one, const char *many)
{
    QByteArray value, caption;
    if (tops.empty()) {
        value = "&ndash;";
        caption = QByteArray("busiest ") + one;
    } else if (tops.size() == 1) {
        value = escaped(tops.front());
        caption = QByteArray("busiest ") + one + ", " + counted(calls, "call", "calls");
    } else {
        value = counted(static_cast<std::int64_t>(tops.size()), one, many) + " tie";
        caption = QByteArray("as busiest, ") + counted(calls, "call", "calls") + " each: ";
        const std::size_t named = std::min<std::size_t>(tops.size(), 3);
        for (std::size_t i = 0; i < named; ++i)
            caption += (i > 0 ? ", " : "") + escaped(tops[i]);
        if (tops.size() > named)
            caption += " and " + number(static_cast<std::int64_t>(tops.size() - named)) + " more";
    }
    return "<div class=\"tile\"><b>" + value + "</b><span>" + caption + "</span></div>";
}

QByteArray hourLabel(std::size_t hour)
{
    return QByteArray::number(int(hour)).rightJustified(2, '0') + ":00";
}

} // namespace

QByteArray Report::tilesHtml() const
{
    std::int64_t busiestDayCount = 0;
    for (const auto &day : m_counts.perDay)
        busiestDayCount = std::max(busiestDayCount, day.second);
    std::vector<QByteArray> busiestDays;
    for (const auto &[date, count] : m_counts.perDay) {
        if (count == busiestDayCount)
            busiestDays.push_back(LocaleTime::shortDate(date).toUtf8());
    }
    const std::int64_t busiestHourCount = *std::max_element(m_counts.perHour.begin(), m_counts.perHour.end());
    std::vector<QByteArray> busiestHours;
    for (std::size_t h = 0; h < m_counts.perHour.size() && busiestHourCount > 0; ++h) {
        if (m_counts.perHour[h] == busiestHourCount)
            busiestHours.push_back(hourLabel(h));
    }

    const std::optional<std::pair<PeriodFigures, PeriodFigures>> periods = comparison();
    const std::vector<QByteArray> change = periods ? changes(*periods) : std::vector<QByteArray>();
    // The change beside the figure, as text.
    const auto withChange = [&](QByteArray tileHtml, std::size_t i) {
        if (i < change.size())
            tileHtml.insert(tileHtml.size() - 6, "<em>" + change[i]
                                                     + (m_from || m_to ? " on the period before"
                                                                       : " in the last 30 days on the 30 before")
                                                     + "</em>");
        return tileHtml;
    };
    auto tile = [](const QByteArray &value, const QByteArray &caption) {
        return "<div class=\"tile\"><b>" + value + "</b><span>" + caption + "</span></div>";
    };
    const auto days = static_cast<std::int64_t>(m_counts.perDay.size());
    QByteArray out;
    out += "<div class=\"tiles\">";
    out += withChange(tile(number(m_counts.calls), m_counts.calls == 1 ? "call" : "calls"), 0);
    out += withChange(tile(number(days), days == 1 ? "day with calls" : "days with calls"), 1);
    out += withChange(tile(m_counts.perDay.empty() ? QByteArray("&ndash;")
                                                   : decimal(static_cast<double>(m_counts.calls - m_counts.undated)
                                                             / static_cast<double>(days)),
                           "calls on an average day with calls"),
                      2);
    out += withChange(busiestTile(busiestDays, busiestDayCount, "day", "days"), 3);
    out += withChange(busiestTile(busiestHours, busiestHourCount, "hour", "hours"), 4);
    out += QByteArray("</div>\n<p class=\"legend\"><i></i>Orange marks the busiest day, hour, ")
           + (m_source == Source::Database ? "desk, " : "")
           + "call-taker and company; every one of them where several tie.</p>\n";
    if (periods)
        out += changeNote(*periods);
    return out;
}

QByteArray Report::perDayHtml(std::optional<QDate> first, std::optional<QDate> last) const
{
    std::vector<std::int64_t> days;
    std::vector<QByteArray> dayLabels;
    if (first && last && *first <= *last) {
        for (QDate d = *first; d <= *last; d = d.addDays(1)) {
            const auto it = m_counts.perDay.find(d);
            days.push_back(it == m_counts.perDay.end() ? 0 : it->second);
            dayLabels.push_back(LocaleTime::shortDate(d).toUtf8());
        }
    }
    QByteArray out;
    if (days.empty())
        out += "<p class=\"empty\">No dated calls in this period.</p>\n";
    else
        out += columnChart(days, dayLabels, 720, 200, "Calls per day");
    return out + dateNotes();
}

// What the page says of the dates: the form they were read in when it is not
// the locale's, and the calls whose date cannot be read.
QByteArray Report::dateNotes() const
{
    QByteArray out;
    if (!m_dateForm.name().isEmpty()) {
        out += "<p class=\"note\">The log&#39;s dates are read as " + escaped(m_dateForm.name())
               + ", the form they are written in";
        if (m_dateForm.ambiguous())
            out += " (every one of them would read in another form too)";
        out += "; this page shows them in the locale&#39;s form.</p>\n";
    }
    if (m_counts.unreadableDates > 0) {
        out += "<p class=\"note\">" + counted(m_counts.unreadableDates, "call has", "calls have")
               + " a date that cannot be read";
        out += (m_from || m_to) ? QByteArray(" and so cannot be placed in the period: they are not counted.</p>\n")
                                : QByteArray(": counted, but not in this chart.</p>\n");
    }
    return out;
}

QByteArray Report::perHourHtml() const
{
    const std::int64_t timed = m_counts.calls - m_counts.untimed;
    QByteArray out;
    if (timed == 0) {
        out += "<p class=\"empty\">No calls with a readable time in this period.</p>\n";
    } else {
        // The working day at least, and every hour that had a call.
        std::size_t firstHour = 8;
        std::size_t lastHour = 18;
        for (std::size_t h = 0; h < 24; ++h) {
            if (m_counts.perHour[h] > 0) {
                firstHour = std::min(firstHour, h);
                lastHour = std::max(lastHour, h);
            }
        }
        std::vector<std::int64_t> hours(m_counts.perHour.begin() + std::ptrdiff_t(firstHour),
                                        m_counts.perHour.begin() + std::ptrdiff_t(lastHour) + 1);
        std::vector<QByteArray> hourLabels;
        hourLabels.reserve(hours.size());
        for (std::size_t h = firstHour; h <= lastHour; ++h)
            hourLabels.push_back(QByteArray::number(int(h)).rightJustified(2, '0'));
        out += columnChart(hours, hourLabels, 340, 200, "Calls per hour of the day");
    }
    if (m_counts.untimed > 0)
        out += "<p class=\"note\">" + counted(m_counts.untimed, "call has", "calls have")
               + " a time that cannot be read: counted, but in no hour.</p>\n";
    return out;
}

QByteArray Report::html(const Shape &file) const
{
    return page(escaped(file.path), number(m_counts.calls) + " of the " + counted(file.calls, "call", "calls")
                                        + " in the log, made by dialvane-calls report.");
}

QByteArray Report::html(const QString &database, std::int64_t stored) const
{
    QByteArray footer = number(m_counts.calls) + " of the " + counted(stored, "call", "calls") + " in the database";
    if (m_outOfLog > 0)
        footer += " (" + number(m_outOfLog) + " of them no longer in their desk&#39;s log)";
    std::vector<QByteArray> desks;
    for (const QByteArray &desk : m_allDesks)
        desks.push_back(labelOf(desk));
    std::sort(desks.begin(), desks.end(), naturalLess);
    desks.erase(std::unique(desks.begin(), desks.end()), desks.end());
    QByteArray source = escaped(database) + "<br>" + (desks.size() == 1 ? "Desk: " : "Desks: ");
    const std::size_t named = std::min<std::size_t>(desks.size(), 12);
    for (std::size_t i = 0; i < named; ++i)
        source += (i > 0 ? ", " : "") + escaped(desks[i]);
    if (desks.size() > named)
        source += " and " + number(std::int64_t(desks.size() - named)) + " more";
    return page(source, footer + ", made by dialvane-calls report --database.");
}

QByteArray Report::page(const QByteArray &source, const QByteArray &footer) const
{
    const std::optional<QDate> first =
        m_from ? m_from : (m_counts.perDay.empty() ? std::nullopt : std::optional(m_counts.perDay.begin()->first));
    const std::optional<QDate> last =
        m_to ? m_to : (m_counts.perDay.empty() ? std::nullopt : std::optional(m_counts.perDay.rbegin()->first));
    QByteArray period;
    if (first && last)
        period = escaped(LocaleTime::shortDate(*first)) + " &ndash; " + escaped(LocaleTime::shortDate(*last));
    else
        period = "the whole log";
    const bool desks = m_source == Source::Database;
    const auto label = [this](const QByteArray &field) { return labelOf(field); };

    QByteArray out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<title>Dialvane calls: "
                     + period + "</title>\n<style>\n" + Style + "</style>\n</head>\n<body>\n";
    out += QByteArray("<header><h1>") + (desks ? "Calls at the support desks" : "Calls at the support desk")
           + "</h1><p>" + period + "<br>" + source + "</p></header>\n";
    out += tilesHtml();

    out += "<section><h2>Calls per day</h2>\n";
    out += perDayHtml(first, last);
    out += "</section>\n";
    const auto rows = [&](const char *title, const Ranking &ranking, int width, int labelWidth) {
        QByteArray section = QByteArray("<section><h2>") + title + "</h2>\n";
        if (ranking.bars.empty())
            section += "<p class=\"empty\">No calls in this period.</p>\n";
        else
            section += rowChart(ranking.bars, ranking.ranked, width, labelWidth, title);
        if (ranking.tiedBeyond > 0)
            section += "<p class=\"note\">" + number(ranking.tiedBeyond) + " more not shown tie with "
                       + counted(ranking.bars.front().count, "call", "calls") + ".</p>\n";
        return section + "</section>\n";
    };
    const auto hours = [&] {
        return "<section><h2>Busiest hours of the day</h2>\n" + perHourHtml() + "</section>\n";
    };
    const Ranking takers = mostFirst(m_counts.takers, 8, true, label);
    const Ranking companies = mostFirst(m_counts.companies, 10, false, label);
    if (desks) {
        // Desks and call-takers side by side, then the hours beside the
        // companies: still one A4 page.
        out += "<div class=\"pair\">\n" + rows("Calls per desk", mostFirst(m_desks, 8, true, label), 340, 110)
               + rows("Calls per call-taker", takers, 340, 110) + "</div>\n<div class=\"pair\">\n" + hours()
               + rows("The ten companies that call most", companies, 340, 130) + "</div>\n";
    } else {
        out += "<div class=\"pair\">\n" + rows("Calls per call-taker", takers, 340, 110) + hours() + "</div>\n"
               + rows("The ten companies that call most", companies, 720, 170);
    }
    out += weekHtml();
    out += repeatsHtml();
    out += "<div class=\"pair\">\n" + wordsHtml(m_counts.problems, "Problems that keep coming back", "Problem")
           + wordsHtml(m_counts.actions, "What is done most", "Action") + "</div>\n";
    out += "<footer>" + footer + "</footer>\n</body>\n</html>\n";
    return out;
}

} // namespace CallsTool
