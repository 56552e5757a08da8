// SPDX-License-Identifier: MIT
// summary: the calls per call-taker and per date.
#include "commands/summary.h"

#include "cli/console.h"
#include "cli/destination.h"
#include "cli/exit_status.h"
#include "format/bytes.h"
#include "format/report_feeder.h"
#include "format/report_page.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace CallsTool {

using namespace Bytes;
using PhoneData::Field;

namespace {

// A small two-column table: text on the left, a count right-aligned.
QByteArray countTable(const QByteArray &heading, const QList<QPair<QByteArray, std::int64_t>> &rows)
{
    qsizetype left = heading.size();
    qsizetype right = 5; // "Calls"
    for (const auto &row : rows) {
        left = std::max(left, QString::fromUtf8(row.first).size());
        right = std::max(right, number(row.second).size());
    }
    QByteArray out = heading;
    appendPadding(out, left - heading.size() + 2 + right - 5);
    out.append("Calls\n");
    for (const auto &row : rows) {
        const QByteArray count = number(row.second);
        out.append(row.first);
        appendPadding(out, left - QString::fromUtf8(row.first).size() + 2 + right - count.size());
        out.append(count);
        out.append('\n');
    }
    return out;
}

} // namespace

// Counted by the field's raw bytes, without building a string per call; the
// rows that show alike (a tab and a space) are merged only for the text.
void Summary::Counts::count(Span field, std::int64_t position)
{
    const QByteArray key = QByteArray::fromRawData(field.data, static_cast<qsizetype>(field.size));
    const auto it = index.constFind(key);
    if (it != index.constEnd()) {
        Row &row = rows[*it];
        ++row.calls;
        row.first = std::min(row.first, position);
        return;
    }
    const QByteArray copy(field.data, static_cast<qsizetype>(field.size));
    index.insert(copy, rows.size());
    rows.push_back({copy, 1, position});
}

void Summary::Counts::merge(const Counts &other)
{
    for (const Row &row : other.rows) {
        const auto it = index.constFind(row.raw);
        if (it == index.constEnd()) {
            index.insert(row.raw, rows.size());
            rows.push_back(row);
            continue;
        }
        Row &mine = rows[*it];
        mine.calls += row.calls;
        mine.first = std::min(mine.first, row.first);
    }
}

QList<QPair<QByteArray, std::int64_t>> Summary::Counts::shown() const
{
    std::vector<const Row *> inOrder;
    inOrder.reserve(rows.size());
    for (const Row &row : rows)
        inOrder.push_back(&row);
    std::sort(inOrder.begin(), inOrder.end(), [](const Row *a, const Row *b) { return a->first < b->first; });
    QList<QPair<QByteArray, std::int64_t>> merged;
    QHash<QByteArray, qsizetype> at;
    for (const Row *row : inOrder) {
        QByteArray label = oneLine({row->raw.constData(), static_cast<std::size_t>(row->raw.size())}).trimmed();
        if (label.isEmpty())
            label = "(blank)";
        const auto it = at.constFind(label);
        if (it != at.constEnd()) {
            merged[*it].second += row->calls;
            continue;
        }
        at.insert(label, merged.size());
        merged.append({label, row->calls});
    }
    return merged;
}

void Summary::add(const char *record, std::int64_t position)
{
    m_takers.count(fieldSpan(record, Field::TakenBy), position);
    m_dates.count(fieldSpan(record, Field::CallDate), position);
}

void Summary::merge(const CallCounter &other)
{
    const auto &summary = static_cast<const Summary &>(other);
    m_takers.merge(summary.m_takers);
    m_dates.merge(summary.m_dates);
}

QByteArray Summary::text(std::int64_t calls) const
{
    QByteArray out = "Calls: " + number(calls) + '\n';
    if (calls == 0)
        return out;
    QList<QPair<QByteArray, std::int64_t>> takers = m_takers.shown();
    std::stable_sort(takers.begin(), takers.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    out.append('\n');
    out.append(countTable("Taken by", takers));
    out.append('\n');
    out.append(countTable("Date", m_dates.shown()));
    return out;
}

QJsonObject Summary::json() const
{
    const auto rowsOf = [](const QList<QPair<QByteArray, std::int64_t>> &rows, const QString &name) {
        QJsonArray out;
        for (const auto &row : rows)
            out.append(
                QJsonObject{{name, QString::fromUtf8(row.first)}, {QStringLiteral("calls"), qint64(row.second)}});
        return out;
    };
    QList<QPair<QByteArray, std::int64_t>> takers = m_takers.shown();
    std::stable_sort(takers.begin(), takers.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    return QJsonObject{{QStringLiteral("takenBy"), rowsOf(takers, QStringLiteral("name"))},
                       {QStringLiteral("dates"), rowsOf(m_dates.shown(), QStringLiteral("date"))}};
}

std::optional<int> readSummaryOptions(const CommandArguments &arguments, SummaryOptions &options)
{
    const QString format = arguments.value(QStringLiteral("format"));
    if (arguments.isSet(QStringLiteral("format")) && format != QLatin1String("text")
        && format != QLatin1String("json"))
        return usageError(QStringLiteral("unknown format \"%1\"; use text or json").arg(format), arguments.name);
    options.json = format == QLatin1String("json");
    if (arguments.isSet(QStringLiteral("repeat-days"))) {
        bool ok = false;
        options.repeatDays = arguments.value(QStringLiteral("repeat-days")).toInt(&ok);
        if (!ok || options.repeatDays < 0 || options.repeatDays > 3660)
            return usageError(QStringLiteral("--repeat-days \"%1\" is not a number of days from 0 to 3660")
                                  .arg(arguments.value(QStringLiteral("repeat-days"))),
                              arguments.name);
    }
    options.commonWords = arguments.value(QStringLiteral("common-words"));
    return std::nullopt;
}

QByteArray summaryOutput(const SummaryOptions &options, const QByteArray &countsText, QJsonObject counts,
                         const Report &report)
{
    if (!options.json)
        return countsText + report.summaryText();
    const QJsonObject figures = report.summaryJson();
    for (auto it = figures.begin(); it != figures.end(); ++it)
        counts.insert(it.key(), it.value());
    return QJsonDocument(counts).toJson(QJsonDocument::Indented);
}

int runSummary(const CommandArguments &arguments)
{
    SummaryOptions options;
    if (const std::optional<int> status = readSummaryOptions(arguments, options))
        return *status;
    CommandOutput output;
    const int opened = output.open(QString(), arguments.dataFile());
    if (opened != ExitOk)
        return opened;
    Report report(std::nullopt, std::nullopt, Report::Source::DataFile, options.repeatDays);
    QString error;
    if (!options.commonWords.isEmpty() && !report.addCommonWords(options.commonWords, error)) {
        printError(error);
        return ExitUnreadable;
    }
    Shape shape;
    Summary summary;
    const ReadResult read = readForReport(arguments.dataFile(), report, &summary, shape, reportThreads());
    if (read.ok) {
        QJsonObject counts = summary.json();
        counts.insert(QStringLiteral("calls"), qint64(shape.calls));
        output.out().put(summaryOutput(options, summary.text(shape.calls), counts, report));
    }
    return output.finish(read);
}

} // namespace CallsTool
