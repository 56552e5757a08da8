// SPDX-License-Identifier: MIT
// One reader per command: each visits the calls as the file streams by and
// writes what its command prints.
#include "calls_runners.h"

#include "calls_console.h"
#include "calls_report.h"

#include <cerrno>
#include <vector>

namespace CallsTool {

namespace {

// Runs one command over the call file: runRequest() picks the runner, whose callback sees the
// records as they stream by, and output.finish() turns the read's result into the exit code. Lists
// and exports write during the read and stop it once output fails; the other runners print only
// after a complete read. A table may need two reads, because its column widths are known only at
// the end. Its rows wait in the spool, or, if that fails, a second read prints them with the
// widths and matches of the first.
int runList(const Request &request, CommandOutput &output)
{
    Writer &out = output.out();
    const QString &path = request.path;
    const ListFormat format = request.format;
    Shape shape;
    std::optional<Matcher> matcher;
    if (request.name == QLatin1String("search"))
        matcher.emplace(request.text);
    // The table's columns are as wide as their widest cell: the rows wait
    // in a spool until the read has seen them all. Without a spool a
    // second read prints them, of the calls the first one matched.
    std::vector<bool> matched;
    ListWidths widths;
    std::optional<ListSpool> spool;
    if (format == ListFormat::Table)
        spool.emplace();
    std::int64_t found = 0;
    // The spool exists only for a table, so TSV rows must be dealt with first. Once the spool has
    // failed, rows are only measured here and the second read prints them.
    auto show = [&](const char *record, std::int64_t position) {
        ++found;
        if (format == ListFormat::Tsv)
            writeListRow(out, record, position, ListFormat::Tsv);
        else if (spool->ok())
            spool->add(record, position, widths);
        else
            widths.add(record, position);
    };
    std::vector<std::size_t> hits;
    // A TSV list without a search needs neither widths nor matches and goes straight to the single
    // read below.
    if (format == ListFormat::Table || matcher) {
        const ReadResult first = readCallRuns(
            path,
            [&](const char *records, std::size_t count, std::int64_t firstPosition) {
                constexpr std::size_t Record = PhoneData::RecordLength;
                if (!matcher) {
                    for (std::size_t i = 0; i < count; ++i)
                        show(records + i * Record, firstPosition + static_cast<std::int64_t>(i));
                    return output.writing();
                }
                hits.clear();
                matcher->matchRun(records, count, request.field, hits);
                // Grows by the whole run, new entries false, before hits are marked. Positions
                // start at 1: in a run of 100 that begins at position 201, hit 5 is position 206
                // and sets matched[205].
                matched.resize(matched.size() + count);
                for (const std::size_t i : hits) {
                    const std::int64_t position = firstPosition + static_cast<std::int64_t>(i);
                    matched[static_cast<std::size_t>(position - 1)] = true;
                    show(records + i * Record, position);
                }
                return output.writing();
            },
            shape);
        // A TSV search has already printed its hits during this read, so it is done here, as is a
        // read that failed.
        if (!first.ok || format == ListFormat::Tsv)
            return output.finish(first, matcher && found == 0 ? ExitNotFound : ExitOk);
        if (found == 0)
            return output.finish(first, matcher ? ExitNotFound : ExitOk);
        writeListHeader(out, widths);
        if (spool && spool->ok()) {
            if (!spool->writeRows(out, widths)) {
                printError(QStringLiteral("the temporary file of the table: ") + errorText(errno));
                return ExitCannotWrite;
            }
            return output.finish(first);
        }
    }
    // The second pass shows the calls the first one saw, and no others
    // should the file have grown in between.
    const std::int64_t seen = shape.calls;
    const ReadResult second = readCalls(
        path,
        [&](const char *record, std::int64_t position) {
            // matched has no entry for a call added since the first read, so the position must be
            // tested before it is looked up. For a TSV list no first read took place, and the
            // limit does not apply.
            if (format == ListFormat::Table && position > seen)
                return false;
            if (!matcher || matched[static_cast<std::size_t>(position - 1)])
                writeListRow(out, record, position, format, &widths);
            return output.writing();
        },
        shape);
    ReadResult result = second;
    // The callback's own stop at seen is a complete table, not a failed read; a stop caused by
    // failed output keeps its result.
    if (second.stopped && !out.failed())
        result.ok = true;
    return output.finish(result);
}

int runShow(const Request &request, CommandOutput &output)
{
    const QString &path = request.path;
    const std::int64_t shown = request.shown;
    Shape shape;
    QByteArray shownRecord;
    const ReadResult read = readCalls(
        path,
        [&](const char *record, std::int64_t position) {
            if (position == shown)
                shownRecord = QByteArray(record, PhoneData::RecordLength);
            // Reads on after the call is found, because the texts below give the file's total.
            return true;
        },
        shape);
    // A record is never empty, so an empty copy means that the position was not reached.
    if (read.ok && shownRecord.isEmpty()) {
        printError(
            QStringLiteral("%1: no call %2; the file holds %3")
                .arg(path)
                .arg(shown)
                .arg(shape.calls == 1 ? QStringLiteral("1 call") : QStringLiteral("%1 calls").arg(shape.calls)));
        return ExitNotFound;
    }
    if (read.ok)
        output.out().put(showCall(shownRecord.constData(), shown, shape.calls));
    return output.finish(read);
}

int runSummary(const Request &request, CommandOutput &output)
{
    Shape shape;
    Summary summary;
    const ReadResult read = readCalls(
        request.path,
        [&](const char *record, std::int64_t) {
            summary.add(record);
            return true;
        },
        shape);
    if (read.ok)
        output.out().put(summary.text(shape.calls));
    return output.finish(read);
}

int runCheck(const Request &request, CommandOutput &output)
{
    Shape shape;
    Check check;
    const ReadResult read = readCallRuns(
        request.path,
        [&](const char *records, std::size_t count, std::int64_t first) {
            check.addRun(records, count, first);
            return true;
        },
        shape);
    if (!read.ok)
        return output.finish(read);
    const Check::Report report = check.report(shape);
    output.out().put(report.text);
    // A file that was read to its end but is not well formed gets its report and still a non-zero
    // exit code of its own.
    return output.finish(read, report.wellFormed ? ExitOk : ExitNotFound);
}

int runReport(const Request &request, CommandOutput &output)
{
    Shape shape;
    Report report(request.from, request.to);
    const ReadResult read = readCalls(
        request.path,
        [&](const char *record, std::int64_t) {
            report.add(record);
            return true;
        },
        shape);
    if (read.ok)
        output.out().put(report.html(shape));
    return output.finish(read);
}

int runExport(const Request &request, CommandOutput &output)
{
    Writer &out = output.out();
    const bool json = request.json;
    const bool raw = request.raw;
    Shape shape;
    // Written before the read, so an export of a file without calls still has its header row.
    if (!json)
        writeCsvHeader(out, request.byteOrderMark);
    bool none = true;
    const ReadResult read = readCalls(
        request.path,
        [&](const char *record, std::int64_t position) {
            if (json)
                writeJsonCall(out, record, position, none);
            else
                writeCsvRow(out, record, raw);
            // Tells writeJsonCall() whether it writes the first call: three calls pass true,
            // false, false. writeJsonEnd() then learns whether there were calls at all.
            none = false;
            return output.writing();
        },
        shape);
    // The JSON is closed only after a full read, so output cut short does not pass for a whole
    // document.
    if (json && read.ok)
        writeJsonEnd(out, !none);
    return output.finish(read);
}

} // namespace

int runRequest(const Request &request, CommandOutput &output)
{
    const QString &name = request.name;
    if (name == QLatin1String("list") || name == QLatin1String("search"))
        return runList(request, output);
    if (name == QLatin1String("show"))
        return runShow(request, output);
    if (name == QLatin1String("summary"))
        return runSummary(request, output);
    if (name == QLatin1String("check"))
        return runCheck(request, output);
    if (name == QLatin1String("report"))
        return runReport(request, output);
    // Any name not matched above ends up as an export, so names have to be checked before this
    // call.
    return runExport(request, output);
}

} // namespace CallsTool
