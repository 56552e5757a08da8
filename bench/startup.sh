#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Start-up cost of Dialvane against three floors: the time from exec until the
# main window is mapped on a private Xvfb server, and the peak resident memory
# (GNU time's "Maximum resident set size").
#   same window  same_window, the entry window built with plain Qt: the same
#                controls at the same places, the same menu bar, the same
#                fonts and icon, no logic. The goals are against this floor:
#                at most 1.0 x its time and 1.0 x its memory.
#   bare+label   bare_window --label, an empty main window with one line of
#                text: what any window with text pays for the font set-up.
#   bare         bare_window, an empty main window that never draws text.
# The programs run in turn in every round, in an order that rotates, so a
# drift in the machine's load hits all of them; each round gives one ratio
# per floor, and the medians of those ratios are what is reported.
#
# The moment of mapping is the X server's MapNotify for the window, read from
# `xev -root -event substructure` as it arrives; `xdotool search --onlyvisible`
# then confirms it is the window with the expected title. (xdotool's own
# --sync polls only every half second, too coarse for this.)
#
# Settings (environment):
#   DIALVANE_BIN   program to measure (default: build/dialvane)
#   BARE_BIN       empty-window floor (default: build/bench/bare_window/bare_window)
#   SAME_BIN       same-window floor (default: build/bench/same_window/same_window)
#   STARTUP_RUNS   rounds of runs (default 15, at least 10 are wanted)
#   STARTUP_TSV    also write the figures as tab-separated rows to this file
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/xvfb.sh
. "$root/bench/xvfb.sh"
DIALVANE_BIN=${DIALVANE_BIN:-$root/build/dialvane}
BARE_BIN=${BARE_BIN:-$root/build/bench/bare_window/bare_window}
SAME_BIN=${SAME_BIN:-$root/build/bench/same_window/same_window}
runs=${STARTUP_RUNS:-15}
time_goal=1.0
memory_goal=1.0

die() { echo "startup.sh: $*" >&2; exit 1; }

for tool in Xvfb xev xdotool stdbuf; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool is not installed (scripts/deps installs the test packages)"
done
[ -x /usr/bin/time ] || die "/usr/bin/time is missing (Debian package time)"
[ -x "$DIALVANE_BIN" ] || die "no program at $DIALVANE_BIN (set DIALVANE_BIN)"
[ -x "$BARE_BIN" ] || die "no empty-window floor at $BARE_BIN (set BARE_BIN)"
[ -x "$SAME_BIN" ] || die "no same-window floor at $SAME_BIN (set SAME_BIN)"
# The programs run in a working directory of their own.
DIALVANE_BIN=$(realpath "$DIALVANE_BIN") BARE_BIN=$(realpath "$BARE_BIN") SAME_BIN=$(realpath "$SAME_BIN")

tmp=$(mktemp -d "${TMPDIR:-/tmp}/dialvane-startup.XXXXXX") || die "no temporary directory"
xvfb_pid="" xev_pid="" app_pid=""
cleanup() {
  local pid
  for pid in $app_pid $xev_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Xvfb without a window manager: a window is mapped the moment the program
# asks, so what is measured is the program alone.
bench_xvfb "$tmp"
xvfb_pid=$XVFB_PID
mkdir -m 700 "$tmp/runtime" "$tmp/work"
export XDG_RUNTIME_DIR="$tmp/runtime" QT_QPA_PLATFORM=xcb
if locale -a 2>/dev/null | grep -qix 'en_US.utf8'; then
  export LC_ALL=en_US.UTF-8
else
  export LC_ALL=C.UTF-8
fi

coproc XEV { exec stdbuf -oL xev -root -event substructure; }
xev_pid=$XEV_PID
# Give xev the moment it needs to select the events on the root window.
sleep 0.5

# measure TITLE PROGRAM [ARG...]: prints "<milliseconds to map> <peak RSS in kB>".
measure() {
  local title=$1 start mapped="" line id child i
  shift
  # Forget events of earlier runs.
  while read -r -t 0.05 line <&"${XEV[0]}"; do :; done
  start=$EPOCHREALTIME
  ( cd "$tmp/work" && exec /usr/bin/time -v -o "$tmp/rusage" "$@" ) </dev/null >"$tmp/app.log" 2>&1 &
  app_pid=$!
  while [ -z "$mapped" ]; do
    read -r -t 20 line <&"${XEV[0]}" || { echo "no window \"$title\" mapped within 20 s" >&2; cat "$tmp/app.log" >&2; return 1; }
    case $line in
      MapNotify*)
        local stamp=$EPOCHREALTIME
        read -r -t 5 line <&"${XEV[0]}" || return 1
        id=$(printf '%s\n' "$line" | sed -n 's/.*, window \(0x[0-9a-f]*\),.*/\1/p')
        [ -n "$id" ] || continue
        if xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | grep -qx "$((id))"; then
          mapped=$stamp
        fi
        ;;
    esac
  done
  # Let the first paint and any start-up timers run before taking the memory.
  sleep 0.5
  child=$(pgrep -P "$app_pid" | head -n 1)
  [ -n "$child" ] && kill -TERM "$child"
  wait "$app_pid" 2>/dev/null
  app_pid=""
  local rss
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$tmp/rusage")
  [ -n "$rss" ] || { echo "no resident set size from /usr/bin/time" >&2; return 1; }
  awk -v s="$start" -v m="$mapped" -v r="$rss" 'BEGIN { printf "%.1f %d\n", (m - s) * 1000, r }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# run N: measures program N (1 bare, 2 bare+label, 3 same window, 4 Dialvane).
run() {
  case $1 in
    1) measure Bare "$BARE_BIN" || die "the empty-window floor failed" ;;
    2) measure Bare "$BARE_BIN" --label || die "the empty window with a label failed" ;;
    3) measure "Dialvane Floor" "$SAME_BIN" || die "the same-window floor failed" ;;
    4) measure Dialvane "$DIALVANE_BIN" || die "Dialvane failed" ;;
  esac
}

# One run each to warm the file cache and the font cache.
for p in 1 2 3 4; do run "$p" >/dev/null; done

: >"$tmp/rounds"
for ((i = 1; i <= runs; i++)); do
  declare -A got=()
  for ((k = 0; k < 4; k++)); do
    p=$(((i + k) % 4 + 1))
    got[$p]=$(run "$p") || exit 1
  done
  # Columns: ms and kB of bare, bare+label, same window, Dialvane.
  echo "${got[1]} ${got[2]} ${got[3]} ${got[4]}" >>"$tmp/rounds"
  printf 'run %2d: bare %6s ms %7s kB  bare+label %6s ms %7s kB  same window %6s ms %7s kB  dialvane %6s ms %7s kB\n' \
    "$i" ${got[1]} ${got[2]} ${got[3]} ${got[4]} >&2
  unset got
done

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column() { awk -v c="$1" '{ print $c }' "$tmp/rounds" | median; }
# ratio A B: the median over the rounds of column A / column B.
ratio() { awk -v a="$1" -v b="$2" '{ printf "%.4f\n", $a / $b }' "$tmp/rounds" | median; }
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g) ? "within goal" : "OVER GOAL" }'; }

dv_ms=$(column 7) dv_kb=$(column 8)
names=([1]="bare" [2]="bare+label" [3]="same window")
printf '\nStart-up, medians of %d rounds\n' "$runs"
printf '%-12s %10s %10s %8s %8s\n' "program" "to map" "peak RSS" "time x" "memory x"
printf '%-12s %7.1f ms %7d kB %8s %8s\n' "dialvane" "$dv_ms" "$dv_kb" "" ""
rows=""
for f in 3 2 1; do
  f_ms=$(column $((2 * f - 1))) f_kb=$(column $((2 * f)))
  t=$(ratio 7 $((2 * f - 1))) m=$(ratio 8 $((2 * f)))
  if [ "$f" = 3 ]; then
    tv=" (goal <= $time_goal: $(verdict "$t" "$time_goal"))" mv=" (goal <= $memory_goal: $(verdict "$m" "$memory_goal"))"
  else
    tv="" mv=""
  fi
  printf '%-12s %7.1f ms %7d kB %8.3f %8.3f%s\n' "${names[$f]}" "$f_ms" "$f_kb" "$t" "$m" "${tv:+  time$tv, memory$mv}"
  rows+=$(printf 'exec to window mapped, %s floor\t%.1f ms (Dialvane %.1f ms)\t%.3f x%s' \
    "${names[$f]}" "$f_ms" "$dv_ms" "$t" "$tv")$'\n'
  rows+=$(printf 'peak resident memory, %s floor\t%d kB (Dialvane %d kB)\t%.3f x%s' \
    "${names[$f]}" "$f_kb" "$dv_kb" "$m" "$mv")$'\n'
done
printf 'goals: at most %s x the same window'"'"'s time and %s x its memory\n' "$time_goal" "$memory_goal"

[ -z "${STARTUP_TSV:-}" ] || printf '%s' "$rows" >"$STARTUP_TSV"
