#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window manager's frame: every window opens centred by its outer window,
# frame included, and Make form normal size gives the normal outer size after
# every maximise, however often the window was maximised before.
# e2e: x11 only (the window manager's frame extents; on Wayland: test_normal_size_wayland.sh)
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_begin
e2e_start_app
e2e_wait_window Dialvane 30
main=$E2E_WINDOW
e2e_activate "$main"

# Centred: twice the outer centre is the screen's size, give or take the odd
# pixel that cannot be halved.
expect_centred() { # expect_centred ID WHAT
  e2e_frame "$1"
  local cx=$((2 * E2E_FX + E2E_FW)) cy=$((2 * E2E_FY + E2E_FH))
  e2e_log "$2: outer ${E2E_FW}x${E2E_FH} at $E2E_FX,$E2E_FY"
  if [ $((cx - 1280)) -lt -1 ] || [ $((cx - 1280)) -gt 1 ] || [ $((cy - 1024)) -lt -1 ] || [ $((cy - 1024)) -gt 1 ]; then
    e2e_fail "$2 is not centred by its frame: outer centre ($cx/2, $cy/2) on a 1280x1024 screen"
  fi
}
expect_centred "$main" "main window"

normal_w=$(e2e_twips_to_px 6330)
normal_h=$(e2e_twips_to_px 6525)
# outer_size_within ID W H SECONDS: waits until the window's outer size is
# W x H (either empty: any); false when it is not within SECONDS.
outer_size_within() {
  local deadline=$((SECONDS + $4))
  while e2e_frame "$1"; do
    { [ -z "$2" ] || [ "$E2E_FW" -eq "$2" ]; } && { [ -z "$3" ] || [ "$E2E_FH" -eq "$3" ]; } && return 0
    [ "$SECONDS" -le "$deadline" ] || return 1
    sleep 0.05
  done
}
for round in 1 2 3 4; do
  e2e_frame "$main"
  corner="$E2E_FX,$E2E_FY"
  # A double click on the title bar maximises, as a user would; when the
  # window manager takes it as two single clicks, the maximise button does.
  for try in 1 2 3; do
    if [ "$try" -eq 1 ]; then
      e2e_pointer_to $((E2E_FX + E2E_FW / 2)) $((E2E_FY + 8))
      timeout 10 xdotool click --repeat 2 --delay 80 1
    else
      # Past the double-click time, so this click is a click of its own.
      sleep 0.6
      e2e_pointer_to $((E2E_FX + E2E_FW - 26)) $((E2E_FY + 9))
      timeout 10 xdotool click 1
    fi
    outer_size_within "$main" 1280 "" 3 && break
    e2e_frame "$main"
  done
  [ "$E2E_FW" -eq 1280 ] || e2e_fail "round $round: the window did not maximise"
  sleep 0.3
  e2e_key alt+e
  sleep 0.3
  e2e_key m
  # And it stays so: nothing after the step changes it again.
  outer_size_within "$main" "$normal_w" "$normal_h" 5 && sleep 0.2 && e2e_frame "$main"
  e2e_log "round $round: outer ${E2E_FW}x${E2E_FH} at $E2E_FX,$E2E_FY"
  [ "$E2E_FW" -eq "$normal_w" ] && [ "$E2E_FH" -eq "$normal_h" ] \
    || e2e_fail "round $round: Make form normal size gave ${E2E_FW}x${E2E_FH}, not ${normal_w}x${normal_h}"
  # The place comes with the size, or just after it.
  deadline=$((SECONDS + 2))
  while [ "$E2E_FX,$E2E_FY" != "$corner" ] && [ "$SECONDS" -le "$deadline" ]; do sleep 0.05; e2e_frame "$main"; done
  [ "$E2E_FX,$E2E_FY" = "$corner" ] || e2e_fail "round $round: the window moved from $corner to $E2E_FX,$E2E_FY"
done

# The other windows, each opened from the main window.
open_from_menu() { # open_from_menu MENU_KEY ITEM_KEYS... (then waits for nothing)
  e2e_activate "$main"
  e2e_key "$@"
}
open_from_menu alt+h Return
e2e_wait_window "About Dialvane" 10
expect_centred "$E2E_WINDOW" "About window"
open_from_menu alt+h Down Return
e2e_wait_window "Enter your complaint" 10
expect_centred "$E2E_WINDOW" "complaint window"
open_from_menu alt+v
e2e_wait_window "View records - there are no records to view" 10
expect_centred "$E2E_WINDOW" "record browser"

e2e_exit "$main"
e2e_pass
