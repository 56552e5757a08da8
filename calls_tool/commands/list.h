// SPDX-License-Identifier: MIT
#pragma once

#include "cli/command.h"
#include "format/match.h"
#include "format/table.h"
#include "phone_data.h"

#include <QString>

#include <optional>

// list: one line per call, as an aligned table or tab-separated.
namespace CallsTool {

struct ListRequest
{
    QString path; // the data file
    ListFormat format = ListFormat::Table;
    std::optional<Matcher> matcher; // search's: only the calls it matches
    std::optional<PhoneData::Field> field;
};

// --format's value into format; a status when it is neither table nor tsv.
std::optional<int> readListFormat(const CommandArguments &arguments, ListFormat &format);
// Reads the file once (a table without its spool, twice) and prints the
// calls to standard output; gives the exit status.
int listCalls(const ListRequest &request);

int runList(const CommandArguments &arguments);

} // namespace CallsTool
