// SPDX-License-Identifier: MIT
#include "submit_places.h"

namespace SubmitPlaces {

float nextLeft(float left)
{
    // Exact comparison works here because 1560, 120 and 3000 are whole numbers a float holds
    // without rounding.
    if (left == DesignLeft)
        return LeftmostLeft;
    if (left == LeftmostLeft)
        return RightmostLeft;
    if (left == RightmostLeft)
        return DesignLeft;
    return left;
}

} // namespace SubmitPlaces
