// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <vector>

// The two scans that check and search run over every byte of the log, a run
// of records at a time: a vector loop finds the few places worth a closer
// look, and the caller looks at those with the byte table. SSE2 on x86-64
// (unless built portable), a byte loop elsewhere; both find the same places.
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

enum class Level { Bytes, Sse2 };

// The first offset from `from` on whose byte isUnusual, or size.
std::size_t nextUnusual(const char *data, std::size_t from, std::size_t size);
// The first offset i from `from` on with i + reach <= size where every
// probe's byte data[i + offset] is its a or its b, or size.
std::size_t nextCandidate(const char *data, std::size_t from, std::size_t size, const Probes &probes);

// The same with one level chosen, for the tests; levels() lists those this
// processor runs.
std::vector<Level> levels();
std::size_t nextUnusual(Level level, const char *data, std::size_t from, std::size_t size);
std::size_t nextCandidate(Level level, const char *data, std::size_t from, std::size_t size, const Probes &probes);

} // namespace Scan
} // namespace CallsTool
