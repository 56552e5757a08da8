#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window's close request while a Submit waits for another copy's lock on
# PrevCallers.dat (Alt+F4 on X11, the compositor's close on Wayland): the call
# is stored, its box comes up over the still open window, and once the box
# is answered the window closes and the program ends. A second Alt+S typed
# during the wait stores nothing more.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_begin
data="$E2E_WORK/PrevCallers.dat"
: >"$data"
e2e_start_app
e2e_wait_window Dialvane 30
main=$E2E_WINDOW
e2e_activate "$main"
e2e_type "Held Co"

# Another copy's lock, held until the file "release" appears (20 s at most).
python3 - "$data" "$E2E_TMP/held" "$E2E_TMP/release" <<'PY' &
import fcntl, os, struct, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("@hhqqixxxx", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0))
open(sys.argv[2], "w").close()
deadline = time.monotonic() + 20
while not os.path.exists(sys.argv[3]) and time.monotonic() < deadline:
    time.sleep(0.05)
PY
holder=$!
e2e_wait_file "$E2E_TMP/held" 10

e2e_key alt+s
sleep 0.5
[ "$(e2e_windows Dialvane | grep -c .)" -eq 1 ] || e2e_fail "the Submit did not wait for the other copy's lock"
e2e_key alt+s
e2e_request_close "$main"
sleep 0.5
touch "$E2E_TMP/release"
wait "$holder" || e2e_fail "the other copy's lock could not be taken"

e2e_wait_window Dialvane 20 "$main"
box=$E2E_WINDOW
[ "$(e2e_windows Dialvane | grep -cx "$main")" -eq 1 ] || e2e_fail "the window closed before the Submit's box was answered"
size=$(stat -c %s "$data")
[ "$size" -eq 1660 ] || e2e_fail "PrevCallers.dat is $size bytes, not one call and its blank record"
e2e_expect_bytes "$data" 0 20 "Held Co" "Company of the call"
e2e_close_box "$box"

e2e_wait_gone "$main" 10
e2e_wait_exit 10
[ "$E2E_APP_STATUS" -eq 0 ] || e2e_fail "the program ended with status $E2E_APP_STATUS"
size=$(stat -c %s "$data")
[ "$size" -eq 1660 ] || e2e_fail "PrevCallers.dat is $size bytes after the close: the second Alt+S stored a call"
e2e_pass
