#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Where mutter (GNOME's compositor, headless) puts the message boxes, read
# from its own placement log: with the form moved away from the middle of
# the screen (mutter's keyboard move, Alt+F7), the box of a Submit comes up
# over the form, centred across it; with the browser moved too, the Delete
# all question comes up over the browser. Neither stands at 0,0 or in the
# middle of the screen. mutter centres a box over its window when it knows
# the box is a modal dialog: Qt 6.8 says so (xdg-dialog-v1) and Debian 13's
# mutter 48 takes it; Debian 12's mutter 43 offers no such protocol and
# Qt 6.4 speaks none, so there mutter places a box as any window, in the
# first free space, and the test only logs where (the README says so).
# e2e: wayland only
export E2E_WAYLAND_COMPOSITOR=mutter
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_begin

version_at_least() {
  [ "$(printf '%s\n%s\n' "$2" "$1" | sort -V | head -n 1)" = "$2" ]
}
mutter_version=$(mutter --version 2>/dev/null | sed -n 's/^mutter \([0-9.]*\).*/\1/p' | head -n 1)
qt_version=$(dpkg-query -W -f='${Version}' libqt6gui6 2>/dev/null)
centres=0
version_at_least "$mutter_version" 48 && version_at_least "$qt_version" 6.8 && centres=1
e2e_log "mutter $mutter_version, Qt $qt_version: boxes centred over their window: $centres"

# placed_since MARK: the first window mutter placed after MARK, into NAME X
# Y W H, waiting up to 10 s for the log.
placed_since() {
  local deadline=$((SECONDS + 10)) line
  until line=$(e2e_mutter_placed "$1") && [ -n "$line" ]; do
    [ "$SECONDS" -le "$deadline" ] || e2e_fail "mutter's log names no window placed since line $1"
    sleep 0.2
  done
  read -r NAME X Y W H <<<"$line"
}

# move_by NAME STEPS_RIGHT STEPS_DOWN: mutter's keyboard move of the focused
# window, 10 pixels a step (negative: left or up); done once its log has
# the window still for a second, at least half the way there (mutter keeps
# a window on the screen and may snap it to an edge).
move_by() {
  local name=$1 right=$2 down=$3 x0 y0 x y rect last="" i deadline
  read -r x0 y0 _ <<<"$(e2e_mutter_rect "$name")"
  e2e_key alt+F7
  sleep 0.5
  for ((i = 0; i < ${right#-}; i++)); do e2e_mutter_key "$([ "$right" -lt 0 ] && echo Left || echo Right)"; done
  for ((i = 0; i < ${down#-}; i++)); do e2e_mutter_key "$([ "$down" -lt 0 ] && echo Up || echo Down)"; done
  e2e_key Return
  deadline=$((SECONDS + 10))
  until rect=$(e2e_mutter_rect "$name") && [ "$rect" = "$last" ]; do
    [ "$SECONDS" -le "$deadline" ] || e2e_fail "mutter kept moving $name: $rect"
    last=$rect
    sleep 1
  done
  read -r x y _ <<<"$rect"
  if [ $(((x - x0) * right)) -lt $((5 * right * right)) ] || [ $(((y - y0) * down)) -lt $((5 * down * down)) ]; then
    e2e_fail "mutter did not move $name from $x0,$y0 by $right,$down steps of 10 pixels: at $x,$y"
  fi
}

# expect_over WHAT BOX_RECT WINDOW_RECT: the box is centred across the
# window (within 2 pixels) and lies within it from top to bottom.
expect_over() {
  local what=$1 bx by bw bh wx wy ww wh
  read -r bx by bw bh <<<"$2"
  read -r wx wy ww wh <<<"$3"
  e2e_log "$what: at $bx,$by ${bw}x$bh; its window at $wx,$wy ${ww}x$wh"
  [ "$centres" = 1 ] || return 0
  # Only a window away from the middle tells a box centred over it from one
  # centred on the screen.
  local away=$(((2 * wx + ww) - 1280))
  [ "${away#-}" -gt 100 ] || e2e_fail "$what: its window was not moved away from the middle of the screen"
  local off=$(((2 * bx + bw) - (2 * wx + ww)))
  [ "${off#-}" -le 4 ] || e2e_fail "$what is not centred across its window: $bx,$by ${bw}x$bh over $wx,$wy ${ww}x$wh"
  if [ "$by" -lt "$wy" ] || [ $((by + bh)) -gt $((wy + wh)) ]; then
    e2e_fail "$what is not over its window from top to bottom: $bx,$by ${bw}x$bh over $wx,$wy ${ww}x$wh"
  fi
}

mark=$(e2e_mutter_mark)
e2e_start_app
e2e_wait_window Dialvane 30
main=$E2E_WINDOW
e2e_activate "$main"
placed_since "$mark"
form=$NAME
# mutter takes the remote keyboard's keys only a while after the window
# became active.
sleep 2
move_by "$form" 20 15
form_rect=$(e2e_mutter_rect "$form")
e2e_log "the form moved to $form_rect"

# A call's box.
e2e_type Acme
mark=$(e2e_mutter_mark)
e2e_key alt+s
e2e_wait_window Dialvane 10 "$main"
saved=$E2E_WINDOW
placed_since "$mark"
expect_over "the box of a Submit" "$X $Y $W $H" "$form_rect"
e2e_close_box "$saved"
e2e_activate "$main"

# The browser, moved left and down, and its Delete all question, which the
# compositor's close answers No.
mark=$(e2e_mutter_mark)
e2e_key alt+v
e2e_wait_window "Record  1 of  1" 10
browser=$E2E_WINDOW
e2e_activate "$browser"
placed_since "$mark"
browser_name=$NAME
sleep 1
move_by "$browser_name" -20 15
browser_rect=$(e2e_mutter_rect "$browser_name")
cp "$E2E_WORK/PrevCallers.dat" "$E2E_TMP/before.dat"
mark=$(e2e_mutter_mark)
e2e_key alt+d
e2e_wait_window "Confirm file delete" 10
question=$E2E_WINDOW
placed_since "$mark"
expect_over "the Delete all question" "$X $Y $W $H" "$browser_rect"
e2e_activate "$question"
e2e_key alt+F4
e2e_wait_gone "$question" 10
cmp -s "$E2E_WORK/PrevCallers.dat" "$E2E_TMP/before.dat" || e2e_fail "closing the question changed the data file"
e2e_activate "$browser"
e2e_key alt+F4
e2e_wait_gone "$browser" 10
e2e_exit "$main"
e2e_pass
