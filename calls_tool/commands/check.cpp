// SPDX-License-Identifier: MIT
// check: the file's shape and the calls that hold bytes nobody types.
#include "commands/check.h"

#include "cli/destination.h"
#include "cli/exit_status.h"
#include "format/bytes.h"
#include "phone_data.h"
#include "read/scan.h"

#include <algorithm>

namespace CallsTool {

using namespace Bytes;
using PhoneData::RecordLength;

void Check::Found::add(std::int64_t position)
{
    if (count < static_cast<std::int64_t>(first.size()))
        first[static_cast<std::size_t>(count)] = position;
    ++count;
}

QByteArray Check::Found::text() const
{
    if (count == 0)
        return "none\n";
    QByteArray out = number(count) + " (";
    const std::size_t shown =
        static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(first.size())));
    for (std::size_t i = 0; i < shown; ++i)
        out.append((i ? ", " : "") + number(first[i]));
    out.append(static_cast<std::int64_t>(shown) < count ? ", ...)\n" : ")\n");
    return out;
}

void Check::addRun(const char *records, std::size_t count, std::int64_t first)
{
    // The scan stops only at bytes that may matter, most often at none in a
    // whole run; each call is counted once however many it holds.
    const std::size_t size = count * std::size_t(RecordLength);
    std::size_t lastNul = count;
    std::size_t lastControl = count;
    for (std::size_t at = Scan::nextUnusual(records, 0, size); at < size;
         at = Scan::nextUnusual(records, at + 1, size)) {
        const unsigned char b = byteAt(records, at);
        const std::size_t index = at / std::size_t(RecordLength);
        const auto position = first + static_cast<std::int64_t>(index);
        if (b == '\0') {
            if (index != lastNul)
                m_nul.add(position);
            lastNul = index;
        } else if (Table.classes[b] & Control) {
            if (index != lastControl)
                m_controls.add(position);
            lastControl = index;
        }
    }
}

Check::Report Check::report(const Shape &file) const
{
    Report report;
    QByteArray &out = report.text;
    out.append("file: " + file.path.toUtf8() + '\n');
    out.append("length: " + number(file.length) + " bytes\n");
    out.append("records: " + number(file.records) + '\n');
    out.append("calls: " + number(file.calls) + '\n');
    out.append("last record blank: ");
    out.append(file.records == 0 ? "no records\n" : file.lastRecordBlank ? "yes\n" : "no\n");
    out.append("partial last record: ");
    if (file.partialBytes == 0)
        out.append("no\n");
    else
        out.append(number(file.partialBytes) + " of " + number(RecordLength) + " bytes, read as padded with spaces\n");
    out.append("calls holding NUL bytes: " + m_nul.text());
    out.append("note: calls holding other control characters: " + m_controls.text());
    report.wellFormed = (file.records == 0 || file.lastRecordBlank) && file.partialBytes == 0 && m_nul.count == 0;
    out.append(report.wellFormed ? "verdict: well-formed\n" : "verdict: damaged\n");
    return report;
}

int runCheck(const CommandArguments &arguments)
{
    CommandOutput output;
    const int opened = output.open(QString(), arguments.dataFile());
    if (opened != ExitOk)
        return opened;
    Shape shape;
    Check check;
    const ReadResult read = readCallRuns(
        arguments.dataFile(),
        [&](const char *records, std::size_t count, std::int64_t first) {
            check.addRun(records, count, first);
            return true;
        },
        shape);
    if (!read.ok)
        return output.finish(read);
    const Check::Report report = check.report(shape);
    output.out().put(report.text);
    return output.finish(read, report.wellFormed ? ExitOk : ExitNotFound);
}

} // namespace CallsTool
