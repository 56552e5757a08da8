// SPDX-License-Identifier: MIT
#pragma once

#include "cli/command.h"
#include "format/match.h"
#include "format/table.h"
#include "format/writer.h"
#include "phone_data.h"
#include "read/log_reader.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

// list: one line per call, as an aligned table or tab-separated.
namespace CallsTool {

// The most a table keeps of its rows while it waits for their widths, so
// that the whole run stays under 32 MB: the rows of about half a million
// calls (more where calls one after another share more of their cells). A
// longer table reads the rest again.
constexpr std::size_t TableMemory = std::size_t(16) << 20;

struct ListRequest
{
    QString path; // the data file
    ListFormat format = ListFormat::Table;
    std::optional<Matcher> matcher; // search's: only the calls it matches
    std::optional<PhoneData::Field> field;
    std::size_t tableMemory = TableMemory;
};

// --format's value into format; a status when it is neither table nor tsv.
std::optional<int> readListFormat(const CommandArguments &arguments, ListFormat &format);

// The listing into out, as the log is read. Tab-separated lines go out a
// piece at a time. A table's rows wait in memory until the read has seen
// them all, up to tableMemory; the calls after those are read again once
// the widths are known, from the same file as it was, or the read fails.
// pieceDone runs after every piece of every read, with no lock held.
struct Listed
{
    ReadResult read;
    std::int64_t found = 0; // the calls listed
};
Listed writeListing(const ListRequest &request, Writer &out, const PieceDone &pieceDone);
// The same to standard output; gives the exit status.
int listCalls(const ListRequest &request);

int runList(const CommandArguments &arguments);

} // namespace CallsTool
