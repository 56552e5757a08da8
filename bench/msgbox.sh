#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Memory of the program over many Submits, each confirmed by its "Data saved
# successfully" box, as a user at the keyboard would: the real program on a
# private Xvfb server (xcb), as uid 65534 in a folder of its own, Alt+S and
# Return as XTest key events (build/bench/submit_driver). Each step waits for
# what the last one brought about, never a fixed time. The program's
# VmRSS, RssAnon, RssFile and RssShmem (/proc/PID/status) are sampled every
# MSGBOX_SAMPLE Submits, and the data file is checked to hold one record per
# Submit.
#
# The goal is flat memory: from the 100th Submit on, every sample of VmRSS
# within 1 MB (1024 kB) of the one at the 100th. The floor is no growth at
# all; the first hundred Submits may still fill caches of fixed size.
#
# Settings (environment):
#   DIALVANE_BIN    program to measure (default: build/dialvane)
#   DRIVER_BIN      the key driver (default: build/bench/submit_driver/submit_driver)
#   MSGBOX_SUBMITS  Submits (default 10000)
#   MSGBOX_SAMPLE   Submits between two samples (default 100)
#   MSGBOX_WM       openbox (default), as the end-to-end tests run, or none
#   MSGBOX_A11Y     off (default); on: a D-Bus session bus and the AT-SPI
#                   bus for the program, QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1;
#                   orca: the same with the Orca screen reader listening
#                   (no speech, no braille), so the program reports to a client
#   MSGBOX_ROWS     also write every sample to this file
#   MSGBOX_TSV      also write the summary as tab-separated rows for bench/run
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/xvfb.sh
. "$root/bench/xvfb.sh"
DIALVANE_BIN=${DIALVANE_BIN:-$root/build/dialvane}
DRIVER_BIN=${DRIVER_BIN:-$root/build/bench/submit_driver/submit_driver}
submits=${MSGBOX_SUBMITS:-10000}
sample=${MSGBOX_SAMPLE:-100}
wm=${MSGBOX_WM:-openbox}
a11y=${MSGBOX_A11Y:-off}
goal_kb=1024

die() { echo "msgbox.sh: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "run as root: the program runs as uid 65534"
for tool in Xvfb xdotool xprop setpriv; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool is not installed (scripts/deps installs the test packages)"
done
[ "$wm" = none ] || command -v "$wm" >/dev/null 2>&1 || die "no window manager $wm"
[ -x "$DIALVANE_BIN" ] || die "no program at $DIALVANE_BIN (set DIALVANE_BIN)"
[ -x "$DRIVER_BIN" ] || die "no driver at $DRIVER_BIN (set DRIVER_BIN; it needs libxtst-dev to build)"
DIALVANE_BIN=$(realpath "$DIALVANE_BIN") DRIVER_BIN=$(realpath "$DRIVER_BIN")

tmp=$(mktemp -d "${TMPDIR:-/tmp}/dialvane-msgbox.XXXXXX") || die "no temporary directory"
# The program's user must reach its folders.
chmod 755 "$tmp"
pids="" orca_pid=""
cleanup() {
  local pid
  # unshare passes no signal on, and Orca runs as another user, which ends
  # the death signal unshare set: Orca itself is ended, then unshare ends.
  # After thousands of boxes Orca can be too far behind to heed a TERM.
  if [ -n "$orca_pid" ]; then
    local orca
    orca=$(pgrep -P "$orca_pid")
    for pid in $orca; do kill "$pid" 2>/dev/null; done
    for _ in $(seq 1 30); do kill -0 "$orca_pid" 2>/dev/null || break; sleep 0.1; done
    for pid in $orca; do kill -KILL "$pid" 2>/dev/null; done
    wait "$orca_pid" 2>/dev/null
  fi
  for pid in $pids; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

bench_xvfb "$tmp"
pids="$XVFB_PID"

if [ "$wm" != none ]; then
  "$wm" --sm-disable >"$tmp/wm.log" 2>&1 &
  pids="$! $pids"
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || die "$wm did not start"
fi

mkdir -p "$tmp/work" "$tmp/runtime" "$tmp/home"
chown 65534:65534 "$tmp/work" "$tmp/runtime" "$tmp/home"
chmod 700 "$tmp/runtime"
as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime")
app_env=(QT_QPA_PLATFORM=xcb LC_ALL=en_US.UTF-8 LANG=en_US.UTF-8)
locale -a 2>/dev/null | grep -qix 'en_US.utf8' || app_env=(QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 LANG=C.UTF-8)

if [ "$a11y" = on ] || [ "$a11y" = orca ]; then
  launcher=""
  for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
    [ -x "$candidate" ] && launcher=$candidate && break
  done
  [ -n "$launcher" ] || die "at-spi-bus-launcher is not installed (package at-spi2-core)"
  "${as_user[@]}" dbus-daemon --session --nofork --nopidfile --print-address=9 9>"$tmp/bus.address" \
    >"$tmp/dbus.log" 2>&1 &
  pids="$! $pids"
  for _ in $(seq 1 50); do [ -s "$tmp/bus.address" ] && break; sleep 0.1; done
  [ -s "$tmp/bus.address" ] || die "the D-Bus session bus did not start: $(cat "$tmp/dbus.log")"
  bus=$(head -n 1 "$tmp/bus.address")
  "${as_user[@]}" DBUS_SESSION_BUS_ADDRESS="$bus" "$launcher" --launch-immediately >"$tmp/atspi.log" 2>&1 &
  pids="$! $pids"
  # The accessibility bus is up once the launcher has published its address.
  for _ in $(seq 1 100); do
    xprop -root AT_SPI_BUS 2>/dev/null | grep -q '"' && break
    sleep 0.1
  done
  xprop -root AT_SPI_BUS 2>/dev/null | grep -q '"' || die "the AT-SPI bus did not start: $(cat "$tmp/atspi.log")"
  app_env+=(DBUS_SESSION_BUS_ADDRESS="$bus" QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
fi

if [ "$a11y" = orca ]; then
  command -v orca >/dev/null 2>&1 || die "orca is not installed (scripts/deps installs the test packages)"
  # As in tests/e2e/test_screen_reader.sh: no speech server and no braille
  # display to wait for, the debug log line buffered; Orca in a process
  # namespace of its own, where it sees no other Orca of the same user.
  mkdir -p "$tmp/orca-python" "$tmp/home/.config" "$tmp/home/.local/share" "$tmp/home/.cache"
  cp "$root/tests/e2e/orca_sitecustomize.py" "$tmp/orca-python/sitecustomize.py"
  chown -R 65534:65534 "$tmp/home" "$tmp/orca-python"
  unset "${!SPEECHD_@}"
  unshare --pid --fork --kill-child --mount-proc --propagation unchanged "${as_user[@]}" \
    DBUS_SESSION_BUS_ADDRESS="$bus" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share" \
    XDG_CACHE_HOME="$tmp/home/.cache" DIALVANE_ORCA_LOG="$tmp/home/orca.log" PYTHONPATH="$tmp/orca-python" \
    orca --debug-file "$tmp/home/orca.log" >"$tmp/orca.out" 2>&1 &
  orca_pid=$!
  for _ in $(seq 1 300); do
    grep -aqE "ORCA: ATSPI registry initialized|ORCA: Starting Atspi main event loop" "$tmp/home/orca.log" 2>/dev/null \
      && break
    sleep 0.1
  done
  grep -aqE "ORCA: ATSPI registry initialized|ORCA: Starting Atspi main event loop" "$tmp/home/orca.log" 2>/dev/null \
    || die "Orca was not ready within 30 s: $(tail -n 3 "$tmp/orca.out")"
fi

(cd "$tmp/work" && exec "${as_user[@]}" "${app_env[@]}" "$DIALVANE_BIN") </dev/null >"$tmp/app.log" 2>&1 &
pids="$! $pids"
main=""
for _ in $(seq 1 300); do
  main=$(xdotool search --onlyvisible --name '^Dialvane$' 2>/dev/null | head -n 1)
  [ -n "$main" ] && break
  sleep 0.1
done
[ -n "$main" ] || die "no main window within 30 s: $(tail -n 5 "$tmp/app.log")"
pid=$(xdotool getwindowpid "$main") || die "the main window has no _NET_WM_PID"
if [ "$wm" != none ]; then
  xdotool windowactivate --sync "$main" >/dev/null 2>&1 || die "cannot activate the main window"
fi

echo "msgbox.sh: $submits Submits, window manager $wm, accessibility $a11y, $(uptime | sed 's/.*load/load/')" >&2
"$DRIVER_BIN" "$main" "$pid" "$submits" "$sample" "$tmp/work/PrevCallers.dat" >"$tmp/rows" \
  || die "the driver failed (program output: $(tail -n 3 "$tmp/app.log"))"
[ -z "${MSGBOX_ROWS:-}" ] || cp "$tmp/rows" "$MSGBOX_ROWS"
if [ "$a11y" = orca ]; then
  echo "msgbox.sh: Orca spoke $(grep -ac "SPEECH OUTPUT: " "$tmp/home/orca.log") lines" >&2
fi

# Rows: Submits, VmRSS, RssAnon, RssFile, RssShmem (kB), boxes destroyed, seconds.
awk -F '\t' -v goal="$goal_kb" -v wm="$wm" -v a11y="$a11y" -v tsv="${MSGBOX_TSV:-}" '
  { n = $1; rss[n] = $2; anon[n] = $3; last = n; secs = $7 }
  $1 >= 100 && !base { base = $2; baseAt = $1; lo = hi = $2; loA = hiA = $3 }
  $1 >= 100 { if ($2 < lo) lo = $2; if ($2 > hi) hi = $2; if ($3 < loA) loA = $3; if ($3 > hiA) hiA = $3 }
  END {
    printf "%d Submits on Xvfb, window manager %s, accessibility %s, %.0f s\n", last, wm, a11y, secs
    printf "%-8s %10s %10s\n", "Submits", "VmRSS kB", "RssAnon kB"
    split("0 100 1000 5000 10000", at, " ")
    for (i = 1; i <= 5; i++) if (at[i] in rss) printf "%-8d %10d %10d\n", at[i], rss[at[i]], anon[at[i]]
    if (last != 10000 && last != 5000 && last != 1000) printf "%-8d %10d %10d\n", last, rss[last], anon[last]
    if (!base) { print "fewer than 100 Submits: no verdict"; exit }
    over = (hi - base > goal || base - lo > goal)
    verdict = over ? "OVER GOAL" : "met"
    printf "from Submit %d on: VmRSS %d to %d kB (%+d / %+d kB of its value there), RssAnon %d to %d kB; goal within +-%d kB: %s\n",
      baseAt, lo, hi, lo - base, hi - base, loA, hiA, goal, verdict
    if (tsv != "") {
      what = sprintf("VmRSS over %d Submits, %s, accessibility %s", last, wm == "none" ? "no window manager" : wm, a11y)
      printf "%s\t%d kB at %d, %d kB at %d (%+d kB)\tgoal +-%d kB from Submit 100 on: %s\n",
        what, base, baseAt, rss[last], last, rss[last] - base, goal, verdict > tsv
    }
  }' "$tmp/rows"
