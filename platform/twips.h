// SPDX-License-Identifier: MIT
#pragma once

#include <QRect>
#include <QSize>

// Control positions are designed in twips; Qt places widgets in
// device-independent pixels and high-DPI scaling does the rest.
namespace Twips {

constexpr int PerPixel = 15;

// Nearest whole pixel, an exact half going to the even neighbour.
int toPixels(double twips);
double fromPixels(int pixels);
QRect toRect(double left, double top, double width, double height);
QSize toSize(double width, double height);

} // namespace Twips
