#!/usr/bin/env bash
# The program with the Orca screen reader, driven from the keyboard alone:
# what Orca says (the SPEECH OUTPUT lines of its debug log; no audio) when
# the browser opens and pages (the caption, then Company and its text), Tab
# reaches Time (the label, then the time), Tab reaches Call taken by, "s"
# there becomes Marwenna, and About opens as a dialog. Each text must come
# after the one before.
# The log is kept with E2E_KEEP=1 (or on failure).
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
# No speech server: Orca logs what it would say and says nothing aloud. A
# speechd module that cannot be imported keeps Orca from trying to start
# speech-dispatcher, which under a bare X server can hang Orca's start.
mkdir -p "$python_dir/speechd"
echo 'raise ImportError("no speech server in this test")' >"$python_dir/speechd/__init__.py"
# Orca writes its debug log through a block buffer, so a spoken line can sit
# unwritten for as long as Orca says nothing more; the log is opened line
# buffered instead, so each line is in the file once it is said.
cat >"$python_dir/sitecustomize.py" <<'PYTHON'
import builtins
import os

_log = os.environ.get("E2E_ORCA_LOG")
_open = builtins.open


def _open_log_line_buffered(file, mode="r", *args, **kwargs):
    if _log and file == _log and not args and "buffering" not in kwargs:
        kwargs["buffering"] = 1
    return _open(file, mode, *args, **kwargs)


builtins.open = _open_log_line_buffered
PYTHON
E2E_ORCA_LOG="$orca_log" PYTHONPATH="$python_dir" orca --debug-file "$orca_log" -r >"$E2E_TMP/orca.out" 2>&1 &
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

spoken() { grep -a "SPEECH OUTPUT: " "$orca_log" | sed 's/^.*SPEECH OUTPUT: //'; }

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
$(spoken)"
    sleep 0.1
  done
}

e2e_start_app
e2e_wait_window Dialvane 30
main=$E2E_WINDOW
e2e_activate "$main"
said "Dialvane frame" 20
said "Company: text"

e2e_key alt+v
e2e_wait_window "Record  1 of  3" 10
browser=$E2E_WINDOW
said "Record  1 of  3 frame"
said "Next      > push button"
# Next, Next, Back: each time the new caption, then Company, which holds the
# focus, with its label and the record's company. The first Next moves the
# focus from Next to Company; the others leave it there.
page() {
  e2e_key "$1"
  e2e_wait_window "$2" 10
  said "$2 frame"
  said "Company: "
  said "$3"
}
page alt+n "Record  2 of  3" "Borel Instruments"
page alt+n "Record  3 of  3" "Cobalt Freight"
page alt+b "Record  2 of  3" "Borel Instruments"
# Back to the form: the browser closes with the window manager's Alt+F4.
e2e_key alt+F4
e2e_wait_gone "$browser" 10
said "Dialvane frame"
said "Company: text"
# Tab on to Caller and Time: the label first, then the time just filled in.
e2e_key Tab
said "Caller: text"
e2e_key Tab
said "Time: text"
# Right after the label, the time the box was just filled with.
time_line=$(grep -an "SPEECH OUTPUT: " "$orca_log" | awk -F: -v from="$spoken_upto" '$1 > from' | head -n 1)
deadline=$((SECONDS + 10))
while [ -z "$time_line" ] && [ "$SECONDS" -le "$deadline" ]; do
  sleep 0.1
  time_line=$(grep -an "SPEECH OUTPUT: " "$orca_log" | awk -F: -v from="$spoken_upto" '$1 > from' | head -n 1)
done
printf '%s\n' "$time_line" | grep -Eq "SPEECH OUTPUT: '[0-9]{2}:[0-9]{2}:[0-9]{2}" \
  || e2e_fail "Orca did not say the time right after \"Time: text\"; it said:
$(spoken)"
said "$(date +%p)"

# Date, Problem, Response, Action, then Call taken by, named by its label.
for field in "Date: text" "Problem: text" "Response: text" "Action: text" "Call taken by:"; do
  e2e_key Tab
  said "$field"
done
# "s" becomes Marwenna: the key, then the new text.
e2e_key ctrl+a
e2e_type s
said "s"
said "Marwenna"

# About: a dialog, its credits read from the panel, the focus on Close.
e2e_key alt+h
said "About"
e2e_key Return
e2e_wait_window "About Dialvane" 10
said "About Dialvane dialog"
said "Close push button"

e2e_log "Orca said:"
spoken | sed 's/^/  /' >&2
e2e_stop_screen_reader
e2e_pass
