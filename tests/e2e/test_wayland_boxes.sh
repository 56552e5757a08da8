#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The message boxes on Wayland, where the compositor may close any window:
# its close request ends an OK box as OK does and answers the Delete all
# question No (the file and the browser stay as they were), and Yes still
# deletes. With E2E_WAYLAND_DECORATIONS=client (test_wayland_boxes_csd.sh)
# the program draws the title bars, and each box its own title strip, whose
# close box ends an OK box too. On mutter (test_mutter_boxes.sh) the close
# request is mutter's Alt+F4.
# e2e: wayland only
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

client_side=0
[ "${E2E_WAYLAND_DECORATIONS:-server}" = client ] && client_side=1
on_mutter=0
[ "${E2E_WAYLAND_COMPOSITOR:-sway}" = mutter ] && on_mutter=1

e2e_begin
e2e_start_app
e2e_wait_window Dialvane 30
main=$E2E_WINDOW
e2e_activate "$main"

# compositor_close ID: the compositor asks the window to close, as its close
# box or Alt+F4 would (xdg_toplevel.close).
compositor_close() {
  if [ "$on_mutter" = 1 ]; then
    e2e_activate "$1"
    e2e_key alt+F4
    return
  fi
  timeout 5 swaymsg "[con_id=$1] kill" >/dev/null 2>&1 || e2e_fail "sway could not ask window $1 to close"
}

# Two calls, the second's box closed by the compositor.
e2e_type Acme
e2e_key alt+s
e2e_answer_saved "$main"
e2e_activate "$main"
e2e_key alt+s
e2e_wait_window Dialvane 10 "$main"
saved=$E2E_WINDOW
sleep 0.3
if [ "$client_side" = 1 ]; then
  # Its own strip: the close box at its top right.
  e2e_frame "$saved"
  [ "$E2E_FH" -eq "$E2E_H" ] || e2e_fail "sway drew a title bar on the box: outer height $E2E_FH, its own $E2E_H"
  shot=$(e2e_screenshot saved-box "$saved") && e2e_log "the OK box: $shot"
  e2e_pointer_to $((E2E_X + E2E_W - 12)) $((E2E_Y + 12))
  e2e_click
else
  compositor_close "$saved"
fi
e2e_wait_gone "$saved" 5
e2e_activate "$main"
[ "$(stat -c %s "$E2E_WORK/PrevCallers.dat")" -eq 2490 ] || e2e_fail "two calls are not 3 x 830 bytes"
cp "$E2E_WORK/PrevCallers.dat" "$E2E_TMP/before.dat"

# The browser, and the question closed by the compositor: No.
e2e_key alt+v
e2e_wait_window "Record  1 of  2" 10
browser=$E2E_WINDOW
e2e_activate "$browser"
e2e_key alt+d
e2e_wait_window "Confirm file delete" 10
question=$E2E_WINDOW
sleep 0.3
[ "$client_side" = 1 ] && { shot=$(e2e_screenshot question "$question") && e2e_log "the question: $shot"; }
compositor_close "$question"
e2e_wait_gone "$question" 5
cmp -s "$E2E_WORK/PrevCallers.dat" "$E2E_TMP/before.dat" || e2e_fail "closing the question changed the data file"
e2e_windows "Record  1 of  2" | grep -qx "$browser" || e2e_fail "closing the question changed the browser"

# Yes still deletes.
e2e_delete_all "$browser"
e2e_wait_window "View records - there are no records to view" 10
[ "$(stat -c %s "$E2E_WORK/PrevCallers.dat")" -eq 0 ] || e2e_fail "Yes did not delete the records"

# The empty browser closed by the compositor too, which hands the focus back
# to the form (on mutter nothing else could).
emptied=$E2E_WINDOW
compositor_close "$emptied"
e2e_wait_gone "$emptied" 5
e2e_exit "$main"
e2e_pass
