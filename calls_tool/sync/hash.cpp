// SPDX-License-Identifier: MIT
// The record hash and the running digest a log is known by.
#include "sync/hash.h"

#include "phone_data.h"
#include "read/scan.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace CallsTool {

namespace {

constexpr std::size_t Record = PhoneData::RecordLength;
constexpr std::uint64_t Mix = 0x9E3779B97F4A7C15ULL;
constexpr std::size_t Words = (Record + 7) / 8; // 104, the last one padded
static_assert(Words % 8 == 0, "whole blocks of eight words");
// A block is eight words, one to each sum. The whole blocks are read
// straight from the record; only the last, which the padding of the last
// word completes, goes through a copy.
constexpr std::size_t Block = 64;
constexpr std::size_t Whole = Record / Block * Block;

alignas(32) constexpr auto Keys = [] {
    std::array<std::uint64_t, Words> keys{};
    for (std::size_t i = 0; i < Words; ++i)
        keys[i] = Mix * (i + 1);
    return keys;
}();

#if defined(__SSE2__)
// The eight words at `from` (any alignment) into the eight sums, two a step.
inline void addBlock(const char *from, const std::uint64_t *keys, __m128i (&acc)[4])
{
    for (std::size_t j = 0; j < 4; ++j) {
        const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from) + j);
        const __m128i key = _mm_load_si128(reinterpret_cast<const __m128i *>(keys) + j);
        const __m128i keyed = _mm_xor_si128(word, key);
        const __m128i product = _mm_mul_epu32(keyed, _mm_srli_epi64(keyed, 32));
        const __m128i neighbour = _mm_shuffle_epi32(word, _MM_SHUFFLE(1, 0, 3, 2));
        acc[j] = _mm_add_epi64(acc[j], _mm_add_epi64(product, neighbour));
    }
}

void addRecord(const char *record, std::uint64_t (&sums)[8])
{
    __m128i acc[4];
    for (std::size_t j = 0; j < 4; ++j)
        acc[j] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(sums) + j);
    for (std::size_t at = 0; at < Whole; at += Block)
        addBlock(record + at, Keys.data() + at / 8, acc);
    alignas(16) char last[Block] = {};
    std::memcpy(last, record + Whole, Record - Whole);
    addBlock(last, Keys.data() + Whole / 8, acc);
    for (std::size_t j = 0; j < 4; ++j)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(sums) + j, acc[j]);
}
#else
void addRecord(const char *record, std::uint64_t (&sums)[8])
{
    std::uint64_t words[Words] = {};
    std::memcpy(words, record, Record);
    for (std::size_t i = 0; i < Words; ++i) {
        const std::uint64_t keyed = words[i] ^ Keys[i];
        sums[i % 8] += (keyed & 0xffffffffULL) * (keyed >> 32) + words[i ^ 1];
    }
}
#endif

#if defined(__x86_64__)
// Four words a step where the processor has AVX2 (most since 2013): the
// shuffle swaps the words within each 128-bit half, as SSE2's does.
__attribute__((target("avx2"))) void addBlockAvx2(const char *from, const std::uint64_t *keys, __m256i &low,
                                                  __m256i &high)
{
    const __m256i lowWord = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from));
    const __m256i highWord = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from) + 1);
    const __m256i lowKeyed = _mm256_xor_si256(lowWord, _mm256_load_si256(reinterpret_cast<const __m256i *>(keys)));
    const __m256i highKeyed =
        _mm256_xor_si256(highWord, _mm256_load_si256(reinterpret_cast<const __m256i *>(keys) + 1));
    low = _mm256_add_epi64(low, _mm256_add_epi64(_mm256_mul_epu32(lowKeyed, _mm256_srli_epi64(lowKeyed, 32)),
                                                 _mm256_shuffle_epi32(lowWord, _MM_SHUFFLE(1, 0, 3, 2))));
    high = _mm256_add_epi64(high, _mm256_add_epi64(_mm256_mul_epu32(highKeyed, _mm256_srli_epi64(highKeyed, 32)),
                                                   _mm256_shuffle_epi32(highWord, _MM_SHUFFLE(1, 0, 3, 2))));
}

__attribute__((target("avx2"))) void addRecordAvx2(const char *record, std::uint64_t (&sums)[8])
{
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sums));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sums) + 1);
    for (std::size_t at = 0; at < Whole; at += Block)
        addBlockAvx2(record + at, Keys.data() + at / 8, low, high);
    alignas(32) char last[Block] = {};
    std::memcpy(last, record + Whole, Record - Whole);
    addBlockAvx2(last, Keys.data() + Whole / 8, low, high);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(sums), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(sums) + 1, high);
}

const bool HasAvx2 = Scan::processorHasAvx2();
#endif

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
    // SSE2 does two words at once, AVX2 four. The same sums come out either
    // way. Change detection only, not a defence against crafted collisions.
    std::uint64_t sums[8] = {1, 2, 3, 4, 5, 6, 7, 8};
#if defined(__x86_64__)
    if (HasAvx2)
        addRecordAvx2(record, sums);
    else
        addRecord(record, sums);
#else
    addRecord(record, sums);
#endif
    std::uint64_t hash = 0;
    for (const std::uint64_t sum : sums)
        hash = nextDigest(hash, sum);
    return hash;
}

} // namespace CallsTool
