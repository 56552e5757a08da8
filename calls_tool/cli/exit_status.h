// SPDX-License-Identifier: MIT
#pragma once

// The exit statuses of dialvane-calls, as --help lists them.
namespace CallsTool {

enum ExitStatus : int {
    ExitOk = 0,
    ExitNotFound = 1,    // search matched nothing, show has no such call, check found damage
    ExitUnreadable = 2,  // the data file cannot be read
    ExitCannotWrite = 3, // the output cannot be written
    ExitUsage = 4,       // an unknown command, option or argument
};

} // namespace CallsTool
