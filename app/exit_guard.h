// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

namespace ExitGuard {

// Ends the process with `status` should it still be running `within` from
// now. For a teardown that may never finish: every call is on disk before
// the windows go, so nothing is lost by not waiting for it.
void endWithin(std::chrono::milliseconds within, int status);

} // namespace ExitGuard
