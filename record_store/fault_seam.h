// SPDX-License-Identifier: MIT
#pragma once

// The fault seam, linked only into the tests and the fuzzer in place of the
// program's plain calls: it makes the store's system calls fail on purpose
// and counts them, so that a test can see every failure path and every flush.
// The store's own code is the same object code the program ships.

#include <cstddef>

namespace PhoneData::detail {

// A fault in the system calls the store makes (open, stat, lstat, fstat,
// fcntl, pread, pwrite, fdatasync and fsync, ftruncate, unlink, rename,
// mkdir), counted from the moment it is armed. The call numbered `at` (0 for
// the first) fails with `error`; a read or write lets `bytesFirst` bytes
// through first, as a disk that fills up part way does, and the transfer
// after it then fails. A fault fires once. Arming with at = -1 only counts.
struct Fault
{
    int at = -1; // -1: none
    int error = 0;
    std::size_t bytesFirst = 0;
};
void armFault(const Fault &fault);
// The calls counted since armFault, and whether the fault fired.
int systemCallsMade();
bool faultFired();
// The flushes to stable storage (fdatasync, fsync) made since armFault, and
// the flushes made after the last write of file data.
int flushesMade();
bool writtenSinceLastFlush();

} // namespace PhoneData::detail
