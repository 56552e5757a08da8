// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

// The command line of dialvane-calls: parses the arguments, runs one command
// and writes its output; returns the exit status.
namespace CallsTool {

enum ExitStatus : int {
    ExitOk = 0,
    ExitNotFound = 1,    // search matched nothing, show has no such call, check found damage
    ExitUnreadable = 2,  // the data file cannot be read
    ExitCannotWrite = 3, // the output cannot be written
    ExitUsage = 4,       // an unknown command, option or argument
};

// arguments as QCoreApplication::arguments() gives them, the program first.
int run(const QStringList &arguments);

} // namespace CallsTool
