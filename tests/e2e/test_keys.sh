#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Real key events: an Alt chord that is no access key types nothing, Enter on
# the focused Submit button submits, Enter in a box presses nothing, and the
# message boxes are wide enough for their titles and the frame's buttons.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_begin
e2e_start_app
e2e_wait_window Dialvane 30
main=$E2E_WINDOW
e2e_activate "$main"

# Company: "Ab", then Alt+C (no access key) and Enter (no default button).
e2e_type Ab
e2e_key alt+c Return KP_Enter
sleep 0.5
[ ! -e "$E2E_WORK/PrevCallers.dat" ] || e2e_fail "Enter in Company submitted the call"
# Tab on to Submit: Caller, Time, Date, Problem, Response, Action, Call taken by.
e2e_key Tab Tab Tab Tab Tab Tab Tab Tab
e2e_key Return
e2e_wait_window Dialvane 10 "$main"
box=$E2E_WINDOW
e2e_frame "$box"
e2e_log "Data saved box: outer ${E2E_FW}x${E2E_FH}"
# The title bar: icon, "Dialvane" and the close button need well over the
# 121 pixels such a box had.
[ "$E2E_FW" -ge 150 ] || e2e_fail "the Data saved box is only $E2E_FW pixels wide"
e2e_screenshot_framed "$box" "$E2E_TMP/saved.png"
e2e_close_box "$box"
e2e_expect_bytes "$E2E_WORK/PrevCallers.dat" 0 20 "Ab" "Company"

e2e_exit "$main"
e2e_pass
