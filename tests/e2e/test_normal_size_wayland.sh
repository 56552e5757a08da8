#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Make form normal size on Wayland, where the compositor draws the frame and
# tells the program nothing of it: the program's own window (menu bar
# included) gets the normal outer size, 6330 x 6525 twips, the compositor's
# title bar and borders come around it, and the window keeps its place,
# from larger and from smaller, and stays so.
# e2e: wayland only
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_begin
e2e_start_app
e2e_wait_window Dialvane 30
main=$E2E_WINDOW
e2e_activate "$main"

normal_w=$(e2e_twips_to_px 6330)
normal_h=$(e2e_twips_to_px 6525)
# own_size_within W H SECONDS: waits until the program's window is W x H.
own_size_within() {
  local deadline=$((SECONDS + $3))
  while e2e_geometry "$main"; do
    [ "$E2E_W" -eq "$1" ] && [ "$E2E_H" -eq "$2" ] && return 0
    [ "$SECONDS" -le "$deadline" ] || return 1
    sleep 0.05
  done
}
for size in "600 520" "330 300"; do
  read -r w h <<<"$size"
  # The user resizes the window, as by dragging its border.
  timeout 5 swaymsg "[con_id=$main] resize set width $w px height $h px" >/dev/null
  deadline=$((SECONDS + 5))
  while e2e_geometry "$main" && [ "$E2E_W" -eq "$normal_w" ] && [ "$SECONDS" -le "$deadline" ]; do sleep 0.05; done
  e2e_frame "$main"
  corner="$E2E_FX,$E2E_FY"
  e2e_log "resized to ${E2E_W}x$E2E_H, outer ${E2E_FW}x$E2E_FH at $corner"
  [ "$E2E_W" -ne "$normal_w" ] || e2e_fail "the compositor did not resize the window to $size"
  e2e_activate "$main"
  e2e_key alt+e
  sleep 0.3
  e2e_key m
  own_size_within "$normal_w" "$normal_h" 5 \
    || e2e_fail "from $size, Make form normal size gave ${E2E_W}x$E2E_H, not ${normal_w}x$normal_h"
  # It stays: nothing after the step changes it again.
  sleep 1
  e2e_frame "$main"
  [ "$E2E_W" -eq "$normal_w" ] && [ "$E2E_H" -eq "$normal_h" ] \
    || e2e_fail "from $size, the normal size went back to ${E2E_W}x$E2E_H"
  [ "$E2E_FX,$E2E_FY" = "$corner" ] || e2e_fail "from $size, the window moved from $corner to $E2E_FX,$E2E_FY"
  e2e_log "from $size: own ${E2E_W}x$E2E_H, outer ${E2E_FW}x$E2E_FH at $E2E_FX,$E2E_FY"
done
shot=$(e2e_screenshot normal-size) && e2e_log "picture: $shot"

e2e_exit "$main"
e2e_pass
