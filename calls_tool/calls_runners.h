// SPDX-License-Identifier: MIT
#pragma once

#include "calls_destination.h"
#include "calls_text.h"
#include "phone_data.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>

// The commands that read the data file, once their options are checked.
namespace CallsTool {

struct Request
{
    QString name;                          // list, search, show, summary, check, report or export
    QString path;                          // the data file
    QString output;                        // -o's file, empty for standard output
    QString text;                          // what search looks for
    std::optional<PhoneData::Field> field; // search's --field
    ListFormat format = ListFormat::Table;
    std::int64_t shown = 0; // show's call
    std::optional<QDate> from;
    std::optional<QDate> to;
    bool json = false;
    bool byteOrderMark = false;
    bool raw = false;
};

// Reads the file once (a table without its spool, twice) and writes to output;
// gives the exit status.
int runRequest(const Request &request, CommandOutput &output);

} // namespace CallsTool
