// SPDX-License-Identifier: MIT
#include "font_config_start.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

FontConfigStart::FontConfigStart()
{
    try {
        m_reader = std::thread([] { FcInit(); });
    } catch (const std::system_error &) {
        // Read on the first font the toolkit asks for, as without this.
    }
}

FontConfigStart::~FontConfigStart()
{
    finish();
}

void FontConfigStart::finish()
{
    if (m_reader.joinable())
        m_reader.join();
}
