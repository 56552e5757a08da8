#!/usr/bin/env bash
# The window manager's frame: every window opens centred by its outer window,
# frame included, and Make form normal size gives the normal outer size after
# every maximise, however often the window was maximised before.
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
for round in 1 2 3 4; do
  e2e_frame "$main"
  corner="$E2E_FX,$E2E_FY"
  # A double click on the title bar maximises, as a user would; when the
  # window manager takes it as two single clicks, the maximise button does.
  for try in 1 2 3; do
    sleep 0.6
    if [ "$try" -eq 1 ]; then
      timeout 10 xdotool mousemove --sync $((E2E_FX + E2E_FW / 2)) $((E2E_FY + 8)) click --repeat 2 --delay 80 1
    else
      timeout 10 xdotool mousemove --sync $((E2E_FX + E2E_FW - 26)) $((E2E_FY + 9)) click 1
    fi
    deadline=$((SECONDS + 3))
    while e2e_frame "$main" && [ "$E2E_FW" -ne 1280 ] && [ "$SECONDS" -le "$deadline" ]; do sleep 0.1; done
    [ "$E2E_FW" -eq 1280 ] && break
    e2e_frame "$main"
  done
  [ "$E2E_FW" -eq 1280 ] || e2e_fail "round $round: the window did not maximise"
  sleep 0.3
  e2e_key alt+e
  sleep 0.3
  e2e_key m
  sleep 0.8
  e2e_frame "$main"
  e2e_log "round $round: outer ${E2E_FW}x${E2E_FH} at $E2E_FX,$E2E_FY"
  [ "$E2E_FW" -eq "$normal_w" ] && [ "$E2E_FH" -eq "$normal_h" ] \
    || e2e_fail "round $round: Make form normal size gave ${E2E_FW}x${E2E_FH}, not ${normal_w}x${normal_h}"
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

e2e_activate "$main"
e2e_key alt+f
sleep 0.3
e2e_key e
e2e_wait_exit 10
[ "$E2E_APP_STATUS" -eq 0 ] || e2e_fail "File > Exit ended with status $E2E_APP_STATUS"
e2e_pass
