// SPDX-License-Identifier: MIT
#pragma once

#include "cli/command.h"

// `dialvane-calls setup`: what the database's owner runs once, and again
// after an upgrade or to add a desk. It makes the tables or brings them to
// this release's version, and on PostgreSQL keeps which role writes which
// desk and which roles read every desk, with the grants and row policies
// that hold each role to that. Safe to run again; refused to any role but
// the owner.
namespace CallsTool {

// The command line's setup DATABASE [--desk NAME --role ROLE]...
// [--reader ROLE]...
int runSetupCommand(const CommandArguments &arguments);

} // namespace CallsTool
