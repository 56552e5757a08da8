#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A window's close request (Alt+F4 on X11, the compositor's close on Wayland)
# while the record browser waits for another copy's lock on PrevCallers.dat:
# for Next, Back and Delete all the browser's own, for the browser's opening
# read the main window's. The operation ends as it would have (the shown
# record written back, the records deleted, the browser shown), the window
# then closes, and the program runs on with the other one. When the other
# copy holds on past the wait, the main window's close is not lost under the
# box that says so: once it is answered the busy browser comes up and the
# main window goes.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_begin
data="$E2E_WORK/PrevCallers.dat"

# hold_lock N: another copy's lock, held until the file release.N appears
# (20 s at most); its pid goes into holder.
hold_lock() {
  python3 - "$data" "$E2E_TMP/held.$1" "$E2E_TMP/release.$1" <<'PY' &
import fcntl, os, struct, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("@hhqqixxxx", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0))
open(sys.argv[2], "w").close()
deadline = time.monotonic() + 20
while not os.path.exists(sys.argv[3]) and time.monotonic() < deadline:
    time.sleep(0.05)
PY
  holder=$!
  e2e_wait_file "$E2E_TMP/held.$1" 10
}

# close_while_waiting N ID KEY: KEY starts the wait, ID is asked to close
# during it, then the other copy lets go.
close_while_waiting() {
  hold_lock "$1"
  e2e_key "$3"
  sleep 0.5
  e2e_request_close "$2"
  sleep 0.5
  touch "$E2E_TMP/release.$1"
  wait "$holder" || e2e_fail "the other copy's lock could not be taken"
}

# The opening read given up on, the other copy holding on for longer than
# the program waits (5 s).
busy_case() {
  hold_lock busy
  e2e_key alt+v
  sleep 0.5
  e2e_request_close "$1"
  e2e_wait_window Error 20
  e2e_close_box "$E2E_WINDOW"
  e2e_wait_window "View records - PrevCallers.dat is busy" 10
  e2e_wait_gone "$1" 10
  kill -0 "$E2E_APP_PID" 2>/dev/null || e2e_fail "busy: the program ended with the main window"
  touch "$E2E_TMP/release.busy"
  wait "$holder" || e2e_fail "the other copy's lock could not be taken"
  e2e_activate "$E2E_WINDOW"
  e2e_request_close "$E2E_WINDOW"
  e2e_wait_exit 10
  [ "$E2E_APP_STATUS" -eq 0 ] || e2e_fail "busy: the program ended with status $E2E_APP_STATUS"
}

# One case: OPERATION is next, back, delete, open or busy.
run_case() {
  local operation=$1 main browser
  { e2e_record "  One Co" && e2e_record "  Two Co" && e2e_record "Three Co" && e2e_record; } >"$data"
  e2e_start_app "$DIALVANE_BIN"
  e2e_wait_window Dialvane 30
  main=$E2E_WINDOW
  e2e_activate "$main"
  if [ "$operation" = busy ]; then
    busy_case "$main"
    return
  fi
  if [ "$operation" = open ]; then
    close_while_waiting "$operation" "$main" alt+v
    e2e_wait_window "Record  1 of  3" 20
    e2e_wait_gone "$main" 10
    kill -0 "$E2E_APP_PID" 2>/dev/null || e2e_fail "$operation: the program ended with the main window"
    cmp -s "$data" <({ e2e_record "  One Co" && e2e_record "  Two Co" && e2e_record "Three Co" && e2e_record; }) \
      || e2e_fail "$operation: the opening read changed PrevCallers.dat"
    e2e_activate "$E2E_WINDOW"
    e2e_request_close "$E2E_WINDOW"
    e2e_wait_exit 10
    [ "$E2E_APP_STATUS" -eq 0 ] || e2e_fail "$operation: the program ended with status $E2E_APP_STATUS"
    return
  fi
  e2e_key alt+v
  e2e_wait_window "Record  1 of  3" 20
  browser=$E2E_WINDOW
  e2e_activate "$browser"
  if [ "$operation" = back ]; then
    e2e_key alt+n
    e2e_wait_window "Record  2 of  3" 20
  fi
  case $operation in
    next) close_while_waiting "$operation" "$browser" alt+n ;;
    back) close_while_waiting "$operation" "$browser" alt+b ;;
    delete)
      hold_lock "$operation"
      e2e_key alt+d
      e2e_wait_window "Confirm file delete" 10
      e2e_activate "$E2E_WINDOW"
      e2e_key Return
      e2e_wait_gone "$E2E_WINDOW" 10
      sleep 0.5
      e2e_request_close "$browser"
      sleep 0.5
      touch "$E2E_TMP/release.$operation"
      wait "$holder" || e2e_fail "the other copy's lock could not be taken"
      ;;
  esac
  e2e_wait_gone "$browser" 20
  kill -0 "$E2E_APP_PID" 2>/dev/null || e2e_fail "$operation: the program ended with the browser"
  case $operation in
    next) e2e_expect_bytes "$data" 0 20 "One Co" "$operation: Company of record 1, written back" ;;
    back) e2e_expect_bytes "$data" 830 20 "Two Co" "$operation: Company of record 2, written back" ;;
    delete) [ ! -s "$data" ] || e2e_fail "$operation: PrevCallers.dat still holds $(stat -c %s "$data") bytes" ;;
  esac
  sleep 1
  [ -z "$(e2e_windows "View records - there are no records to view")" ] \
    || e2e_fail "$operation: a fresh browser came up after the close"
  e2e_exit "$main"
}

for operation in next back delete open busy; do
  e2e_log "case $operation"
  run_case "$operation"
done
e2e_pass
