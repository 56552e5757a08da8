// SPDX-License-Identifier: MIT
#pragma once

// The advisory lock an operation holds on the data file: taken at once when
// it is free, else waited for, in the kernel's queue, for a bounded time
// (5 s unless setLockWait says otherwise), after which the operation fails
// and says that another copy holds the file. Nothing here outlives the call.
// In a program with windows their events (painting, the screen reader, timers;
// no key or mouse input) are handled between the tries, and an operation that
// such a handler starts meanwhile fails at once (EBUSY) without touching the
// file.

#include "data_file.h"

#include <QString>

#include <chrono>

namespace PhoneData::detail {

// Open-file-description locks: two descriptors of one process do not share
// them, and closing any other descriptor of the file does not drop them.
// type is F_RDLCK or F_WRLCK.
Status lockFile(int fd, short type, const QString &path);

} // namespace PhoneData::detail
