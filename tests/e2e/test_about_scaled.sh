#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Help > About at 200 % (QT_SCALE_FACTOR=2): the panel keeps its design size
# in device-independent pixels, and its credits are drawn at the screen's
# pixels, not drawn at 100 % and enlarged. Enlarged text is made of 2 x 2
# blocks of one colour; sharp text has glyph edges that fall inside a block.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

command -v convert >/dev/null 2>&1 || e2e_fail "convert is not installed (scripts/deps installs the test packages)"
e2e_begin
export QT_SCALE_FACTOR=2
e2e_start_app
e2e_wait_window Dialvane 30
main=$E2E_WINDOW

e2e_open_about "$main"
about=$E2E_WINDOW
e2e_geometry "$about"
# 448 x 339 device-independent pixels.
[ "$E2E_W" -eq 896 ] && [ "$E2E_H" -eq 678 ] || e2e_fail "the About window is ${E2E_W}x${E2E_H}, not 896x678"

# The panel's inner area: 429 x 277 pixels at 10,10, twice that on screen.
# Of the 2 x 2 blocks (at even device pixels, where each of the design's
# pixels begins) that hold text, count those whose four pixels differ.
# The gradient has no red or green, so text is any pixel with either.
blocks() {
  convert "$1" -crop 858x554+20+20 +repage -depth 8 txt:- 2>/dev/null | awk -F'[,:() ]+' '
    NR > 1 {
      bx = int($1 / 2); by = int($2 / 2); key = bx "," by; colour = $3 "," $4 "," $5
      if ($3 > 0 || $4 > 0) text[key] = 1
      if (!(key in first)) first[key] = colour
      else if (first[key] != colour) mixed[key] = 1
    }
    END {
      total = 0; split_ = 0
      for (key in text) { total++; if (key in mixed) split_++ }
      print total, split_
    }'
}
total=0
for _ in $(seq 1 20); do
  sleep 0.3
  shot=$(e2e_screenshot about "$about") || e2e_fail "no screenshot of the About window"
  read -r total split < <(blocks "$shot")
  [ "${total:-0}" -ge 200 ] && break
done
[ "${total:-0}" -ge 200 ] || e2e_fail "no credits seen in the panel ($shot)"
e2e_log "blocks with text: $total; with an edge inside: $split"
# Enlarged text has none; sharp text has a glyph edge in a good share of them.
[ $((split * 5)) -ge "$total" ] \
  || e2e_fail "the credits are enlarged pixels: $split of $total text blocks have an edge inside ($shot)"

# The gradient is still the design's: bright blue at the top, dark at the bottom.
row() { convert "$shot" -crop "858x1+20+$1" +repage -format "%[fx:$2]" info: 2>/dev/null; }
top_blue=$(row 22 'maxima.b')
bottom_blue=$(row 568 'minima.b')
awk -v t="$top_blue" -v b="$bottom_blue" 'BEGIN { exit !(t > 0.9 && b < 0.15) }' \
  || e2e_fail "the panel is not the blue gradient (top blue $top_blue, bottom blue $bottom_blue; $shot)"

e2e_wait_gone "$about" 60
e2e_activate "$main"
e2e_key alt+f
sleep 0.3
e2e_key e
e2e_wait_exit 10
[ "$E2E_APP_STATUS" -eq 0 ] || e2e_fail "File > Exit ended with status $E2E_APP_STATUS"
e2e_pass
