// SPDX-License-Identifier: MIT
#include "posix_io.h"

// The program's answer: every system call is made as asked.
bool PhoneData::detail::callRefused(Call, std::size_t &)
{
    return false;
}
