// SPDX-License-Identifier: MIT
#pragma once

#include "commands/report.h"
#include "commands/summary.h"

#include <QString>

// `dialvane-calls summary --database DATABASE` and `report --database`: the
// calls of every desk that syncs into the database, each count beside its
// desk. The summary counts only the calls still in their desk's log, as
// summary of a data file counts that file's calls; the report is the team's
// history and counts every call the database holds, those a Delete all took
// out of their log too.
namespace CallsTool {

// Prints the summary; the exit status: 0, ExitUnreadable when the database
// cannot be read or holds no synced calls, ExitUsage for a connection string
// that cannot be used.
int databaseSummary(const QString &database, const SummaryOptions &options);

// Writes the report's page to options.output as report -o does; the exit
// status as for the summary, or ExitCannotWrite when output cannot be written.
int databaseReport(const QString &database, const ReportOptions &options);

} // namespace CallsTool
