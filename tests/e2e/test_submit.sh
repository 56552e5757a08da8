#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A call typed into the real program with real key events, submitted with
# Alt+S, lands in PrevCallers.dat byte for byte; a second Submit appends
# behind it and keeps the trailing blank record; File > Exit ends the program.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# A 12-hour clock with seconds and AM/PM: 10 or 11 characters, 10 in the file.
E2E_APP_LOCALE=en_US.UTF-8
e2e_begin
e2e_start_app
e2e_wait_window Dialvane 30
main=$E2E_WINDOW
e2e_activate "$main"

[ -e "$E2E_WORK/PrevCallers.dat" ] && e2e_fail "PrevCallers.dat exists before the first Submit"

# The focus starts in cboCompany; Tab walks the form in its tab order.
e2e_type "Café Müller"
e2e_key Tab
e2e_type "Ann O'Neil"
e2e_key Tab      # txtTime fills itself
e2e_key Tab      # txtDate fills itself
e2e_key Tab
e2e_type $'Printer jams\nafter 3 pages'
e2e_key Tab
e2e_type "Refund of 5 € offered"
e2e_key Tab
e2e_type "Sent a new drum"
e2e_key Tab      # cboCall: its prompt is selected, so "s" replaces it
e2e_type "s"
e2e_key alt+s

e2e_answer_saved "$main"

data="$E2E_WORK/PrevCallers.dat"
[ -f "$data" ] || e2e_fail "Submit wrote no PrevCallers.dat"
size=$(stat -c %s "$data")
[ "$size" -eq 1660 ] || e2e_fail "PrevCallers.dat is $size bytes after one call, not 1660"

# Windows-1252: é E9, ü FC, € 80; the problem's line break is CR LF.
e2e_expect_bytes "$data" 0 20 'Caf\xe9 M\xfcller' "Company"
e2e_expect_bytes "$data" 20 20 "Ann O'Neil" "Caller"
e2e_expect_bytes "$data" 60 250 'Printer jams\r\nafter 3 pages' "Problem"
e2e_expect_bytes "$data" 310 250 'Refund of 5 \x80 offered' "Response"
e2e_expect_bytes "$data" 560 250 'Sent a new drum' "Action"
e2e_expect_bytes "$data" 810 20 'Marwenna' "TakenBy"

# The time box held "H:MM:SS AM" (the hour without its zero, kept whole) or
# "HH:MM:SS PM" from ten o'clock on (cut to its first 10 characters).
call_time=$(LC_ALL=C dd if="$data" bs=1 skip=40 count=10 2>/dev/null)
[[ "$call_time" =~ ^([1-9]:[0-5][0-9]:[0-5][0-9]\ [AP]M|1[0-2]:[0-5][0-9]:[0-5][0-9]\ [AP])$ ]] \
  || e2e_fail "CallTime is \"$call_time\", not the first 10 characters of an en_US long time"
call_date=$(LC_ALL=C dd if="$data" bs=1 skip=50 count=10 2>/dev/null)
today=$(LC_ALL=en_US.UTF-8 date +%x)
yesterday=$(LC_ALL=en_US.UTF-8 date -d yesterday +%x)
[ "$call_date" = "$today" ] || [ "$call_date" = "$yesterday" ] \
  || e2e_fail "CallDate is \"$call_date\", not today's en_US short date ($today)"

blank=$(e2e_padded_hex '' 830)
[ "$(e2e_hex "$data" 830 830)" = "$blank" ] || e2e_fail "record 2 is not 830 spaces"
record1=$(e2e_hex "$data" 0 830)

# Submit put the focus back into cboCompany and left the form as it was: a
# new company and Alt+S store a second call behind the first.
e2e_activate "$main"
e2e_key ctrl+a
e2e_type "Second Co"
e2e_key alt+s
e2e_answer_saved "$main"

size=$(stat -c %s "$data")
[ "$size" -eq 2490 ] || e2e_fail "PrevCallers.dat is $size bytes after two calls, not 2490"
[ "$(e2e_hex "$data" 0 830)" = "$record1" ] || e2e_fail "the second Submit changed record 1"
e2e_expect_bytes "$data" 830 20 'Second Co' "Company of record 2"
[ "$(e2e_hex "$data" $((830 + 20)) 810)" = "${record1:40}" ] \
  || e2e_fail "record 2 does not hold the rest of the form as it stood"
[ "$(e2e_hex "$data" 1660 830)" = "$blank" ] || e2e_fail "record 3 is not 830 spaces"

# File > Exit by its access keys ends the program at once, with status 0.
e2e_exit "$main"
[ "$(stat -c %s "$data")" -eq 2490 ] || e2e_fail "Exit changed PrevCallers.dat"

e2e_pass
