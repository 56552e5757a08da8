// SPDX-License-Identifier: MIT
// summary: the calls per call-taker and per date.
#include "commands/summary.h"

#include "cli/destination.h"
#include "cli/exit_status.h"
#include "format/bytes.h"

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
void Summary::Counts::count(Span field)
{
    const QByteArray key = QByteArray::fromRawData(field.data, static_cast<qsizetype>(field.size));
    const auto it = index.constFind(key);
    if (it != index.constEnd()) {
        ++rows[*it].second;
        return;
    }
    const QByteArray copy(field.data, static_cast<qsizetype>(field.size));
    index.insert(copy, rows.size());
    rows.append({copy, 1});
}

QList<QPair<QByteArray, std::int64_t>> Summary::Counts::shown() const
{
    QList<QPair<QByteArray, std::int64_t>> merged;
    QHash<QByteArray, qsizetype> at;
    for (const auto &row : rows) {
        QByteArray label = oneLine({row.first.constData(), static_cast<std::size_t>(row.first.size())}).trimmed();
        if (label.isEmpty())
            label = "(blank)";
        const auto it = at.constFind(label);
        if (it != at.constEnd()) {
            merged[*it].second += row.second;
            continue;
        }
        at.insert(label, merged.size());
        merged.append({label, row.second});
    }
    return merged;
}

void Summary::add(const char *record)
{
    m_takers.count(fieldSpan(record, Field::TakenBy));
    m_dates.count(fieldSpan(record, Field::CallDate));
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

int runSummary(const CommandArguments &arguments)
{
    CommandOutput output;
    const int opened = output.open(QString(), arguments.dataFile(), false);
    if (opened != ExitOk)
        return opened;
    Shape shape;
    Summary summary;
    const ReadResult read = readCalls(
        arguments.dataFile(),
        [&](const char *record, std::int64_t) {
            summary.add(record);
            return true;
        },
        shape);
    if (read.ok)
        output.out().put(summary.text(shape.calls));
    return output.finish(read);
}

} // namespace CallsTool
