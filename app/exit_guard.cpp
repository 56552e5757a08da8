// SPDX-License-Identifier: MIT
#include "exit_guard.h"

#include <cstdlib>
#include <thread>

namespace ExitGuard {

void endWithin(std::chrono::milliseconds within, int status)
{
    // A normal end takes this thread with the process; only a stuck one
    // lives to see it wake.
    std::thread([within, status] {
        std::this_thread::sleep_for(within);
        std::_Exit(status);
    }).detach();
}

} // namespace ExitGuard
