// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstdint>

#include <unistd.h>

// What the one-run sync and the --follow watcher share: a run's outcome and
// counts, and the way both speak to the terminal.
namespace CallsTool {

// Unusable: a connection string that cannot be used, found only by a run
// that connects itself.
enum class Outcome { Done, FileFailed, DatabaseLost, DatabaseRefused, Unusable };

struct Counts
{
    std::int64_t added = 0;
    std::int64_t changed = 0;
    std::int64_t gone = 0;
    std::int64_t back = 0;
    bool any() const { return added || changed || gone || back; }
};

void say(const QString &message, int fd = STDERR_FILENO);
QString countsText(const Counts &counts, const QString &desk);

} // namespace CallsTool
