// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// `dialvane-calls summary --database DATABASE`: the summary over every desk
// that syncs into the database, each count beside its desk. Only the calls
// still in their desk's log count, as summary of a data file counts that
// file's calls.
namespace CallsTool {

// Prints the summary; the exit status: 0, ExitUnreadable when the database
// cannot be read or holds no synced calls, ExitUsage for a connection string
// that cannot be used.
int databaseSummary(const QString &database);

} // namespace CallsTool
