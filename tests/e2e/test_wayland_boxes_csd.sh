#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# test_wayland_boxes.sh with the title bars drawn by the program (client-side
# decorations, as on GNOME) instead of by the compositor.
# e2e: wayland only
export E2E_WAYLAND_DECORATIONS=client
exec bash "$(dirname "${BASH_SOURCE[0]}")/test_wayland_boxes.sh"
