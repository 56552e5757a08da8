// SPDX-License-Identifier: MIT
#pragma once

#include "cli/command.h"

// export: every call with all its fields, as CSV or JSON, to standard output
// or to -o's file.
namespace CallsTool {

int runExport(const CommandArguments &arguments);

} // namespace CallsTool
