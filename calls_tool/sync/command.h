// SPDX-License-Identifier: MIT
#pragma once

#include "cli/command.h"
#include "sync/options.h"

#include <QString>

// `dialvane-calls sync`: carries one desk's calls into a shared database, as
// rows that say which desk and which log each came from and whether it is
// still in the desk's log. Every run is one transaction and compares the whole
// file with what the database holds, so a run that was stopped or failed is
// simply made up by the next.
namespace CallsTool {

// The exit status: 0, ExitUnreadable for the data file, ExitCannotWrite for
// the database, ExitUsage for a connection string that cannot be used.
int runSync(const SyncOptions &options);

// The command line's sync DATABASE [--desk NAME] [--follow].
int runSyncCommand(const CommandArguments &arguments);

} // namespace CallsTool
