// SPDX-License-Identifier: MIT
#pragma once

#include "format/date_form.h"
#include "format/fields.h"
#include "format/problem_words.h"
#include "format/repeat_callers.h"
#include "read/log_reader.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// dialvane-calls report: one self-contained HTML page (inline SVG, no script,
// nothing fetched) of calls per day, per call-taker, per hour of the day and
// the ten companies that call most, sized to print on one A4 page; over a
// database that several desks sync into, calls per desk too. Only the
// counters are kept while the calls stream by; every text from a call is
// HTML-escaped.
namespace CallsTool {

// A date as the log stores it: the locale's short date format.
std::optional<QDate> readDate(const QString &text);

// UTF-8 text as one line of a table or a chart label: every control
// character, line breaks too, a space.
QString oneLineText(const QByteArray &utf8);

// The fields a report counts of a call that sync carried into a database:
// UTF-8, without their padding, as the database holds them.
struct StoredCall
{
    QByteArray desk;
    QByteArray date;
    QByteArray time;
    QByteArray takenBy;
    QByteArray company;
    QByteArray caller;
    QByteArray problem;
    QByteArray action;
    bool inLog = true;         // false once the call left its desk's log
    std::int64_t position = 0; // of the first of the calls alike
};

// The top figures of a period of days, from its dated calls.
struct PeriodFigures
{
    QDate first, last;
    std::int64_t calls = 0;
    std::int64_t days = 0; // with calls
    std::int64_t busiestDay = 0;
    std::int64_t busiestHour = 0;
    std::int64_t repeats = 0; // calls back
};

// "+3", "−2" (a minus sign), "±0": now against before, to so many decimals.
QByteArray signedChange(double now, double before, int decimals, const char *unit);

// Calls by weekday (Monday first) and hour over the period's dated calls.
struct WeekGrid
{
    std::array<std::array<std::int64_t, 24>, 7> calls{};
    std::int64_t hourless = 0; // dated calls without a readable hour
    std::int64_t largest = 0;
    // The hours shown: the working day at least, and every hour with a call.
    std::size_t firstHour = 8, lastHour = 18;
};

// The shades of the week's grid, lightest first, each with the colour of
// its count: every shade keeps 3:1 against the white page, every count 4.5:1
// against its shade.
struct WeekShade
{
    const char *fill;
    const char *text;
};
extern const std::array<WeekShade, 5> WeekShades;
// The shade of a cell of count calls where the busiest has largest.
std::size_t weekShadeOf(std::int64_t count, std::int64_t largest);

// What a report counts of its calls but the callers, so that threads can
// each count a share of the calls and have them added up.
struct ReportTally
{
    explicit ReportTally(const CommonWords &common) : problems(common), actions(common) {}
    // Another share's counts added to these.
    void merge(const ReportTally &other);

    std::map<QDate, std::int64_t> perDay;
    QHash<QByteArray, std::int64_t> takers;
    QHash<QByteArray, std::int64_t> companies;
    std::array<std::int64_t, 24> perHour{};
    // Every dated call, in the period or not, by day and hour (24: unknown):
    // the week's shape and the period before come from it.
    std::map<QDate, std::array<std::int64_t, 25>> allDays;
    FieldWords problems;
    FieldWords actions;
    std::int64_t calls = 0;
    std::int64_t undated = 0;
    std::int64_t unreadableDates = 0;
    std::int64_t untimed = 0;
    // The fields' readings, each distinct text read once.
    QHash<QByteArray, std::optional<QDate>> dates;
    QHash<QByteArray, int> hours;
};

class Report
{
public:
    // Where the calls come from: the records of a data file, or the rows of
    // a database with a desk each.
    enum class Source { DataFile, Database };
    // Only calls dated from..to, both included, when given; a call whose date
    // cannot be read is then left out, and otherwise counted as undated.
    // repeatDays: the window of a call back.
    Report(std::optional<QDate> from, std::optional<QDate> to, Source source = Source::DataFile, int repeatDays = 7);
    // The log's date form is read from every call's date before the first
    // call is added: each call's date is seen, then settled.
    void seeDate(const char *record);
    void seeDate(const StoredCall &call, std::int64_t times);
    // A date field's raw bytes, `times` calls with them.
    void seeDateText(const QByteArray &date, std::int64_t times);
    // The hour of a time field's raw bytes (-1: none), read on any thread,
    // and the reading kept for every call with those bytes.
    int readHour(Span field) const;
    void knowHour(const QByteArray &field, int hour);
    void settleDates();
    // More common words to leave out, from a file; false with error set when
    // it cannot be read.
    bool addCommonWords(const QString &path, QString &error) { return m_common.addFile(path, error); }
    // position: the call's number in the log.
    void add(const char *record, std::int64_t position = 0);
    // `times` calls alike in every counted field.
    void add(const StoredCall &call, std::int64_t times);
    // A share of a data file's calls counted on several threads at once,
    // each into a tally of its own, merged once all are counted; the dates
    // settled first. The callers are not counted: `day` gets the call's
    // julian day, nullopt when its date cannot be read.
    void countShare(ReportTally &share, const char *record, std::int64_t position,
                    std::optional<std::int32_t> &day) const;
    void merge(const ReportTally &tally) { m_counts.merge(tally); }
    // The callers, for those who count them on threads of their own: into
    // as many shards, before the first call.
    RepeatCallers &callers() { return m_repeats; }
    void shareCallers(std::size_t shards) { m_repeats = RepeatCallers(m_repeats.windowDays(), shards); }
    // "Company: Caller" as the page shows a caller.
    QByteArray callerLabel(Span company, Span caller) const;
    const CommonWords &commonWords() const { return m_common; }
    QByteArray html(const Shape &file) const;
    // database: what it is and where, never its connection string; stored
    // is every call it holds. The page lists its desks.
    QByteArray html(const QString &database, std::int64_t stored) const;
    // The figures beyond the counts per call-taker and date, for summary.
    QByteArray summaryText() const;
    QJsonObject summaryJson() const;
    // Calls whose date cannot be read in the log's form, in the period or not.
    std::int64_t unreadableDates() const { return m_counts.unreadableDates; }
    // The form the log's dates were read in when it is not the locale's.
    QString dateFormName() const { return m_dateForm.name(); }

private:
    // The fields' bytes: the code page's for a data file, UTF-8 for a database.
    // False when the call is outside the dates asked for.
    struct Fields
    {
        Span date, time, takenBy, company, caller, problem, action;
        std::string callerKey;
        std::int64_t position = 0;
        QByteArray desk;
    };
    bool count(const Fields &call, std::int64_t times);
    bool tally(ReportTally &counts, const std::optional<QDate> &day, int hour, Span takenBy, Span company,
               std::int64_t times) const;
    int hourOf(Span field, QHash<QByteArray, int> &hours) const;
    bool inPeriod(const std::optional<QDate> &day) const;
    QString decoded(Span field) const;
    QByteArray labelOf(const QByteArray &field) const;
    // The parts of the page, in its order.
    QByteArray page(const QByteArray &source, const QByteArray &footer) const;
    QByteArray tilesHtml() const;
    QByteArray perDayHtml(std::optional<QDate> first, std::optional<QDate> last) const;
    QByteArray dateNotes() const;
    QByteArray repeatsHtml() const;
    QByteArray weekHtml() const;
    WeekGrid weekGrid() const;
    PeriodFigures figuresOf(const QDate &first, const QDate &last) const;
    // The period the page compares and the one just before it.
    std::optional<std::pair<PeriodFigures, PeriodFigures>> comparison() const;
    QByteArray changeNote(const std::pair<PeriodFigures, PeriodFigures> &periods) const;
    std::vector<QByteArray> changes(const std::pair<PeriodFigures, PeriodFigures> &periods) const;
    QByteArray wordsHtml(const FieldWords &words, const char *title, const char *field) const;
    QByteArray perHourHtml() const;

    std::optional<QDate> m_from;
    std::optional<QDate> m_to;
    Source m_source;
    bool m_twelveHour = false; // the locale's long time has AM and PM
    // Keyed by the field's raw bytes, each read once.
    DateForm m_dateForm;
    QHash<QByteArray, int> m_hours;
    QHash<QByteArray, std::int64_t> m_desks;
    QSet<QByteArray> m_allDesks; // in the period or not
    RepeatCallers m_repeats;
    CommonWords m_common;
    ReportTally m_counts{m_common};
    std::int64_t m_outOfLog = 0;
};

} // namespace CallsTool
