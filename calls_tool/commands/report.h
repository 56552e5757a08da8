// SPDX-License-Identifier: MIT
#pragma once

#include "cli/command.h"

#include <QDate>
#include <QString>

#include <optional>

// report: the calls of the data file as one HTML page, to -o's file.
namespace CallsTool {

struct ReportOptions
{
    QString path;   // the data file
    QString output; // -o's file
    std::optional<QDate> from;
    std::optional<QDate> to;
    int repeatDays = 7;  // a call back within so many days is a repeat
    QString commonWords; // a file of more words to leave out, or empty
};

// The options checked into options; a status when one is wrong.
std::optional<int> readReportOptions(const CommandArguments &arguments, ReportOptions &options);
int runReport(const ReportOptions &options);

class Report;
// On standard error, how many calls' dates could not be read, when any.
void warnOfDates(const Report &report);

} // namespace CallsTool
