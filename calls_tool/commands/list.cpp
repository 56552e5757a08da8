// SPDX-License-Identifier: MIT
// list, and search's listing of the calls it matched: the aligned table or
// the tab-separated lines.
#include "commands/list.h"

#include "cli/console.h"
#include "cli/destination.h"
#include "cli/exit_status.h"
#include "format/table.h"
#include "phone_data.h"

#include <vector>

namespace CallsTool {

std::optional<int> readListFormat(const CommandArguments &arguments, ListFormat &format)
{
    if (!arguments.isSet(QStringLiteral("format")))
        return std::nullopt;
    const QString value = arguments.value(QStringLiteral("format"));
    if (value == QLatin1String("table"))
        format = ListFormat::Table;
    else if (value == QLatin1String("tsv"))
        format = ListFormat::Tsv;
    else
        return usageError(QStringLiteral("unknown format \"%1\"; use table or tsv").arg(value), arguments.name);
    return std::nullopt;
}

namespace {

// One listing: the first read finds the calls to show (all, or those the
// matcher finds); tab-separated lines go out at once, a table's rows once
// the read has given their widths.
class Listing
{
public:
    Listing(const ListRequest &request, Writer &out, const PieceDone &pieceDone)
        : m_request(request), m_out(out), m_pieceDone(pieceDone), m_log(request.path)
    {
        if (request.format == ListFormat::Table)
            m_rows.emplace(request.tableMemory);
    }

    Listed run()
    {
        const bool table = m_request.format == ListFormat::Table;
        if (!table && !m_request.matcher)
            return {allLines(), m_found};
        const auto visit = [&](const char *records, std::size_t count, std::int64_t firstPosition) {
            return visitRun(records, count, firstPosition);
        };
        const ReadResult first = m_log.readRuns(visit, m_shape, m_pieceDone);
        if (!first.ok || !table || m_found == 0)
            return {first, m_found};
        writeListHeader(m_out, m_widths);
        TableWriter rows(m_out, m_widths);
        m_rows->write(rows);
        if (m_rest == 0)
            return {first, m_found};
        return {readRest(rows), m_found};
    }

private:
    void show(const char *record, std::int64_t position)
    {
        ++m_found;
        if (m_request.format == ListFormat::Tsv) {
            writeTsvRow(m_out, record, position);
            return;
        }
        TableCells cells;
        const bool plain = tableCellsOf(record, cells);
        m_widths.add(cells, position);
        if (m_rest == 0 && !m_rows->add(position, record, cells, plain))
            m_rest = position;
    }

    bool visitRun(const char *records, std::size_t count, std::int64_t firstPosition)
    {
        constexpr std::size_t Record = PhoneData::RecordLength;
        if (!m_request.matcher) {
            for (std::size_t i = 0; i < count; ++i)
                show(records + i * Record, firstPosition + static_cast<std::int64_t>(i));
            return !m_out.failed();
        }
        m_hits.clear();
        m_request.matcher->matchRun(records, count, m_request.field, m_hits);
        m_matched.resize(m_matched.size() + count);
        for (const std::size_t i : m_hits) {
            const std::int64_t position = firstPosition + static_cast<std::int64_t>(i);
            m_matched[static_cast<std::size_t>(position - 1)] = true;
            show(records + i * Record, position);
        }
        return !m_out.failed();
    }

    // Every call's tab-separated line, in one read.
    ReadResult allLines()
    {
        const auto visit = [&](const char *record, std::int64_t position) {
            ++m_found;
            writeTsvRow(m_out, record, position);
            return !m_out.failed();
        };
        return m_log.read(visit, m_shape, m_pieceDone);
    }

    // The table's rows that found no room among those kept, read again.
    ReadResult readRest(TableWriter &rows)
    {
        constexpr std::size_t Record = PhoneData::RecordLength;
        const auto visit = [&](const char *records, std::size_t count, std::int64_t firstPosition) {
            for (std::size_t i = 0; i < count; ++i) {
                const std::int64_t position = firstPosition + static_cast<std::int64_t>(i);
                if (!m_request.matcher || m_matched[static_cast<std::size_t>(position - 1)])
                    rows.write(records + i * Record, position);
            }
            return !m_out.failed();
        };
        return m_log.readRuns(visit, m_shape, m_pieceDone, m_rest);
    }

    const ListRequest &m_request;
    Writer &m_out;
    const PieceDone &m_pieceDone;
    LogReading m_log;
    Shape m_shape;
    std::vector<bool> m_matched; // [p - 1] for call p, when searching
    std::vector<std::size_t> m_hits;
    ListWidths m_widths;
    std::optional<TableRows> m_rows;
    std::int64_t m_rest = 0; // the first call of the table's rows not kept
    std::int64_t m_found = 0;
};

} // namespace

Listed writeListing(const ListRequest &request, Writer &out, const PieceDone &pieceDone)
{
    return Listing(request, out, pieceDone).run();
}

int listCalls(const ListRequest &request)
{
    CommandOutput output;
    const int opened = output.open(QString(), request.path);
    if (opened != ExitOk)
        return opened;
    const Listed listed = writeListing(request, output.out(), [&] { return output.flushPiece(); });
    return output.finish(listed.read, request.matcher && listed.found == 0 ? ExitNotFound : ExitOk);
}

int runList(const CommandArguments &arguments)
{
    ListRequest request;
    if (const std::optional<int> status = readListFormat(arguments, request.format))
        return *status;
    request.path = arguments.dataFile();
    return listCalls(request);
}

} // namespace CallsTool
