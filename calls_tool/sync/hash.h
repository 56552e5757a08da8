// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

// What a call is known by in the database, and the running digest of those
// hashes that a log row keeps.
namespace CallsTool {

// XXH3-64 (seed 0) of the eight fields as a row of calls holds them: each
// one's UTF-8 text without its padding, followed by a zero byte. Any tool
// with xxHash computes it from a row, and a change to the text of any field
// changes it.
std::uint64_t recordHash(const char *record);
// The same from the fields' texts, in record order.
std::uint64_t fieldsHash(const std::vector<QByteArray> &fields);
std::uint64_t nextDigest(std::uint64_t digest, std::uint64_t hash);

} // namespace CallsTool
