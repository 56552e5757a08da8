// SPDX-License-Identifier: MIT
#include "fault_seam.h"

#include "posix_io.h"

#include <cerrno>
#include <mutex>

namespace PhoneData::detail {

namespace {

struct FaultState
{
    Fault fault;
    int calls = 0;
    int flushes = 0;
    bool fired = false;
    bool failNextTransfer = false;
    bool unflushedWrite = false;
};
FaultState faults;
// The store's parallel read makes its calls from several threads at once.
std::mutex faultsLock;

bool isTransfer(Call call)
{
    return call == Call::Pread || call == Call::Pwrite;
}

// Whether the call is to fail; a transfer may be cut short instead.
bool faultHits(bool transfer, std::size_t &bytes)
{
    const int index = faults.calls++;
    if (faults.failNextTransfer && transfer) {
        faults.failNextTransfer = false;
        errno = faults.fault.error;
        return true;
    }
    if (faults.fault.at < 0 || faults.fired || index != faults.fault.at)
        return false;
    faults.fired = true;
    if (transfer && faults.fault.bytesFirst > 0 && faults.fault.bytesFirst < bytes) {
        bytes = faults.fault.bytesFirst;
        // An interrupted transfer only stops short; a full disk or an I/O
        // error then fails the next one.
        faults.failNextTransfer = faults.fault.error != EINTR;
        return false;
    }
    errno = faults.fault.error;
    return true;
}

} // namespace

bool callRefused(Call call, std::size_t &bytes)
{
    const std::lock_guard<std::mutex> guard(faultsLock);
    const bool refused = faultHits(isTransfer(call), bytes);
    if (!refused && call == Call::Pwrite && bytes > 0)
        faults.unflushedWrite = true;
    if (!refused && call == Call::Fsync) {
        ++faults.flushes;
        faults.unflushedWrite = false;
    }
    return refused;
}

void armFault(const Fault &fault)
{
    faults = FaultState{};
    faults.fault = fault;
}

int systemCallsMade()
{
    return faults.calls;
}

bool faultFired()
{
    return faults.fired;
}

int flushesMade()
{
    return faults.flushes;
}

bool writtenSinceLastFlush()
{
    return faults.unflushedWrite;
}

} // namespace PhoneData::detail
