// SPDX-License-Identifier: MIT
#pragma once

#include <thread>

// Fontconfig reads its configuration and its caches (about a hundred
// files) the first time the program needs a font, which is while the first
// window is built. Begun on a thread of its own as the program starts, that
// reading is done while the toolkit loads its platform and connects to the
// display, the part of the start that needs no font.
class FontConfigStart
{
public:
    // Begins the reading; without a thread, fontconfig reads when first asked.
    FontConfigStart();
    // Waits for it, as finish().
    ~FontConfigStart();
    FontConfigStart(const FontConfigStart &) = delete;
    FontConfigStart &operator=(const FontConfigStart &) = delete;

    // Waits until fontconfig is ready. To be called before the toolkit needs
    // a font: a second thread asking for one meanwhile would read it all
    // again, and throw one of the two away.
    void finish();

private:
    std::thread m_reader;
};
