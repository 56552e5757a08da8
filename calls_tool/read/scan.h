// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The two scans that check and search run over every byte of the log, a run
// of records at a time: a vector loop finds the few places worth a closer
// look, and the caller looks at those with the byte table. And the masks
// from which list finds the cells of its table. SSE2 on x86-64 (unless built
// portable), a byte loop elsewhere; both find the same places.
namespace CallsTool {
namespace Scan {

// Bytes a call may hold that check has to look at: the C0 controls but TAB,
// LF and CR (so NUL too), DEL, and 0x80 to 0x9F, where the code page keeps
// its few undefined bytes among its printable ones.
constexpr bool isUnusual(unsigned char b)
{
    return (b <= 0x1f && b != '\t' && b != '\n' && b != '\r') || (b >= 0x7f && b <= 0x9f);
}

// Up to three places of a text and, for each, the one or two bytes that may
// stand there (a letter in either case). Unused places repeat the first.
struct Probe
{
    std::size_t offset = 0;
    unsigned char a = 0;
    unsigned char b = 0;
};
struct Probes
{
    std::array<Probe, 3> at{};
    std::size_t reach = 1; // the text's length: a candidate ends this far on
};

// 64 bytes as two masks, bit i for byte i: the bytes that are not spaces,
// and those outside printable ASCII (below 0x20, and 0x7f up), which the
// byte table has to turn into a line's text.
struct Masks
{
    std::uint64_t text = 0;
    std::uint64_t unprintable = 0;
};
constexpr std::size_t MaskedBytes = 64;

enum class Level { Bytes, Sse2 };

// The first offset from `from` on whose byte isUnusual, or size.
std::size_t nextUnusual(const char *data, std::size_t from, std::size_t size);
// The first offset i from `from` on with i + reach <= size where every
// probe's byte data[i + offset] is its a or its b, or size.
std::size_t nextCandidate(const char *data, std::size_t from, std::size_t size, const Probes &probes);
// The masks of the MaskedBytes bytes from data.
Masks masksOf(const char *data);
// Of MaskedBytes bytes from a and from b, bit i set when a[i] is b[i].
std::uint64_t sameBytes(const char *a, const char *b);

// The same with one level chosen, for the tests; levels() lists those this
// processor runs.
std::vector<Level> levels();
std::size_t nextUnusual(Level level, const char *data, std::size_t from, std::size_t size);
std::size_t nextCandidate(Level level, const char *data, std::size_t from, std::size_t size, const Probes &probes);
Masks masksOf(Level level, const char *data);
std::uint64_t sameBytes(Level level, const char *a, const char *b);

} // namespace Scan
} // namespace CallsTool
