// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

namespace CallsTool {

// Bytes of a record, most often a field's without its padding.
struct Span
{
    const char *data = nullptr;
    std::size_t size = 0;
};

} // namespace CallsTool
