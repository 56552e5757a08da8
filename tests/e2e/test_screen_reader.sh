#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program with the Orca screen reader, driven from the keyboard alone:
# what Orca says (the SPEECH OUTPUT lines of its debug log; no audio) when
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

# Orca must run: a machine without it fails here instead of passing.
for tool in orca dbus-daemon python3; do
  command -v "$tool" >/dev/null 2>&1 || e2e_fail "$tool is not installed (scripts/deps installs the test packages)"
done
bus_launcher=""
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  [ -x "$candidate" ] && bus_launcher=$candidate && break
done
[ -n "$bus_launcher" ] || e2e_fail "at-spi-bus-launcher is not installed (package at-spi2-core)"

E2E_ORCA_PID="" E2E_BUS_PID="" E2E_ATSPI_PID=""
# Orca and its buses go before the X server does.
e2e_stop_screen_reader() {
  local pid
  for pid in "$E2E_ORCA_PID" "$E2E_ATSPI_PID" "$E2E_BUS_PID"; do
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  E2E_ORCA_PID="" E2E_ATSPI_PID="" E2E_BUS_PID=""
}

e2e_begin
# The test's own status is kept across the stop, for e2e_cleanup to exit with.
e2e_status=0
trap 'e2e_status=$?; e2e_stop_screen_reader; (exit "$e2e_status"); e2e_cleanup' EXIT

# A home of its own: Orca starts with its default settings and writes nowhere else.
export HOME="$E2E_TMP/home" XDG_RUNTIME_DIR="$E2E_TMP/runtime"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

# The test's own session bus; the accessibility bus is started from it.
dbus-daemon --session --nofork --nopidfile --print-address=9 9>"$E2E_TMP/bus.address" \
  >"$E2E_TMP/dbus.log" 2>&1 &
E2E_BUS_PID=$!
for _ in $(seq 1 50); do [ -s "$E2E_TMP/bus.address" ] && break; sleep 0.1; done
[ -s "$E2E_TMP/bus.address" ] || e2e_fail "the D-Bus session bus did not start: $(cat "$E2E_TMP/dbus.log")"
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$E2E_TMP/bus.address")
export DBUS_SESSION_BUS_ADDRESS
"$bus_launcher" --launch-immediately >"$E2E_TMP/atspi.log" 2>&1 &
E2E_ATSPI_PID=$!

# Qt bridges to AT-SPI without asking the desktop's settings.
export QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
orca_log="$E2E_TMP/orca.log"
python_dir="$E2E_TMP/orca-python"
# No speech server, no braille display, and the debug log line buffered: the
# project's sitecustomize for Orca says why.
mkdir -p "$python_dir"
unset "${!SPEECHD_@}"
cp "$E2E_ROOT/tests/e2e/orca_sitecustomize.py" "$python_dir/sitecustomize.py"
# Never --replace, which ends every Orca of the user, another test's too. Orca
# refuses to start beside another Orca of the same user, so, as root, it runs
# in a process namespace of its own, where it sees no other.
orca_command=(orca --debug-file "$orca_log")
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null 2>&1; then
  orca_command=(unshare --pid --fork --kill-child --mount-proc --propagation unchanged "${orca_command[@]}")
fi
DIALVANE_ORCA_LOG="$orca_log" PYTHONPATH="$python_dir" "${orca_command[@]}" >"$E2E_TMP/orca.out" 2>&1 &
E2E_ORCA_PID=$!
# Ready once its listeners are registered and it enters its event loop: Orca
# 43 and 48 say so in different words.
deadline=$((SECONDS + 30))
until grep -aqE "ORCA: ATSPI registry initialized|ORCA: Starting Atspi main event loop" "$orca_log" 2>/dev/null; do
  kill -0 "$E2E_ORCA_PID" 2>/dev/null \
    || e2e_fail "Orca could not be started: $(tail -n 5 "$E2E_TMP/orca.out" "$orca_log" 2>/dev/null)"
  [ "$SECONDS" -le "$deadline" ] || e2e_fail "Orca was not ready within 30s (log: $orca_log)"
  sleep 0.1
done
grep -aq "SPEECH OUTPUT: 'Screen reader on.'" "$orca_log" || e2e_fail "Orca did not say it was on (log: $orca_log)"
# Orca 45 and later say "button" where Orca 43 says "push button".
orca_major=$(orca --version 2>/dev/null | sed -n 's/^[^0-9]*\([0-9][0-9]*\)\..*/\1/p' | head -n 1)
button="push button"
[ "${orca_major:-0}" -ge 45 ] && button="button"
e2e_log "Orca is running (pid $E2E_ORCA_PID)"

# Three stored calls and the blank record behind them.
pad() { printf "%-${2}s" "$1"; }
record() { pad "$1" 20; pad "$2" 20; pad "$3" 10; pad "$4" 10; pad "$5" 250; pad "$6" 250; pad "$7" 250; pad "$8" 20; }
{
  record "Acme Hydraulics" "Jo Penrose" "09:15:00" "01/02/2024" "Pump leaks" "Sent a seal" "Call back" "Ilse Varga"
  record "Borel Instruments" "Ana Lutz" "10:20:00" "02/02/2024" "No display" "Reset it" "None" "Ilse Varga"
  record "Cobalt Freight" "Sam Okoro" "11:30:00" "03/02/2024" "Late parcel" "Traced it" "None" "Tobias Ferrand"
  record "" "" "" "" "" "" "" ""
} >"$E2E_WORK/PrevCallers.dat"

spoken() { grep -a "SPEECH OUTPUT: " "$orca_log" | sed 's/^.*SPEECH OUTPUT: //'; }
# spoken_after LINE: what Orca said after the log's LINE, each as
# "line:words", without the log's time stamps (a time would match them).
spoken_after() {
  grep -an "SPEECH OUTPUT: " "$orca_log" | awk -F: -v from="$1" '$1 > from' \
    | sed 's/^\([0-9]*\):.*SPEECH OUTPUT: /\1:/'
}

# Orca speaks a little after each event; each step waits until it has.
# said TEXT [TIMEOUT]: waits for a SPEECH OUTPUT line holding TEXT that comes
# after the last one waited for, and moves past it.
spoken_upto=0
said() {
  local text=$1 limit=${2:-10} deadline line
  deadline=$((SECONDS + limit))
  while :; do
    line=$(spoken_after "$spoken_upto" | grep -F -- "$text" | head -n 1)
    if [ -n "$line" ]; then
      spoken_upto=${line%%:*}
      return 0
    fi
    [ "$SECONDS" -le "$deadline" ] || e2e_fail "Orca did not say \"$text\" in order; it said:
$(spoken)"
    sleep 0.1
  done
}

# said_re ERE: as said, for words that match the extended regular
# expression ERE as a whole ("'s ?'": the key s alone, as Orca 43 and 48 echo it).
said_re() {
  local pattern=$1 deadline=$((SECONDS + 10)) line
  while :; do
    line=$(spoken_after "$spoken_upto" | grep -E -- "^[0-9]+:($pattern)( ?\{.*)?\$" | head -n 1)
    if [ -n "$line" ]; then
      spoken_upto=${line%%:*}
      return 0
    fi
    [ "$SECONDS" -le "$deadline" ] || e2e_fail "Orca did not say /$pattern/ in order; it said:
$(spoken)"
    sleep 0.1
  done
}

# mark: what Orca says from here on is looked at by said_since_mark and
# first_said_since_mark.
mark() { spoken_upto=$(wc -l <"$orca_log"); }

# said_since_mark TEXT...: each TEXT in some SPEECH OUTPUT line after the
# mark, in whatever order Orca took the reports; moves past the last of them.
said_since_mark() {
  local from=$spoken_upto text line last=$spoken_upto deadline=$((SECONDS + 10))
  for text in "$@"; do
    while :; do
      line=$(spoken_after "$from" | grep -F -- "$text" | head -n 1)
      [ -n "$line" ] && break
      [ "$SECONDS" -le "$deadline" ] || e2e_fail "Orca did not say \"$text\"; it said:
$(spoken)"
      sleep 0.1
    done
    [ "${line%%:*}" -gt "$last" ] && last=${line%%:*}
  done
  spoken_upto=$last
}

# first_said_since_mark TEXT: the first thing Orca says after the mark, key
# names apart, holds TEXT.
first_said_since_mark() {
  local text=$1 first deadline=$((SECONDS + 10))
  while :; do
    first=$(grep -an "SPEECH OUTPUT: " "$orca_log" | awk -F: -v from="$spoken_upto" '$1 > from' \
      | grep -vE "SPEECH OUTPUT: '(left |right )?(alt|shift|control|tab|[a-z])'? ?'?" | head -n 1)
    [ -n "$first" ] && break
    [ "$SECONDS" -le "$deadline" ] || e2e_fail "Orca said nothing after the mark; it said:
$(spoken)"
    sleep 0.1
  done
  printf '%s\n' "$first" | grep -qF -- "$text" || e2e_fail "Orca's first words were not \"$text\" but:
${first#*SPEECH OUTPUT: }"
  said_since_mark "$text"
}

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
said_re "'[0-9]{1,2}:[0-9]{2}:[0-9]{2} [AP]M'.*"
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
[ "${orca_major:-0}" -ge 45 ] || said "Clear $button"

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
e2e_stop_screen_reader
e2e_pass
