#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A FIFO named "DV Credits.txt" blocks neither the About window nor the
# start: beside the program, Help > About opens the window and the program
# goes on answering (a Submit shows its box); in the working folder, the
# start-up replaces it with the 12 lines and the window appears. Run as the
# unprivileged user.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_begin
# A copy of the program in a folder of its own, with a FIFO beside it.
mkdir -p "$E2E_TMP/bin"
cp "$DIALVANE_BIN" "$E2E_TMP/bin/dialvane"
mkfifo "$E2E_TMP/bin/DV Credits.txt"

e2e_start_app_as_nobody "$E2E_TMP/bin/dialvane"
e2e_wait_window Dialvane 30
main=$E2E_WINDOW
# The program still answers: a Submit in the main window shows its box while
# About is up. About closes itself after 2.5 s; where a busy machine was
# slower than that, the round proves nothing and About is opened again.
beside=""
for round in 1 2 3; do
  e2e_open_about "$main"
  about=$E2E_WINDOW
  [ -p "$E2E_TMP/bin/DV Credits.txt" ] || e2e_fail "the FIFO beside the program is gone"
  e2e_activate "$main"
  e2e_type "Fifo Co"
  e2e_key alt+s
  e2e_answer_saved "$main" 5
  if e2e_windows "About Dialvane" | grep -qx "$about"; then
    beside=yes
    break
  fi
  e2e_log "round $round: About had closed itself before the Submit's box"
  e2e_wait_gone "$about" 10
done
[ -n "$beside" ] || e2e_fail "About closed itself before the Submit's box in every round"
e2e_expect_bytes "$E2E_WORK/PrevCallers.dat" 0 20 'Fifo Co' "Company"
e2e_wait_gone "$about" 10
e2e_exit "$main"

# Now the FIFO in the working folder, the user's, and none beside the program.
rm -f "$E2E_WORK/DV Credits.txt" "$E2E_TMP/bin/DV Credits.txt"
mkfifo "$E2E_WORK/DV Credits.txt" || e2e_fail "cannot make the FIFO"
chown 65534:65534 "$E2E_WORK/DV Credits.txt"
e2e_start_app_as_nobody "$E2E_TMP/bin/dialvane"
e2e_wait_window Dialvane 30
main=$E2E_WINDOW
credits="$E2E_WORK/DV Credits.txt"
{ [ -f "$credits" ] && [ ! -p "$credits" ]; } || e2e_fail "the FIFO in the working folder was not replaced by a file"
[ "$(stat -c %s "$credits")" -eq 62 ] || e2e_fail "\"DV Credits.txt\" is $(stat -c %s "$credits") bytes, not 62"

e2e_exit "$main"
e2e_pass
