#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A link named "DV Credits.txt" to the user's PrevCallers.dat: the start-up
# write of the credits replaces the link with a file of its own and leaves
# the calls byte for byte as they were. Run as the unprivileged user.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_begin
data="$E2E_WORK/PrevCallers.dat"
# Two calls and the trailing blank record.
{
  printf '%-20s%-20s%-10s%-10s%-250s%-250s%-250s%-20s' "Acme" "Ann" "01:02:03 P" "12/22/2026" \
    "Printer jams" "Cleaned it" "None" "Marwenna"
  printf '%-20s%-20s%-10s%-10s%-250s%-250s%-250s%-20s' "Zenith" "Bob" "02:03:04 P" "12/22/2026" \
    "No dial tone" "New cable" "Sent" "Quennell"
  printf '%830s' ''
} >"$data"
[ "$(stat -c %s "$data")" -eq 2490 ] || e2e_fail "the planted data file is not 2490 bytes"
cp "$data" "$E2E_TMP/calls.before"
ln -s PrevCallers.dat "$E2E_WORK/DV Credits.txt"
chown -h 65534:65534 "$data" "$E2E_WORK/DV Credits.txt"

e2e_start_app_as_nobody
e2e_wait_window Dialvane 30
main=$E2E_WINDOW

cmp -s "$E2E_TMP/calls.before" "$data" \
  || e2e_fail "PrevCallers.dat changed at start-up: $(stat -c %s "$data") bytes, $(od -c -N 40 "$data" | head -2)"
credits="$E2E_WORK/DV Credits.txt"
{ [ ! -L "$credits" ] && [ -f "$credits" ]; } || e2e_fail "\"DV Credits.txt\" is not a regular file after start-up"
printf 'DIALVANE\r\n\r\n\r\n\r\n\r\nCODED BY\r\n\r\nQuennell\r\n\r\n\r\nJune-July 2000\r\n\r\n' >"$E2E_TMP/credits.want"
cmp -s "$E2E_TMP/credits.want" "$credits" || e2e_fail "\"DV Credits.txt\" does not hold the 12 lines"
[ "$(stat -c %u "$credits")" -eq 65534 ] || e2e_fail "\"DV Credits.txt\" is not the user's file"
# Nothing else was left in the folder.
[ "$(find "$E2E_WORK" -mindepth 1 | wc -l)" -eq 2 ] || e2e_fail "left in the folder: $(ls -A "$E2E_WORK")"

e2e_exit "$main"
cmp -s "$E2E_TMP/calls.before" "$data" || e2e_fail "PrevCallers.dat changed"
e2e_pass
