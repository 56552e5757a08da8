// SPDX-License-Identifier: MIT
#pragma once

#include "cli/command.h"

#include <vector>

// Every command of dialvane-calls, those of the data file and those of a
// database, in one table.
namespace CallsTool {

const std::vector<CommandEntry> &commandTable();

} // namespace CallsTool
