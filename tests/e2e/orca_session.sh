#!/usr/bin/env bash
# The program with the Orca screen reader, driven from the keyboard alone:
# what Orca would say (the SPEECH OUTPUT lines of its debug log; no audio).
# Not yet one of the suite's test_*.sh: Orca does not yet say the browser's
# new record or the Time box's label, and after the browser closes Orca
# sometimes speaks nothing for the Tab that follows, so the steps after it
# do not pass reliably. The log is kept with E2E_KEEP=1.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

for tool in orca dbus-daemon; do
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
trap 'e2e_stop_screen_reader; e2e_cleanup' EXIT

e2e_begin
trap 'e2e_stop_screen_reader; e2e_cleanup' EXIT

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
# No speech server: Orca logs what it would say and says nothing aloud. A
# speechd module that cannot be imported keeps Orca from trying to start
# speech-dispatcher, which under a bare X server can hang Orca's start.
mkdir -p "$E2E_TMP/no-speech/speechd"
echo 'raise ImportError("no speech server in this test")' >"$E2E_TMP/no-speech/speechd/__init__.py"
orca_log="$E2E_TMP/orca.log"
PYTHONPATH="$E2E_TMP/no-speech" orca --debug-file "$orca_log" -r >"$E2E_TMP/orca.out" 2>&1 &
E2E_ORCA_PID=$!
deadline=$((SECONDS + 30))
until grep -aq "SPEECH OUTPUT: 'Screen reader on.'" "$orca_log" 2>/dev/null; do
  kill -0 "$E2E_ORCA_PID" 2>/dev/null \
    || e2e_fail "Orca could not be started: $(tail -n 5 "$E2E_TMP/orca.out" "$orca_log" 2>/dev/null)"
  [ "$SECONDS" -le "$deadline" ] || e2e_fail "Orca did not say it was on within 30s (log: $orca_log)"
  sleep 0.2
done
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

e2e_start_app
e2e_wait_window Dialvane 30
main=$E2E_WINDOW
e2e_activate "$main"

# Orca speaks a little after each event; each step waits until it has.
# said TEXT [TIMEOUT]: waits for a SPEECH OUTPUT line holding TEXT that comes
# after the last one waited for, and moves past it.
spoken_upto=0
said() {
  local text=$1 limit=${2:-10} deadline line
  deadline=$((SECONDS + limit))
  while :; do
    line=$(grep -an "SPEECH OUTPUT: " "$orca_log" | awk -F: -v from="$spoken_upto" '$1 > from' \
      | grep -F -- "$text" | head -n 1)
    if [ -n "$line" ]; then
      spoken_upto=${line%%:*}
      return 0
    fi
    [ "$SECONDS" -le "$deadline" ] || e2e_fail "Orca did not say \"$text\" in order; it said:
$(grep -a "SPEECH OUTPUT: " "$orca_log" | sed 's/^.*SPEECH OUTPUT: //')"
    sleep 0.2
  done
}

said "Dialvane frame" 20

e2e_key alt+v
e2e_wait_window "Record  1 of  3" 10
browser=$E2E_WINDOW
said "Record  1 of  3 frame"
# Next, Next, Back: Orca says nothing yet of the new record (not asserted).
e2e_key alt+n
sleep 0.5
e2e_key alt+n
sleep 0.5
e2e_key alt+b
sleep 0.5

# Back to the form: the browser closes with the window manager's Alt+F4.
e2e_key alt+F4
e2e_wait_gone "$browser" 10
sleep 1
# The focus is back on Company; Tab goes on to Caller and Time.
e2e_key Tab
said "Caller: text"
e2e_key Tab
said "Time: text"
time_line=$(grep -an "SPEECH OUTPUT: '[0-9][0-9]:[0-9][0-9]:[0-9][0-9]" "$orca_log" \
  | awk -F: -v from="$spoken_upto" '$1 >= from' | head -n 1)
[ -n "$time_line" ] || said "__the time after its label__" 5
said "$(printf '%s' "$time_line" | sed "s/^.*SPEECH OUTPUT: '\([^']*\)'.*/\1/")"

# Date, Problem, Response, Action, then Call taken by.
for field in "Date: text" "Problem: text" "Response: text" "Action: text" "Call taken by:"; do
  e2e_key Tab
  said "$field"
done
e2e_key ctrl+a
e2e_type s
sleep 0.5

e2e_key alt+h
said "About"
e2e_key Return
e2e_wait_window "About Dialvane" 10
said "About Dialvane"
said "Close push button"

e2e_stop_screen_reader
e2e_log "Orca said:"
grep -a "SPEECH OUTPUT: " "$orca_log" | sed 's/^[0-9:.]* - SPEECH OUTPUT: /  /' >&2
e2e_pass
