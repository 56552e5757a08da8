#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program, as the unprivileged user, where PrevCallers.dat is not
# what it seems:
# - write-protected (mode 0444) in the user's own folder: the browser pages
#   through every call (the write-back would change nothing), and Delete all
#   says "Error deleting records" and keeps the file;
# - a FIFO of mode 0444: Submit and View records answer at once with their
#   error boxes instead of blocking for ever;
# - in a folder other users may write, a link that another user placed to a
#   file of the user's own: Submit and View records refuse it, and that file
#   is untouched.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

user=65534
other=65533

e2e_begin
chmod 755 "$E2E_TMP"   # the users below reach their folders through it
data="$E2E_WORK/PrevCallers.dat"
blank=$(e2e_padded_hex '' 830)

# start_copy: a copy as the user, its main window in $main.
start_copy() {
  e2e_start_copy "$user"
  e2e_wait_window Dialvane 30
  main=$E2E_WINDOW
  e2e_activate "$main"
}

# exit_copy: File > Exit, and the copy is gone.
exit_copy() {
  e2e_menu_exit "$main"
  local deadline=$((SECONDS + 10))
  while kill -0 "$E2E_COPY_PID" 2>/dev/null; do
    [ "$SECONDS" -le "$deadline" ] || e2e_fail "the copy did not end after File > Exit"
    sleep 0.1
  done
}

# --- A write-protected data file in the user's own folder ---------------

chown "$user:$user" "$E2E_WORK"
e2e_write_hex "$data" "$(e2e_call_hex 'Call one')$(e2e_call_hex 'Call two')$(e2e_call_hex 'Call three')$blank"
chown "$user:$user" "$data"
chmod 0444 "$data"
before=$(e2e_hex "$data" 0 3320)

start_copy
e2e_key alt+v
e2e_wait_window "Record  1 of  3" 20
browser=$E2E_WINDOW
e2e_activate "$browser"
e2e_key alt+n
e2e_wait_window "Record  2 of  3" 10
e2e_key alt+n
e2e_wait_window "Record  3 of  3" 10
[ "$(e2e_windows Error | grep -c .)" -eq 0 ] || e2e_fail "paging through a write-protected file showed an error"

e2e_delete_all "$browser"
e2e_wait_window Error 10
[ -f "$data" ] || e2e_fail "Delete all removed a write-protected PrevCallers.dat"
[ "$(e2e_hex "$data" 0 3320)" = "$before" ] || e2e_fail "Delete all changed a write-protected PrevCallers.dat"
e2e_activate "$E2E_WINDOW"
e2e_key Return
e2e_wait_window "Record  3 of  3" 10
exit_copy

# --- A FIFO of mode 0444 ------------------------------------------------

rm -f "$data"
mkfifo -m 0444 "$data"
chown "$user:$user" "$data"
start_copy
e2e_type "Into a pipe"
e2e_key alt+s
e2e_answer_box "Error writing to file" 10
e2e_activate "$main"
e2e_key alt+v
e2e_answer_box Error 10
[ -p "$data" ] || e2e_fail "PrevCallers.dat is no longer the FIFO"
# The program still answers: the browser or the main window takes keys.
e2e_menu_exit "$main"
deadline=$((SECONDS + 10))
while kill -0 "$E2E_COPY_PID" 2>/dev/null; do
  [ "$SECONDS" -le "$deadline" ] || e2e_fail "the program no longer answers after the FIFO"
  sleep 0.1
done

# --- Another user's link in a shared folder -----------------------------

rm -f "$data"
chown root:root "$E2E_WORK"
chmod 0777 "$E2E_WORK"   # anyone may write here, and no sticky bit protects it
home="$E2E_TMP/home"
mkdir -p "$home"
printf 'echo welcome\n' >"$home/.profile"
chown -R "$user:$user" "$home"
setpriv --reuid="$other" --regid="$other" --clear-groups ln -s "$home/.profile" "$data" \
  || e2e_fail "the other user could not place the link"
[ "$(stat -c %u "$data")" = "$other" ] || e2e_fail "the link does not belong to the other user"

start_copy
e2e_type "Not for a link"
e2e_key alt+s
e2e_answer_box "Error writing to file" 10
e2e_activate "$main"
e2e_key alt+v
e2e_answer_box Error 10
[ "$(cat "$home/.profile")" = "echo welcome" ] || e2e_fail "the call went into the other user's link target"
[ -L "$data" ] || e2e_fail "the link is gone"
exit_copy

e2e_pass
