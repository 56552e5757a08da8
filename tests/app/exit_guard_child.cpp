// SPDX-License-Identifier: MIT
// A process that sets the exit guard and then either ends by itself or
// never does, as a stuck teardown would.
#include "exit_guard.h"

#include <cstring>

#include <unistd.h>

int main(int argc, char *argv[])
{
    using namespace std::chrono_literals;
    if (argc > 1 && std::strcmp(argv[1], "stuck") == 0) {
        ExitGuard::endWithin(200ms, 7);
        for (;;)
            ::pause();
    }
    ExitGuard::endWithin(30s, 7);
    return 3;
}
