// SPDX-License-Identifier: MIT
// list, and search's listing of the calls it matched: the aligned table or
// the tab-separated lines.
#include "commands/list.h"

#include "cli/console.h"
#include "cli/destination.h"
#include "cli/exit_status.h"
#include "format/table.h"
#include "phone_data.h"

#include <cerrno>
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
// matcher finds) and, for a table, their widths; tab-separated lines go out
// at once.
class Listing
{
public:
    Listing(const ListRequest &request, CommandOutput &output)
        : m_request(request), m_output(output), m_out(output.out()), m_log(request.path)
    {
        // The table's columns are as wide as their widest cell: the rows
        // wait in a spool until the read has seen them all. Without a spool,
        // or once it cannot be written, a second read prints them, of the
        // calls the first one showed.
        if (request.format == ListFormat::Table)
            m_spool.emplace();
    }

    int run()
    {
        const ListFormat format = m_request.format;
        const std::optional<Matcher> &matcher = m_request.matcher;
        if (format == ListFormat::Table || matcher) {
            const auto visit = [&](const char *records, std::size_t count, std::int64_t firstPosition) {
                return visitRun(records, count, firstPosition);
            };
            const auto pieceDone = [&] { return m_output.flushPiece(); };
            const ReadResult first = m_log.readRuns(visit, m_shape, pieceDone);
            if (!first.ok || format == ListFormat::Tsv)
                return m_output.finish(first, matcher && m_found == 0 ? ExitNotFound : ExitOk);
            if (m_found == 0)
                return m_output.finish(first, matcher ? ExitNotFound : ExitOk);
            writeListHeader(m_out, m_widths);
            if (m_spool && m_spool->rewind()) {
                if (!m_spool->writeRows(m_out, m_widths)) {
                    printError(QStringLiteral("the temporary file of the table: ") + errorText(errno));
                    return ExitCannotWrite;
                }
                return m_output.finish(first);
            }
        }
        return secondPass();
    }

private:
    void show(const char *record, std::int64_t position)
    {
        ++m_found;
        if (m_request.format == ListFormat::Tsv)
            writeListRow(m_out, record, position, ListFormat::Tsv);
        else if (m_spool->ok())
            m_spool->add(record, position, m_widths);
        else
            m_widths.add(record, position);
    }

    bool visitRun(const char *records, std::size_t count, std::int64_t firstPosition)
    {
        constexpr std::size_t Record = PhoneData::RecordLength;
        if (!m_request.matcher) {
            for (std::size_t i = 0; i < count; ++i)
                show(records + i * Record, firstPosition + static_cast<std::int64_t>(i));
            return m_output.writing();
        }
        m_hits.clear();
        m_request.matcher->matchRun(records, count, m_request.field, m_hits);
        m_matched.resize(m_matched.size() + count);
        for (const std::size_t i : m_hits) {
            const std::int64_t position = firstPosition + static_cast<std::int64_t>(i);
            m_matched[static_cast<std::size_t>(position - 1)] = true;
            show(records + i * Record, position);
        }
        return m_output.writing();
    }

    // The table's rows, or all tab-separated lines when there is no matcher.
    int secondPass()
    {
        const ListFormat format = m_request.format;
        const auto visit = [&](const char *record, std::int64_t position) {
            if (!m_request.matcher || m_matched[static_cast<std::size_t>(position - 1)])
                writeListRow(m_out, record, position, format, &m_widths);
            return m_output.writing();
        };
        const auto pieceDone = [&] { return m_output.flushPiece(); };
        return m_output.finish(m_log.read(visit, m_shape, pieceDone));
    }

    const ListRequest &m_request;
    CommandOutput &m_output;
    Writer &m_out;
    LogReading m_log;
    Shape m_shape;
    std::vector<bool> m_matched; // [p - 1] for call p, when searching
    std::vector<std::size_t> m_hits;
    ListWidths m_widths;
    std::optional<ListSpool> m_spool;
    std::int64_t m_found = 0;
};

} // namespace

int listCalls(const ListRequest &request)
{
    // Output goes out as the calls stream by; a table waits for its widths.
    CommandOutput output;
    const int opened = output.open(QString(), request.path);
    if (opened != ExitOk)
        return opened;
    return Listing(request, output).run();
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
