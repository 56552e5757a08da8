#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program with the Orca screen reader, driven from the keyboard alone:
# what Orca says (the SPEECH OUTPUT lines of its debug log; the speech itself
# goes to a silent sound server, screen_reader.sh) when
# the browser opens and pages (the caption with the company, ahead of
# anything else about the page), when an access key's Alt reaches the
# program before its letter (the menu bar must not keep the focus), when
# keys follow Alt+V at once (they belong to the browser), when Tab reaches
# Time (the label, then the time, once), Tab reaches Call taken by, "s" there
# becomes Marwenna, Clear says the form is cleared, and About opens as a dialog; File > Exit by its keys
# ends the program at last. Orca 43 and Orca 48 both: they differ in their
# role words ("push button", "button"). The clock shown by Edit > Show time
# is read by flat review.
# The log is kept with E2E_KEEP=1 (or on failure).
# Orca answers the program's key events over D-Bus within a time limit, which
# tests busy beside it made it miss:
# e2e: runs alone
# e2e: x11 only (Orca reads the keyboard through X; on Wayland: test_accessible_tree.sh)
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# shellcheck source=tests/e2e/screen_reader.sh
. "$(dirname "${BASH_SOURCE[0]}")/screen_reader.sh"

e2e_begin
sr_start
sr_three_calls

e2e_start_app
e2e_wait_window Dialvane 30
main=$E2E_WINDOW
e2e_activate "$main"
said "Dialvane frame" 20
said "Company: text"

# Edit > Show time: the clock above Company is read by Orca's flat review,
# one line up from the focus (keypad 7), with the time of the moment;
# then the clock slides out again.
e2e_key alt+e
said "Show time"
e2e_key Return
said "Company: text"
e2e_key KP_Home
# (Once, on a loaded machine, Orca read the line's time twice in one breath.)
said_re "'[0-9]{1,2}:[0-9]{2}:[0-9]{2} [AP]M( [0-9]{1,2}:[0-9]{2}:[0-9]{2} [AP]M)?'.*"
e2e_key alt+e
said "Show time"
e2e_key Return
said "Company: text"

# A lone Alt first puts the menu bar into keyboard mode, as when a screen
# reader lets an access key's Alt reach the program ahead of its letter; then
# Alt+V, and two Tabs 50 ms after it, while the window manager is still
# activating the browser. The Tabs belong to the browser: Next, Back, Delete
# all. None may reach the form, where they would refill Time.
timeout 20 xdotool keydown alt keyup alt key alt+v sleep 0.05 key Tab sleep 0.05 key Tab \
  || e2e_fail "xdotool could not press the keys"
e2e_wait_window "Record  1 of  3" 10
browser=$E2E_WINDOW
said "Record  1 of  3"
said "Delete all records $button"

# Next from Delete all moves the focus to Company: its report and the page's
# caption with the company, in either order. The next turns leave the focus
# there: the caption with the company comes first.
mark
e2e_key alt+n
e2e_wait_window "Record  2 of  3" 10
said_since_mark "Record  2 of  3, Borel Instruments" "Company: read only text"
# One page a second, as a person pages who listens to each.
page() {
  sleep 1
  mark
  e2e_key "$1"
  e2e_wait_window "$2" 10
  first_said_since_mark "$2, $3"
}
page alt+n "Record  3 of  3" "Cobalt Freight"
page alt+b "Record  2 of  3" "Borel Instruments"
# Back to the form: the browser closes with the window manager's Alt+F4, and
# the focus is where it was, in Company, not in the menu bar.
e2e_key alt+F4
e2e_wait_gone "$browser" 10
said "Dialvane"
first_said_since_mark "Company: text"
# Tab on to Caller and Time: the label, then the time just filled in.
e2e_key Tab
said "Caller: text"
# The time as the program writes it for en_US ("4:07:09 AM"), of the minute
# before the Tab or after the label, should the minute turn in between.
minute_before=$(date +%-I:%M:)
e2e_key Tab
said "Time: text"
minute_after=$(date +%-I:%M:)
time_said="'($minute_before|$minute_after)[0-9][0-9]"
said_re "$time_said.*"
time_line=$spoken_upto

# Date, Problem, Response, Action, then Call taken by, named by its label.
for field in "Date: text" "Problem: text" "Response: text" "Action: text" "Call taken by:"; do
  e2e_key Tab
  said "$field"
  # The time once, not a second time as the box's change.
  if [ "$field" = "Date: text" ]; then
    again=$(spoken_after "$time_line" | awk -F: -v upto="$spoken_upto" '$1 < upto' | grep -E "^[0-9]+:$time_said")
    [ -z "$again" ] || e2e_fail "Orca said the time twice: ${again#*:}"
  fi
done
# "s" becomes Marwenna: the key, then the new text.
e2e_key ctrl+a
e2e_type s
said_re "'s ?'"
said "Marwenna"
# Clear, pressed from the keyboard, keeps the focus on its button and says so.
e2e_key Tab
said "Submit $button"
e2e_key Tab
said "Clear $button"
e2e_key space
said "Form cleared"
# Orca 43 has the message as the window's focus report; the button's own
# follows it, and the focus is where it was.
[ "${SR_ORCA_MAJOR:-0}" -ge 45 ] || said "Clear $button"

# About: a dialog, its credits read from the panel, the focus on Close.
e2e_key alt+h
said "About"
e2e_key Return
e2e_wait_window "About Dialvane" 10
about=$E2E_WINDOW
said "About Dialvane"
said "Close $button"
e2e_key alt+F4
e2e_wait_gone "$about" 10

# File > Exit by its access keys ends the program: the keys reach the menus.
e2e_menu_exit "$main"
e2e_wait_exit 10
[ "$E2E_APP_STATUS" -eq 0 ] || e2e_fail "File > Exit ended with status $E2E_APP_STATUS"

e2e_log "Orca said:"
spoken | sed 's/^/  /' >&2
sr_report
sr_stop
e2e_pass
