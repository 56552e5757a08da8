#pragma once

#include "data_file.h"

#include <chrono>
#include <cstddef>

// The store's own seams, for measuring what the flush to stable storage
// costs and for making its system calls fail on purpose. The program goes
// through the public operations in data_file.h, which always flush and never
// arm a fault.
namespace PhoneData::detail {

enum class Flush { Yes, No };

Status putRecord(std::int32_t position, const CallRecord &record, const QString &path, Flush flush);
Status appendCall(const CallRecord &call, AppendResult &result, const QString &path, Flush flush);

// How long an operation waits for another process's lock before it gives up.
void setLockWait(std::chrono::milliseconds wait);

// A fault in the system calls the store makes on the data file (open, stat,
// fstat, fcntl, pread, pwrite, fdatasync, ftruncate, unlink), counted from
// the moment it is armed. The call numbered `at` (0 for the first) fails with
// `error`; a read or write lets `bytesFirst` bytes through first, as a disk
// that fills up part way does, and the call after it then fails. A fault
// fires once.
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

} // namespace PhoneData::detail
