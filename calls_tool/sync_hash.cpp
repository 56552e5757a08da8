// SPDX-License-Identifier: MIT
// The record hash and the running digest a log is known by.
#include "phone_data.h"
#include "sync_command.h"
#include "sync_run.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace CallsTool {

namespace {

constexpr std::size_t Record = PhoneData::RecordLength;
constexpr std::uint64_t Mix = 0x9E3779B97F4A7C15ULL;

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
    // of eight sums (word i to sum i % 8). No step waits for another, and
    // SSE2 does two words at once. The same sums come out either way.
    // Change detection only, not a defence against crafted collisions.
    constexpr std::size_t Words = (Record + 7) / 8; // 104, the last one padded
    static_assert(Words % 8 == 0, "whole blocks of eight words");
    alignas(16) static constexpr auto Keys = [] {
        std::array<std::uint64_t, Words> keys{};
        for (std::size_t i = 0; i < Words; ++i)
            keys[i] = Mix * (i + 1);
        return keys;
    }();
    alignas(16) std::uint64_t words[Words] = {};
    std::memcpy(words, record, Record);
    alignas(16) std::uint64_t sums[8] = {1, 2, 3, 4, 5, 6, 7, 8};
#if defined(__SSE2__)
    __m128i acc[4];
    for (int j = 0; j < 4; ++j)
        acc[j] = _mm_load_si128(reinterpret_cast<const __m128i *>(sums) + j);
    for (std::size_t i = 0; i < Words; i += 8) {
        for (std::size_t j = 0; j < 4; ++j) {
            const __m128i word = _mm_load_si128(reinterpret_cast<const __m128i *>(words + i) + j);
            const __m128i key = _mm_load_si128(reinterpret_cast<const __m128i *>(Keys.data() + i) + j);
            const __m128i keyed = _mm_xor_si128(word, key);
            const __m128i product = _mm_mul_epu32(keyed, _mm_srli_epi64(keyed, 32));
            const __m128i neighbour = _mm_shuffle_epi32(word, _MM_SHUFFLE(1, 0, 3, 2));
            acc[j] = _mm_add_epi64(acc[j], _mm_add_epi64(product, neighbour));
        }
    }
    for (int j = 0; j < 4; ++j)
        _mm_store_si128(reinterpret_cast<__m128i *>(sums) + j, acc[j]);
#else
    for (std::size_t i = 0; i < Words; ++i) {
        const std::uint64_t keyed = words[i] ^ Keys[i];
        sums[i % 8] += (keyed & 0xffffffffULL) * (keyed >> 32) + words[i ^ 1];
    }
#endif
    std::uint64_t hash = 0;
    for (const std::uint64_t sum : sums)
        hash = nextDigest(hash, sum);
    return hash;
}

} // namespace CallsTool
