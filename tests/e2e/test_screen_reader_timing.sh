#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program with Orca and real speech, at the pace of a person who
# listens: what speech-dispatcher played in full, cut or never played, read
# from its own log. Opening the browser says the first call; paging every
# 3 s says each page's number and company in full, and paging 150 ms apart
# says only the page shown; a menu command says its result; No in Delete
# all's question puts the focus back on Delete all; About closing by itself
# says where the focus went; "s" in Call taken by says Marwenna before the
# next key, and Down and Up then go on from Marwenna in the list; the menus
# still open from the keyboard after the call-taker list has been worked.
# Orca 43 and Orca 48 both.
# e2e: runs alone
# e2e: x11 only (Orca reads the keyboard through X; on Wayland: test_accessible_tree.sh)
# Speech takes the time it takes.
E2E_TIMEOUT=${E2E_TIMEOUT:-300}
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source=tests/e2e/screen_reader.sh
. "$(dirname "${BASH_SOURCE[0]}")/screen_reader.sh"

e2e_begin
sr_start
sr_three_calls

# press_paced SECONDS KEY...: each KEY (a chord) SECONDS after the one before.
press_paced() {
  local pause=$1 key
  shift
  for key in "$@"; do
    timeout 10 xdotool key "$key" || e2e_fail "xdotool could not press $key"
    sleep "$pause"
  done
}

# first_heard TEXT: the first message played in full since the mark, key
# echoes apart, holds TEXT.
first_heard() {
  local text=$1 first
  heard "$text" || return 1
  first=$(played_since | awk -F'\t' '$1 == "played"' | cut -f2 \
    | grep -vE "^(left |right )?(alt|shift|control|tab|return|space|down|up|escape|[a-z])$" | head -n 1)
  printf '%s\n' "$first" | grep -qF -- "$text" || sr_miss "the first words heard were not \"$text\" but \"$first\":
$(played_since)"
}

# pages_true: every message since the mark that tells a page ("Record  2 of
# 3, Borel Instruments") gives that page's own company.
pages_true() {
  local wrong
  wrong=$(played_since | grep -E "Record  [0-9] of  3, " \
    | grep -vE "Record  1 of  3, Acme Hydraulics|Record  2 of  3, Borel Instruments|Record  3 of  3, Cobalt Freight")
  [ -z "$wrong" ] || sr_miss "a page was told with another page's company: $wrong
$(played_since)"
}

e2e_start_app
e2e_wait_window Dialvane 30
main=$E2E_WINDOW
e2e_activate "$main"
heard "Company: text" 20 || e2e_fail "the form was not heard"
quiet

# A menu command says what it did, in full and once, and leaves the focus
# report as it was: Qt 6.8's announcement, Qt 6.4's notice in a status bar.
menu_result() {
  local result=$1 times
  shift
  quiet
  mark
  press_paced 0.4 "$@"
  heard "$result"
  quiet
  times=$(played_since | grep -cF -- "$result")
  [ "$times" -eq 1 ] || sr_miss "\"$result\" was queued $times times:
$(played_since)"
  if played_since | grep -E "^(cut|dropped)"$'\t'"Company: text"; then
    sr_miss "the focus report was cut after \"$result\":
$(played_since)"
  fi
}
menu_result "Clock shown" alt+e Return
menu_result "Clock hidden" alt+e Return
menu_result "Font size 14" alt+e f Down Down Down Return
menu_result "Font size 10" alt+e f Down Return
menu_result "Normal size" alt+e m

# The browser says the first call as it opens.
quiet
mark
e2e_key alt+v
e2e_wait_window "Record  1 of  3" 10
browser=$E2E_WINDOW
heard "Record  1 of  3, Acme Hydraulics"
quiet

# Paging every 3 s: each page's number and company are heard in full
# before the next key. The first turn moves the focus from Next to
# Company, and Orca 48 says the control first and the page after it, so
# the next key cuts that page: there the first turn is held to the
# company being heard from its start (README).
quiet
mark
turns=()
for key in alt+n alt+n alt+b; do
  turns+=("$(date +%s.%N)")
  timeout 10 xdotool key "$key" || e2e_fail "xdotool could not press $key"
  sleep 3
done
turns+=("$(date +%s.%N)")
e2e_wait_window "Record  2 of  3" 10
quiet
# Orca 43 first plays its echo of the Alt key (a second long) and only then
# the page, which the next key 3 s on cuts ("Record  2 of  3, Borel
# Instr..."): there each page is heard from its start, in full on Orca 48.
pages=("Record  2 of  3, Borel Instruments" "Record  3 of  3, Cobalt Freight" "Record  2 of  3, Borel Instruments")
for i in 0 1 2; do
  during=$(speech_outcomes | awk -F'\t' -v from="${turns[i]}" -v to="${turns[i + 1]}" \
    '$2 >= from && $2 < to { print $1 "\t" $5 }')
  outcomes='^played'
  [ "${SR_ORCA_MAJOR:-0}" -ge 45 ] || outcomes='^(played|cut)'
  page=${pages[i]}
  if [ "$i" -eq 0 ] && [ "${SR_ORCA_MAJOR:-0}" -ge 45 ]; then
    page=${page#*, }
    outcomes='^(played|cut)'
  fi
  printf '%s\n' "$during" | grep -F -- "$page" | grep -qE "$outcomes" \
    || sr_miss "turn $((i + 1)) of paging every 3 s: \"$page\" was not heard:
$during"
done
pages_true

# Paging 150 ms apart, from page 2 to 1 and back: what is heard is the page
# shown, and the page left behind is not heard after it.
for round in 1 2; do
  quiet
  mark
  press_paced 0.15 alt+b alt+n
  e2e_wait_window "Record  2 of  3" 10
  quiet
  pages_true
  last=$(played_since | grep -E "Record  [0-9] of  3" | tail -n 1)
  case $last in
    played*"Record  2 of  3, Borel Instruments"*) ;;
    *) sr_miss "round $round: after Back and Next 150 ms apart the last page heard was not page 2 in full:
$(played_since)" ;;
  esac
done

# No in Delete all's question, asked from Company by its access key: the
# focus is back on Delete all, the button that asked, and said so.
quiet
mark
e2e_key alt+d
e2e_wait_window "Confirm file delete" 10
question=$E2E_WINDOW
quiet
mark
e2e_key alt+n
e2e_wait_gone "$question" 10
heard "Delete all records"
quiet
if played_since | grep -E "(Company: read only text|Next|Back|Close) ($button|text)"; then
  sr_miss "after No the focus was said elsewhere than on Delete all:
$(played_since)"
fi
[ -s "$E2E_WORK/PrevCallers.dat" ] || e2e_fail "No deleted the records"

# Back to the form; About closes itself at the end of the credits, and
# where the focus went is said.
e2e_key alt+F4
e2e_wait_gone "$browser" 10
heard "Company: text"
quiet
mark
e2e_key alt+h
sleep 0.4
e2e_key Return
e2e_wait_window "About Dialvane" 10
about=$E2E_WINDOW
e2e_wait_gone "$about" 20
# Nothing in the About window speaks of Company.
heard "Company"

# Call taken by, seven Tabs on: "s" becomes Marwenna, heard in full before
# a key that follows 2.5 s later; Down and Up go on from Marwenna.
quiet
press_paced 0.5 Tab Tab Tab Tab Tab Tab Tab
heard "Call taken by"
quiet
# Orca 43 says the box again ahead of the name ("Call taken by: editable
# combo box."), so there the name takes longer: heard in full when no key
# follows.
mark
if [ "${SR_ORCA_MAJOR:-0}" -ge 45 ]; then
  press_paced 2.5 s
  heard "Marwenna" 1
else
  press_paced 0 s
  heard "Marwenna" 10
  quiet
fi
mark
press_paced 2.5 Down
heard "Tobias Ferrand" 1
mark
press_paced 2.5 Up
heard "Marwenna" 1

# The menus still open from the keyboard after the list was worked, and
# stay open: with Qt 6.4 an access key's Alt may reach the program only
# after the key's menu is open (Qt hands each key to Orca first), which
# would close it, and the keys after it would reach the form.
menu_opens() {
  local key=$1 item=$2
  quiet
  mark
  press_paced 1 "$key"
  was_heard "$item" 5 || {
    sr_miss "$key opened no menu after the call-taker list:
$(played_since)"
    return 1
  }
}
if menu_opens alt+e "Show time"; then
  # Down goes on in the menu, not to the call-taker list behind it.
  mark
  press_paced 1 Down
  heard "Font size"
  if played_since | grep -E "Tobias Ferrand|Marwenna"; then
    sr_miss "Down in the Edit menu changed the call-taker:
$(played_since)"
  fi
  e2e_key Escape Escape
fi
if menu_opens alt+f "Exit"; then
  e2e_key e
  e2e_wait_exit 10
  [ "$E2E_APP_STATUS" -eq 0 ] || e2e_fail "File > Exit ended with status $E2E_APP_STATUS"
fi

sr_report
sr_stop
sr_verdict
e2e_pass
