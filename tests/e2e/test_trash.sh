#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Delete all in the real program, as the unprivileged user whose home has no
# data folder yet: each deleted PrevCallers.dat goes to that user's trash
# (~/.local/share/Trash), byte for byte, with a .trashinfo naming where it
# was, two deletions in a row keep both, and the working folder gets no
# trash of its own.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

user=65534

e2e_begin
chmod 755 "$E2E_TMP"
chown "$user:$user" "$E2E_WORK"
data="$E2E_WORK/PrevCallers.dat"
# e2e_start_copy gives the user the working folder as its home.
trash="$E2E_WORK/.local/share/Trash"
blank=$(e2e_padded_hex '' 830)

# delete_all CAPTION: View records shows CAPTION; Delete all, Yes; the
# browser comes back empty and Close shuts it.
delete_all() {
  e2e_activate "$main"
  e2e_key alt+v
  e2e_wait_window "$1" 20
  e2e_delete_all "$E2E_WINDOW"
  e2e_wait_window "View records - there are no records to view" 20
  local empty=$E2E_WINDOW
  [ "$(e2e_windows Error | grep -c .)" -eq 0 ] || e2e_fail "Delete all showed an error"
  [ -f "$data" ] && [ "$(stat -c %s "$data")" -eq 0 ] || e2e_fail "Delete all did not leave an empty PrevCallers.dat"
  e2e_activate "$empty"
  e2e_key space    # Close has the focus in the empty browser
  e2e_wait_gone "$empty" 10
}

e2e_start_copy "$user"
e2e_wait_window Dialvane 30
main=$E2E_WINDOW

e2e_write_hex "$data" "$(e2e_call_hex 'First one')$(e2e_call_hex 'First two')$(e2e_call_hex 'First three')$blank"
chown "$user:$user" "$data"
first=$(e2e_hex "$data" 0 3320)
delete_all "Record  1 of  3"
e2e_write_hex "$data" "$(e2e_call_hex 'Second one')$blank"
chown "$user:$user" "$data"
second=$(e2e_hex "$data" 0 1660)
delete_all "Record  1 of  1"
e2e_screenshot after-delete >/dev/null

[ -d "$trash/files" ] || e2e_fail "no trash at $trash"
[ "$(stat -c %u "$trash")" = "$user" ] || e2e_fail "the trash does not belong to the user"
found_first=0 found_second=0
for file in "$trash"/files/*; do
  name=$(basename "$file")
  info="$trash/info/$name.trashinfo"
  [ -f "$info" ] || e2e_fail "no .trashinfo for $name"
  [ "$(sed -n 1p "$info")" = "[Trash Info]" ] || e2e_fail "$info does not begin with [Trash Info]"
  grep -qx "Path=$data" "$info" || e2e_fail "$info does not name $data: $(cat "$info")"
  grep -q '^DeletionDate=....-..-..T..:..:..$' "$info" || e2e_fail "$info has no deletion date"
  bytes=$(e2e_hex "$file" 0 "$(stat -c %s "$file")")
  if [ "$bytes" = "$first" ]; then found_first=$((found_first + 1));
  elif [ "$bytes" = "$second" ]; then found_second=$((found_second + 1));
  else e2e_fail "the trash holds $name, which is neither deleted file"; fi
done
[ "$found_first" -eq 1 ] && [ "$found_second" -eq 1 ] \
  || e2e_fail "the trash holds the first file $found_first times and the second $found_second times"
for stray in files info .Trash-$user; do
  [ ! -e "$E2E_WORK/$stray" ] || e2e_fail "the working folder got a trash folder \"$stray\""
done
e2e_log "trash: $(ls "$trash/files" | tr '\n' ' ')"

# The desktop's own trash tool reads the same information: gio lists both
# files with where they came from, and puts the first one back over the
# empty file the reload made (plain --restore refuses: "File exists").
if command -v gio >/dev/null 2>&1 && command -v dbus-run-session >/dev/null 2>&1 \
  && [ -e /usr/share/dbus-1/services/org.gtk.vfs.Daemon.service ]; then
  as_user_gio() {
    (cd "$E2E_WORK" && env -i PATH="$PATH" HOME="$E2E_WORK" LANG=C.UTF-8 \
      setpriv --reuid="$user" --regid="$user" --clear-groups \
      timeout 60 dbus-run-session -- gio trash "$@") 2>"$E2E_TMP/gio.err"
  }
  listed=$(as_user_gio --list) || e2e_fail "gio trash --list failed: $(cat "$E2E_TMP/gio.err")"
  e2e_log "gio trash --list: $(printf '%s' "$listed" | tr '\t\n' '  ')"
  [ "$(printf '%s\n' "$listed" | grep -c "	$data\$")" -eq 2 ] \
    || e2e_fail "gio does not list both deleted files as $data: $listed"
  restore=""
  for file in "$trash"/files/*; do
    [ "$(e2e_hex "$file" 0 "$(stat -c %s "$file")")" = "$first" ] && restore=$(basename "$file")
  done
  as_user_gio --restore "trash:///$restore" && e2e_fail "gio restored over the existing PrevCallers.dat"
  as_user_gio --restore --force "trash:///$restore" \
    || e2e_fail "gio trash --restore --force failed: $(cat "$E2E_TMP/gio.err")"
  [ "$(e2e_hex "$data" 0 "$(stat -c %s "$data")")" = "$first" ] || e2e_fail "gio did not put the first file back"
  # An open browser shows the restored calls once it is opened again.
  e2e_activate "$main"
  e2e_key alt+v
  e2e_wait_window "Record  1 of  3" 20
  e2e_log "restored with gio: the browser shows the three calls again"
else
  e2e_log "no gio with the gvfs trash (libglib2.0-bin, gvfs, dbus): the check of its restore is left out"
fi

e2e_pass
