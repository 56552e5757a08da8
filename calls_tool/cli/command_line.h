// SPDX-License-Identifier: MIT
#pragma once

#include "cli/command.h"

#include <QStringList>

#include <vector>

// The command line of dialvane-calls: finds the command, parses its options
// and hands it to its entry in the table; returns the exit status.
namespace CallsTool {

// arguments as QCoreApplication::arguments() gives them, the program first.
int run(const QStringList &arguments, const std::vector<CommandEntry> &table);

} // namespace CallsTool
