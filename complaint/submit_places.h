// SPDX-License-Identifier: MIT
#pragma once

// The complaint window's submit button stands at one of three left edges, in
// twips, and hops to the next one each time the pointer moves over it.
namespace SubmitPlaces {

inline constexpr float DesignLeft = 1560.0f;
inline constexpr float LeftmostLeft = 120.0f;
inline constexpr float RightmostLeft = 3000.0f;

// The left edge after one hop: 1560 -> 120 -> 3000 -> 1560. Any other left
// stays where it is. The comparisons are exact on purpose: a button nudged
// off its places by a fraction of a twip no longer hops.
float nextLeft(float left);

} // namespace SubmitPlaces
