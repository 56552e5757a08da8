#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# test_wayland_boxes.sh on mutter (GNOME's compositor, headless), where Qt
# draws the title bars and each box its own strip; the close request comes
# from mutter's Alt+F4, as nothing outside can point at the strip there.
# e2e: wayland only
export E2E_WAYLAND_COMPOSITOR=mutter
exec bash "$(dirname "${BASH_SOURCE[0]}")/test_wayland_boxes.sh"
