#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Start-up measured from outside, as a user or a test tool meets it: from the
# exec until a poller (window_poll) finds the program's viewable, titled
# window on a private Xvfb server (no window manager), in turns with the
# same window built plainly (same_window), each round in an order that
# alternates, poller and program pinned to the same cores. Prints the
# medians of the time to the window found by polling and to the server's
# MapNotify, and the medians of the per-round ratios.
# Settings (environment):
#   DIALVANE_BIN   program to measure (default: build/dialvane)
#   SAME_BIN       same-window floor (default: build/bench/same_window/same_window)
#   POLL_BIN       the poller (default: build/bench/window_poll/window_poll)
#   STARTUP_RUNS   rounds (default 12)
#   STARTUP_CORES  the cores for taskset (default 12,13)
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/xvfb.sh
. "$root/bench/xvfb.sh"
DIALVANE_BIN=${DIALVANE_BIN:-$root/build/dialvane}
SAME_BIN=${SAME_BIN:-$root/build/bench/same_window/same_window}
POLL_BIN=${POLL_BIN:-$root/build/bench/window_poll/window_poll}
runs=${STARTUP_RUNS:-12}
cores=${STARTUP_CORES:-12,13}

die() { echo "startup_outside.sh: $*" >&2; exit 1; }
for tool in Xvfb taskset; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool is not installed"
done
for bin in "$DIALVANE_BIN" "$SAME_BIN" "$POLL_BIN"; do
  [ -x "$bin" ] || die "no program at $bin"
done
DIALVANE_BIN=$(realpath "$DIALVANE_BIN") SAME_BIN=$(realpath "$SAME_BIN") POLL_BIN=$(realpath "$POLL_BIN")

tmp=$(mktemp -d "${TMPDIR:-/tmp}/dialvane-outside.XXXXXX") || die "no temporary directory"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
bench_xvfb "$tmp"
xvfb_pid=$XVFB_PID # set by bench_xvfb
mkdir -m 700 "$tmp/runtime" "$tmp/work"
export XDG_RUNTIME_DIR="$tmp/runtime" QT_QPA_PLATFORM=xcb
if locale -a 2>/dev/null | grep -qix 'en_US.utf8'; then export LC_ALL=en_US.UTF-8; else export LC_ALL=C.UTF-8; fi

# measure TITLE PROGRAM: "<ms to the window found> <ms to MapNotify>".
measure() {
  (cd "$tmp/work" && exec taskset -c "$cores" "$POLL_BIN" "$1" "$2") 2>"$tmp/err" || {
    cat "$tmp/err" >&2
    die "no window \"$1\" from $2"
  }
}

# One run each to warm the caches.
measure Dialvane "$DIALVANE_BIN" >/dev/null
measure "Dialvane Floor" "$SAME_BIN" >/dev/null
: >"$tmp/rounds"
for ((i = 1; i <= runs; i++)); do
  if ((i % 2)); then
    d=$(measure Dialvane "$DIALVANE_BIN"); s=$(measure "Dialvane Floor" "$SAME_BIN")
  else
    s=$(measure "Dialvane Floor" "$SAME_BIN"); d=$(measure Dialvane "$DIALVANE_BIN")
  fi
  echo "$d $s" >>"$tmp/rounds"
  read -r d_found d_mapped s_found s_mapped <<<"$d $s"
  printf 'run %2d: dialvane %s ms (mapped %s)  same window %s ms (mapped %s)\n' "$i" "$d_found" "$d_mapped" "$s_found" "$s_mapped" >&2
done

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column() { awk -v c="$1" '{ print $c }' "$tmp/rounds" | median; }
ratio() { awk -v a="$1" -v b="$2" '{ printf "%.4f\n", $a / $b }' "$tmp/rounds" | median; }
printf '\nStart-up from outside, medians of %d rounds on cores %s\n' "$runs" "$cores"
printf 'window found by polling: dialvane %.1f ms, same window %.1f ms, %.3f x\n' "$(column 1)" "$(column 3)" "$(ratio 1 3)"
printf 'MapNotify:               dialvane %.1f ms, same window %.1f ms, %.3f x\n' "$(column 2)" "$(column 4)" "$(ratio 2 4)"
