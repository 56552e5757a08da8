// SPDX-License-Identifier: MIT
// The record hash and the running digest a log is known by.
#include "sync/hash.h"

#include "phone_data.h"

#include <array>
#include <cstring>

namespace CallsTool {

namespace {

constexpr std::size_t Record = PhoneData::RecordLength;
constexpr std::uint64_t Mix = 0x9E3779B97F4A7C15ULL;
constexpr std::size_t Words = (Record + 7) / 8; // 104, the last one padded
static_assert(Words % 8 == 0, "whole blocks of eight words");

constexpr auto Keys = [] {
    std::array<std::uint64_t, Words> keys{};
    for (std::size_t i = 0; i < Words; ++i)
        keys[i] = Mix * (i + 1);
    return keys;
}();

void addRecord(const char *record, std::uint64_t (&sums)[8])
{
    std::uint64_t words[Words] = {};
    std::memcpy(words, record, Record);
    for (std::size_t i = 0; i < Words; ++i) {
        const std::uint64_t keyed = words[i] ^ Keys[i];
        sums[i % 8] += (keyed & 0xffffffffULL) * (keyed >> 32) + words[i ^ 1];
    }
}

} // namespace

// The running digest of the hashes of records 1 to p: equal digests at the
// same count mean, but for a 64-bit accident, the same calls in the same order.
std::uint64_t nextDigest(std::uint64_t digest, std::uint64_t hash)
{
    digest = (digest ^ hash) * Mix;
    return digest ^ (digest >> 31);
}

std::uint64_t recordHash(const char *record)
{
    // As XXH3 accumulates: each word, mixed with a key of its own position,
    // adds the product of its two 32-bit halves and its neighbour word to one
    // of eight sums (word i to sum i % 8). Change detection only, not a
    // defence against crafted collisions.
    std::uint64_t sums[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    addRecord(record, sums);
    std::uint64_t hash = 0;
    for (const std::uint64_t sum : sums)
        hash = nextDigest(hash, sum);
    return hash;
}

} // namespace CallsTool
