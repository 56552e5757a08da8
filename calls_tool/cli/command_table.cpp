// SPDX-License-Identifier: MIT
// The commands by name. The data file's commands know nothing of databases:
// summary and report go to the sync's over a database here.
#include "cli/command_table.h"

#include "cli/console.h"
#include "commands/check.h"
#include "commands/export.h"
#include "commands/list.h"
#include "commands/report.h"
#include "commands/search.h"
#include "commands/show.h"
#include "commands/summary.h"
#include "sync/command.h"
#include "sync/setup.h"
#include "sync/team_summary.h"

namespace CallsTool {

namespace {

// A status when --database and --file are both given.
std::optional<int> oneSource(const CommandArguments &arguments)
{
    if (arguments.isSet(QStringLiteral("file")))
        return usageError(QStringLiteral("--database and --file: choose one"), arguments.name);
    return std::nullopt;
}

int summary(const CommandArguments &arguments)
{
    if (!arguments.isSet(QStringLiteral("database")))
        return runSummary(arguments);
    if (const std::optional<int> status = oneSource(arguments))
        return *status;
    SummaryOptions options;
    if (const std::optional<int> status = readSummaryOptions(arguments, options))
        return *status;
    return databaseSummary(arguments.value(QStringLiteral("database")), options);
}

int report(const CommandArguments &arguments)
{
    ReportOptions options;
    if (const std::optional<int> status = readReportOptions(arguments, options))
        return *status;
    if (!arguments.isSet(QStringLiteral("database")))
        return runReport(options);
    if (const std::optional<int> status = oneSource(arguments))
        return *status;
    return databaseReport(arguments.value(QStringLiteral("database")), options);
}

} // namespace

const std::vector<CommandEntry> &commandTable()
{
    static const std::vector<CommandEntry> table{
        {"list", 0, nullptr, runList},
        {"show", 1, "show needs the number of a call", runShow},
        {"search", 1, "search needs the text to look for", runSearch},
        {"export", 0, nullptr, runExport},
        {"summary", 0, nullptr, summary},
        {"check", 0, nullptr, runCheck},
        {"report", 0, nullptr, report},
        {"sync", 1, "sync needs the database", runSyncCommand},
        {"setup", 1, "setup needs the database", runSetupCommand},
    };
    return table;
}

} // namespace CallsTool
