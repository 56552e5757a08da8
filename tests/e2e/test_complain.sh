#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Help > Complain opened from the keyboard; the real pointer moved onto the
# submit button makes it hop 1560 -> 120 -> 3000 -> 1560; pressing it from the
# keyboard does nothing; File > Exit with the complaint window open ends the
# program with status 0 and writes no record.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The submit button's places (left edges in twips) and its fixed top and size.
SUBMIT_TOP=1920 SUBMIT_W=1455 SUBMIT_H=375
PLACES="1560 120 3000"

command -v convert >/dev/null 2>&1 || e2e_fail "convert is not installed (scripts/deps installs the test packages)"
e2e_begin
e2e_start_app
e2e_wait_window Dialvane 30
main=$E2E_WINDOW
e2e_activate "$main"

# Help opens with About highlighted; Complain is the item below it.
e2e_menu_help "$main" Down Return
e2e_wait_window "Enter your complaint" 10
complain=$E2E_WINDOW
e2e_activate "$complain"

# The client area's place on the screen.
e2e_geometry "$complain"
win_x=$E2E_X win_y=$E2E_Y win_w=$E2E_W win_h=$E2E_H
[ "$win_w" = 312 ] && [ "$win_h" = 193 ] \
  || e2e_fail "complaint window's client area is ${win_w}x$win_h, not 4680x2895 twips (312x193)"

# The focus starts in the name box.
e2e_type "Ada"
e2e_key Tab
e2e_type "The button runs away."

px() { e2e_twips_to_px "$1"; }

# colours_at SHOT LEFT: how many colours the inside of the button's rectangle
# at that place shows (2 pixels in from each edge, so neighbouring places
# never share a column). An empty place is plain background: one colour.
colours_at() {
  local shot=$1 left=$2 x y w h
  x=$((win_x + $(px "$left") + 2))
  y=$((win_y + $(px $SUBMIT_TOP) + 2))
  w=$(($(px $SUBMIT_W) - 4))
  h=$(($(px $SUBMIT_H) - 4))
  convert "$shot" -crop "${w}x$h+$x+$y" +repage -format '%k' info:
}

# expect_button_at LEFT WHAT: the button is drawn at that place and the other
# two places are empty.
expect_button_at() {
  local want=$1 what=$2 shot place n
  shot=$(e2e_screenshot "at-$want-$RANDOM") || e2e_fail "no screenshot"
  for place in $PLACES; do
    n=$(colours_at "$shot" "$place")
    if [ "$place" -eq "$want" ]; then
      [ "$n" -gt 1 ] || e2e_fail "$what: no button drawn at $place twips"
    else
      [ "$n" -eq 1 ] || e2e_fail "$what: something drawn at $place twips ($n colours), the button should be at $want"
    fi
  done
}

# point_at LEFT: moves the real pointer to the middle of the button's place.
point_at() {
  local x y
  x=$((win_x + $(px $(($1 + SUBMIT_W / 2)))))
  y=$((win_y + $(px $((SUBMIT_TOP + SUBMIT_H / 2)))))
  e2e_pointer_to "$x" "$y"
  sleep 0.4
}

# Park the pointer on an empty corner of the window first.
e2e_pointer_to $((win_x + 305)) $((win_y + 4))
sleep 0.3
expect_button_at 1560 "at open"
point_at 1560
expect_button_at 120 "after the pointer reached it at 1560"
point_at 120
expect_button_at 3000 "after the pointer reached it at 120"
point_at 3000
expect_button_at 1560 "after the pointer reached it at 3000"

# Tab from the complaint box reaches the submit button; Space and Return on it
# do nothing: no message box, the window stays, the button stays.
e2e_pointer_to $((win_x + 305)) $((win_y + 4))
e2e_activate "$complain"
e2e_key Tab space Return
sleep 0.5
[ "$(e2e_windows Dialvane | wc -l)" -eq 1 ] || e2e_fail "pressing Submit complaint opened a window"
e2e_windows "Enter your complaint" | grep -qx "$complain" || e2e_fail "pressing Submit complaint closed the window"
expect_button_at 1560 "after Space and Return on it"

# File > Exit with the complaint window still open ends everything at once.
e2e_exit "$main"
[ -e "$E2E_WORK/PrevCallers.dat" ] && e2e_fail "PrevCallers.dat was written"

e2e_pass
