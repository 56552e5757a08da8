// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// What a record's bytes are known by, and the running digest of those
// hashes that a log row keeps.
namespace CallsTool {

// A change to any byte of the record changes it.
std::uint64_t recordHash(const char *record);
std::uint64_t nextDigest(std::uint64_t digest, std::uint64_t hash);

} // namespace CallsTool
