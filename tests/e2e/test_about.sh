#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Help > About in the real program: the panel shows a blue gradient, bright at
# the top and dark at the bottom, the credits rise over it, and the window
# closes by itself once the last line has passed the top.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

command -v convert >/dev/null 2>&1 || e2e_fail "convert is not installed (scripts/deps installs the test packages)"
e2e_begin
e2e_start_app
e2e_wait_window Dialvane 30
main=$E2E_WINDOW

e2e_open_about "$main"
about=$E2E_WINDOW
shot=$(e2e_screenshot about "$about") || e2e_fail "no screenshot of the About window"

# The panel's inner area: picOut at 113,120 twips (8,8 px) inside a 2-pixel
# border, 429 x 277 pixels. Each row of the gradient is one colour, so a row's
# brightest and darkest blue are the gradient's wherever text crosses it.
row() { # row Y FX: an fx expression over one row of the panel
  convert "$shot" -crop "429x1+10+$1" +repage -format "%[fx:$2]" info: 2>/dev/null
}
top_blue=$(row 11 'maxima.b')
top_red=$(row 11 'minima.r')
bottom_blue=$(row 284 'minima.b')
e2e_log "panel blue: top $top_blue, bottom $bottom_blue; top red $top_red"
awk -v t="$top_blue" -v r="$top_red" -v b="$bottom_blue" \
  'BEGIN { exit !(t > 0.9 && r < 0.1 && b < 0.15) }' \
  || e2e_fail "the panel is not a blue gradient bright at the top and dark at the bottom (top blue $top_blue, bottom blue $bottom_blue; $shot)"

# 12 lines at 18 pixels each pass in about 520 ticks of 5 ms.
e2e_wait_gone "$about" 60
kill -0 "$E2E_APP_PID" 2>/dev/null || e2e_fail "the program ended with the About window"

e2e_exit "$main"
e2e_pass
