#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# "DV Credits.txt" beside the program is a link to /dev/zero: Help > About
# opens the window without reading the device, and the program's memory
# stays bounded. Run as the unprivileged user.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Far above the program's own (about 60 MB); a read of /dev/zero passes it
# within a second.
limit_kb=300000

e2e_begin
mkdir -p "$E2E_TMP/bin"
cp "$DIALVANE_BIN" "$E2E_TMP/bin/dialvane"
ln -s /dev/zero "$E2E_TMP/bin/DV Credits.txt"

e2e_start_app_as_nobody "$E2E_TMP/bin/dialvane"
e2e_wait_window Dialvane 30
main=$E2E_WINDOW
e2e_menu_help "$main" Return

# Watch the memory while the window comes, and for three seconds after.
about="" peak=0
deadline=$((SECONDS + 10))
while :; do
  rss=$(e2e_rss_kb)
  [ -n "$rss" ] || e2e_fail "the program ended after Help > About"
  [ "$rss" -gt "$peak" ] && peak=$rss
  [ "$rss" -le "$limit_kb" ] || e2e_fail "the program holds $rss kB after Help > About (limit $limit_kb kB)"
  if [ -z "$about" ]; then
    about=$(e2e_windows "About Dialvane" | head -n 1)
    [ -n "$about" ] && deadline=$((SECONDS + 3))
  fi
  [ "$SECONDS" -le "$deadline" ] || break
  sleep 0.1
done
[ -n "$about" ] || e2e_fail "no window \"About Dialvane\" within 10 s"
e2e_log "peak resident memory with About open: $peak kB"

# About closes itself; File > Exit goes to the form once it has the focus
# back, not while the focus is on its way.
e2e_wait_gone "$about" 10
e2e_exit "$main"
e2e_pass
