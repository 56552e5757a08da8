// SPDX-License-Identifier: MIT
// The report's figures for summary: as text under its tables, or as one JSON
// object for scripts.
#include "format/report_html.h"
#include "format/report_page.h"
#include "locale_time.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace CallsTool {

using namespace ReportHtml;

namespace {

const char *const WeekDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

QString dateString(const QDate &date)
{
    return LocaleTime::shortDate(date);
}

QByteArray share(std::int64_t part, std::int64_t whole)
{
    return whole <= 0 ? QByteArray("-") : decimal(100.0 * double(part) / double(whole)) + '%';
}

QJsonArray wordsJson(const std::vector<CountedWord> &words)
{
    QJsonArray out;
    for (const CountedWord &word : words) {
        QJsonObject row{{QStringLiteral("text"), QString::fromUtf8(word.text)},
                        {QStringLiteral("calls"), qint64(word.calls)},
                        {QStringLiteral("exampleCall"), qint64(word.example)}};
        if (!word.desk.isEmpty())
            row.insert(QStringLiteral("exampleDesk"), QString::fromUtf8(word.desk));
        out.append(row);
    }
    return out;
}

QByteArray wordsText(const char *heading, const std::vector<CountedWord> &words)
{
    if (words.empty())
        return {};
    QByteArray out = QByteArray(heading) + ":\n";
    for (const CountedWord &word : words)
        out += "  " + word.text + "  " + number(word.calls) + " (as in call " + number(word.example)
               + (word.desk.isEmpty() ? QByteArray() : " at " + word.desk) + ")\n";
    return out;
}

} // namespace

WeekGrid Report::weekGrid() const
{
    WeekGrid grid;
    for (const auto &[day, hours] : m_counts.allDays) {
        if ((m_from && day < *m_from) || (m_to && day > *m_to))
            continue;
        grid.hourless += hours[24];
        for (std::size_t h = 0; h < 24; ++h) {
            grid.calls[std::size_t(day.dayOfWeek() - 1)][h] += hours[h];
            if (hours[h] > 0) {
                grid.firstHour = std::min(grid.firstHour, h);
                grid.lastHour = std::max(grid.lastHour, h);
            }
        }
    }
    for (const auto &row : grid.calls)
        grid.largest = std::max(grid.largest, *std::max_element(row.begin(), row.end()));
    return grid;
}

QByteArray Report::summaryText() const
{
    const RepeatFigures repeats = m_repeats.figures(m_from, m_to, 10);
    const std::int64_t dated = m_counts.calls - m_counts.undated;
    QByteArray out = "\nCalled back within " + counted(m_repeats.windowDays(), "day", "days") + ": "
                     + number(repeats.repeats) + " of " + counted(dated, "dated call", "dated calls") + " ("
                     + share(repeats.repeats, dated) + ")\n";
    for (const RepeatCaller &caller : repeats.top) {
        out += "  " + oneLineText(caller.label).toUtf8() + "  " + number(caller.repeats) + " ";
        for (std::size_t i = 0; i < caller.days.size(); ++i)
            out += (i > 0 ? ", " : "") + dateString(caller.days[i]).toUtf8();
        out += '\n';
    }
    out += '\n' + wordsText("Problem words", m_counts.problems.words(10))
           + wordsText("Problem phrases", m_counts.problems.phrases(6))
           + wordsText("Action words", m_counts.actions.words(10))
           + wordsText("Action phrases", m_counts.actions.phrases(6));
    const WeekGrid grid = weekGrid();
    if (grid.largest > 0) {
        out += "\nCalls by weekday and hour:\n     ";
        for (std::size_t h = grid.firstHour; h <= grid.lastHour; ++h)
            out += ' ' + QByteArray::number(int(h)).rightJustified(4);
        out += '\n';
        for (std::size_t d = 0; d < 7; ++d) {
            out += QByteArray(WeekDays[d]) + "  ";
            for (std::size_t h = grid.firstHour; h <= grid.lastHour; ++h)
                out += ' ' + number(grid.calls[d][h]).rightJustified(4);
            out += '\n';
        }
    }
    if (const auto periods = comparison(); periods && periods->second.calls > 0) {
        const PeriodFigures &now = periods->first, &before = periods->second;
        out += "\nChange from " + dateString(before.first).toUtf8() + " - " + dateString(before.last).toUtf8()
               + " to " + dateString(now.first).toUtf8() + " - " + dateString(now.last).toUtf8() + ":\n";
        const std::vector<QByteArray> change = changes(*periods);
        const char *const names[] = {"calls", "days with calls", "calls on an average day", "busiest day",
                                     "busiest hour"};
        for (std::size_t i = 0; i < change.size(); ++i)
            out += QByteArray("  ") + names[i] + ": " + QByteArray(change[i]).replace("&plusmn;", "\xc2\xb1") + '\n';
    }
    if (!m_dateForm.name().isEmpty())
        out += "\nThe log's dates are read as " + m_dateForm.name().toUtf8() + ".\n";
    if (m_counts.unreadableDates > 0)
        out += '\n' + counted(m_counts.unreadableDates, "call has", "calls have") + " a date that cannot be read.\n";
    return out;
}

QJsonObject Report::summaryJson() const
{
    const RepeatFigures repeats = m_repeats.figures(m_from, m_to, 10);
    const std::int64_t dated = m_counts.calls - m_counts.undated;
    QJsonArray callers;
    for (const RepeatCaller &caller : repeats.top) {
        QJsonArray days;
        for (const QDate &day : caller.days)
            days.append(dateString(day));
        callers.append(QJsonObject{{QStringLiteral("caller"), oneLineText(caller.label)},
                                   {QStringLiteral("callsBack"), qint64(caller.repeats)},
                                   {QStringLiteral("dates"), days}});
    }
    QJsonObject out{
        {QStringLiteral("calls"), qint64(m_counts.calls)},
        {QStringLiteral("datedCalls"), qint64(dated)},
        {QStringLiteral("unreadableDates"), qint64(m_counts.unreadableDates)},
        {QStringLiteral("unknownHours"), qint64(m_counts.untimed)},
        {QStringLiteral("dateForm"), m_dateForm.name().isEmpty() ? QJsonValue() : QJsonValue(m_dateForm.name())},
        {QStringLiteral("callsBack"), QJsonObject{{QStringLiteral("windowDays"), m_repeats.windowDays()},
                                                  {QStringLiteral("calls"), qint64(repeats.repeats)},
                                                  {QStringLiteral("callers"), callers}}},
        {QStringLiteral("problemWords"), wordsJson(m_counts.problems.words(10))},
        {QStringLiteral("problemPhrases"), wordsJson(m_counts.problems.phrases(6))},
        {QStringLiteral("actionWords"), wordsJson(m_counts.actions.words(10))},
        {QStringLiteral("actionPhrases"), wordsJson(m_counts.actions.phrases(6))},
    };
    const WeekGrid grid = weekGrid();
    QJsonObject week;
    for (std::size_t d = 0; d < 7; ++d) {
        QJsonArray hours;
        for (const std::int64_t calls : grid.calls[d])
            hours.append(qint64(calls));
        week.insert(QString::fromLatin1(WeekDays[d]), hours);
    }
    out.insert(QStringLiteral("byWeekdayAndHour"), week);
    if (const auto periods = comparison()) {
        const auto period = [](const PeriodFigures &f) {
            return QJsonObject{{QStringLiteral("first"), dateString(f.first)},
                               {QStringLiteral("last"), dateString(f.last)},
                               {QStringLiteral("calls"), qint64(f.calls)},
                               {QStringLiteral("daysWithCalls"), qint64(f.days)},
                               {QStringLiteral("busiestDay"), qint64(f.busiestDay)},
                               {QStringLiteral("busiestHour"), qint64(f.busiestHour)},
                               {QStringLiteral("callsBack"), qint64(f.repeats)}};
        };
        out.insert(QStringLiteral("compared"), period(periods->first));
        out.insert(QStringLiteral("before"), period(periods->second));
    }
    return out;
}

} // namespace CallsTool
