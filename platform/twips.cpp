// SPDX-License-Identifier: MIT
#include "twips.h"

#include <cmath>

namespace Twips {

int toPixels(double twips)
{
    // nearbyint rounds in the default mode, to nearest with halves to even.
    return static_cast<int>(std::nearbyint(twips / PerPixel));
}

double fromPixels(int pixels)
{
    return static_cast<double>(pixels) * PerPixel;
}

QRect toRect(double left, double top, double width, double height)
{
    return QRect(toPixels(left), toPixels(top), toPixels(width), toPixels(height));
}

QSize toSize(double width, double height)
{
    return QSize(toPixels(width), toPixels(height));
}

} // namespace Twips
