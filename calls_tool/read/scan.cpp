// SPDX-License-Identifier: MIT
// The vector loops of check, search and list's table. Each level finds exactly the places
// the byte loop finds; SSE2 looks at a block at a time and falls back to the
// byte loop for the last few bytes.
#include "read/scan.h"
#include "read/vector.h"

#ifdef DIALVANE_SSE2
#include <emmintrin.h>
#endif

namespace CallsTool {
namespace Scan {

namespace {

unsigned char byteAt(const char *data, std::size_t i)
{
    return static_cast<unsigned char>(data[i]);
}

std::size_t unusualBytes(const char *data, std::size_t from, std::size_t size)
{
    for (std::size_t i = from; i < size; ++i) {
        if (isUnusual(byteAt(data, i)))
            return i;
    }
    return size;
}

bool holds(const char *data, std::size_t i, const Probe &probe)
{
    const unsigned char c = byteAt(data, i + probe.offset);
    return c == probe.a || c == probe.b;
}

std::size_t candidateBytes(const char *data, std::size_t from, std::size_t size, const Probes &probes)
{
    if (probes.reach > size)
        return size;
    const std::size_t last = size - probes.reach;
    for (std::size_t i = from; i <= last; ++i) {
        if (holds(data, i, probes.at[0]) && holds(data, i, probes.at[1]) && holds(data, i, probes.at[2]))
            return i;
    }
    return size;
}

Masks masksBytes(const char *data)
{
    Masks masks;
    for (std::size_t i = 0; i < MaskedBytes; ++i) {
        const unsigned char c = byteAt(data, i);
        masks.text |= std::uint64_t(c != ' ') << i;
        masks.unprintable |= std::uint64_t(c < 0x20 || c >= 0x7f) << i;
    }
    return masks;
}

std::uint64_t sameBytesBytes(const char *a, const char *b)
{
    std::uint64_t same = 0;
    for (std::size_t i = 0; i < MaskedBytes; ++i)
        same |= std::uint64_t(a[i] == b[i]) << i;
    return same;
}

#ifdef DIALVANE_SSE2

unsigned lowestBit(unsigned mask)
{
    return static_cast<unsigned>(__builtin_ctz(mask));
}

// SSE2. A byte b is at most 0x1f when min(b, 0x1f) is b; it lies in 0x7f to
// 0x9f when b + 1, as a signed byte, is below -95. The coarse test leaves
// TAB, LF and CR in, so a block of text is passed over with five operations
// a vector; only a block it stops in gets the exact one.
__m128i coarse16(__m128i v)
{
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1f)), v);
    const __m128i high = _mm_cmpgt_epi8(_mm_set1_epi8(-95), _mm_add_epi8(v, _mm_set1_epi8(1)));
    return _mm_or_si128(low, high);
}

unsigned unusual16(__m128i v)
{
    const __m128i allowed =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(allowed, coarse16(v))));
}

__m128i load16(const char *data, std::size_t i)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
}

std::size_t unusualSse2(const char *data, std::size_t from, std::size_t size)
{
    std::size_t i = from;
    for (; i + 64 <= size; i += 64) {
        const __m128i any =
            _mm_or_si128(_mm_or_si128(coarse16(load16(data, i)), coarse16(load16(data, i + 16))),
                         _mm_or_si128(coarse16(load16(data, i + 32)), coarse16(load16(data, i + 48))));
        if (_mm_movemask_epi8(any) == 0)
            continue;
        for (std::size_t k = 0; k < 64; k += 16) {
            const unsigned mask = unusual16(load16(data, i + k));
            if (mask != 0)
                return i + k + lowestBit(mask);
        }
    }
    for (; i + 16 <= size; i += 16) {
        const unsigned mask = unusual16(load16(data, i));
        if (mask != 0)
            return i + lowestBit(mask);
    }
    return unusualBytes(data, i, size);
}

__m128i holds16(const char *data, std::size_t i, const Probe &probe)
{
    const __m128i v = load16(data, i + probe.offset);
    return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(probe.a))),
                        _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(probe.b))));
}

std::size_t candidateSse2(const char *data, std::size_t from, std::size_t size, const Probes &probes)
{
    if (probes.reach > size)
        return size;
    // A vector at i reads up to i + reach - 1 + 16 bytes.
    const std::size_t last = size - probes.reach;
    std::size_t i = from;
    for (; i + 15 <= last; i += 16) {
        const __m128i all =
            _mm_and_si128(_mm_and_si128(holds16(data, i, probes.at[0]), holds16(data, i, probes.at[1])),
                          holds16(data, i, probes.at[2]));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(all));
        if (mask != 0)
            return i + lowestBit(mask);
    }
    return candidateBytes(data, i, size, probes);
}

// Printable ASCII is above 0x1f and below 0x7f as signed bytes, where 0x80
// and up are negative.
Masks masksSse2(const char *data)
{
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i belowPrintable = _mm_set1_epi8(0x1f);
    const __m128i abovePrintable = _mm_set1_epi8(0x7f);
    Masks masks;
    for (std::size_t k = 0; k < MaskedBytes; k += 16) {
        const __m128i v = load16(data, k);
        const auto spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space)));
        const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(v, belowPrintable), _mm_cmpgt_epi8(abovePrintable, v));
        const auto shown = static_cast<unsigned>(_mm_movemask_epi8(printable));
        masks.text |= std::uint64_t(~spaces & 0xffffU) << k;
        masks.unprintable |= std::uint64_t(~shown & 0xffffU) << k;
    }
    return masks;
}

std::uint64_t sameBytesSse2(const char *a, const char *b)
{
    std::uint64_t same = 0;
    for (std::size_t k = 0; k < MaskedBytes; k += 16) {
        const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(a, k), load16(b, k))));
        same |= std::uint64_t(equal) << k;
    }
    return same;
}

#endif

struct Functions
{
    std::size_t (*unusual)(const char *, std::size_t, std::size_t);
    std::size_t (*candidate)(const char *, std::size_t, std::size_t, const Probes &);
    Masks (*masks)(const char *);
    std::uint64_t (*same)(const char *, const char *);
};

Functions functionsOf(Level level)
{
    switch (level) {
#ifdef DIALVANE_SSE2
    case Level::Sse2: return {unusualSse2, candidateSse2, masksSse2, sameBytesSse2};
#else
    case Level::Sse2:
#endif
    case Level::Bytes: break;
    }
    return {unusualBytes, candidateBytes, masksBytes, sameBytesBytes};
}

// The best this processor runs, found once before main.
const Functions Best = functionsOf(levels().back());

} // namespace

std::vector<Level> levels()
{
    std::vector<Level> all{Level::Bytes};
#ifdef DIALVANE_SSE2
    all.push_back(Level::Sse2);
#endif
    return all;
}

std::size_t nextUnusual(const char *data, std::size_t from, std::size_t size)
{
    return Best.unusual(data, from, size);
}

std::size_t nextCandidate(const char *data, std::size_t from, std::size_t size, const Probes &probes)
{
    return Best.candidate(data, from, size, probes);
}

Masks masksOf(const char *data)
{
    return Best.masks(data);
}

std::uint64_t sameBytes(const char *a, const char *b)
{
    return Best.same(a, b);
}

std::size_t nextUnusual(Level level, const char *data, std::size_t from, std::size_t size)
{
    return functionsOf(level).unusual(data, from, size);
}

std::size_t nextCandidate(Level level, const char *data, std::size_t from, std::size_t size, const Probes &probes)
{
    return functionsOf(level).candidate(data, from, size, probes);
}

Masks masksOf(Level level, const char *data)
{
    return functionsOf(level).masks(data);
}

std::uint64_t sameBytes(Level level, const char *a, const char *b)
{
    return functionsOf(level).same(a, b);
}

} // namespace Scan
} // namespace CallsTool
