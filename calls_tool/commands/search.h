// SPDX-License-Identifier: MIT
#pragma once

#include "cli/command.h"

// search: the calls where a text occurs, ignoring case, listed as list lists
// them; exit status 1 when none does.
namespace CallsTool {

int runSearch(const CommandArguments &arguments);

} // namespace CallsTool
