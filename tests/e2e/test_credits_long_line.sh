#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A credits file of one 5 MB line beside the program: with the About window
# open and scrolling, a Submit in the main window answers at once (its box
# within a couple of seconds). Run as the unprivileged user.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_begin
mkdir -p "$E2E_TMP/bin"
cp "$DIALVANE_BIN" "$E2E_TMP/bin/dialvane"
head -c $((5 * 1024 * 1024)) /dev/zero | tr '\0' 'W' >"$E2E_TMP/bin/DV Credits.txt"

e2e_start_app_as_nobody "$E2E_TMP/bin/dialvane"
e2e_wait_window Dialvane 30
main=$E2E_WINDOW
# About closes itself after 2.5 s: where a busy machine took longer than
# that to reach the Submit, About is opened again.
about=""
for round in 1 2 3; do
  e2e_open_about "$main"
  about=$E2E_WINDOW
  # The line rises into the panel (it is gone again after some 1.6 s).
  sleep 0.3
  e2e_activate "$main"
  e2e_type "Long Line Co"
  e2e_windows "About Dialvane" | grep -qx "$about" && break
  e2e_log "round $round: About had closed itself before the Submit"
  e2e_key ctrl+a BackSpace
  about=""
done
[ -n "$about" ] || e2e_fail "About closed itself before the Submit in every round"
started=$(date +%s%N)
e2e_key alt+s
e2e_wait_window Dialvane 3 "$main"
box=$E2E_WINDOW
answered_ms=$((($(date +%s%N) - started) / 1000000))
e2e_log "the Submit's box appeared after $answered_ms ms"
[ "$answered_ms" -le 2500 ] || e2e_fail "the Submit's box took $answered_ms ms"
e2e_close_box "$box"
e2e_expect_bytes "$E2E_WORK/PrevCallers.dat" 0 20 'Long Line Co' "Company"

e2e_exit "$main"
e2e_pass
