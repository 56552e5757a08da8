#!/usr/bin/env bash
# Start-up cost of Dialvane against a bare Qt Widgets program (bare_window):
# the time from exec until the main window is mapped on a private Xvfb
# server, and the peak resident memory (GNU time's "Maximum resident set
# size"). The two run alternately; each pair gives a ratio, and the medians
# of the ratios are compared with the goals (1.2 for time, 1.15 for memory).
# A third program, the bare window with one label (bare_window --label), is
# measured in the same runs for reference: it shows what any window with
# text pays for the font set-up, which the empty window never does.
#
# The moment of mapping is the X server's MapNotify for the window, read from
# `xev -root -event substructure` as it arrives; `xdotool search --onlyvisible`
# then confirms it is the window with the expected title. (xdotool's own
# --sync polls only every half second, too coarse for this.)
#
# Settings (environment):
#   DIALVANE_BIN   program to measure (default: build/dialvane)
#   BARE_BIN       baseline (default: build/bench/bare_window/bare_window)
#   STARTUP_RUNS   rounds of runs (default 15, at least 10 are wanted)
#   STARTUP_TSV    also write the figures as tab-separated rows to this file
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DIALVANE_BIN=${DIALVANE_BIN:-$root/build/dialvane}
BARE_BIN=${BARE_BIN:-$root/build/bench/bare_window/bare_window}
runs=${STARTUP_RUNS:-15}
time_goal=1.2
memory_goal=1.15

die() { echo "startup.sh: $*" >&2; exit 1; }

for tool in Xvfb xev xdotool stdbuf; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool is not installed (scripts/deps installs the test packages)"
done
[ -x /usr/bin/time ] || die "/usr/bin/time is missing (Debian package time)"
[ -x "$DIALVANE_BIN" ] || die "no program at $DIALVANE_BIN (set DIALVANE_BIN)"
[ -x "$BARE_BIN" ] || die "no baseline at $BARE_BIN (set BARE_BIN)"
# The programs run in a working directory of their own.
DIALVANE_BIN=$(realpath "$DIALVANE_BIN") BARE_BIN=$(realpath "$BARE_BIN")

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
mkfifo "$tmp/displayfd"
Xvfb -displayfd 7 -screen 0 1280x1024x24 -nolisten tcp -noreset 7>"$tmp/displayfd" >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
read -r -t 20 display <"$tmp/displayfd" || true
[ -n "$display" ] || die "Xvfb did not start: $(cat "$tmp/xvfb.log")"
export DISPLAY=":$display"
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

bare() { measure Bare "$BARE_BIN" || die "the baseline failed"; }
labelled() { measure Bare "$BARE_BIN" --label || die "the baseline with a label failed"; }
dialvane() { measure Dialvane "$DIALVANE_BIN" || die "Dialvane failed"; }

# One run each to warm the file cache and the font cache.
bare >/dev/null
labelled >/dev/null
dialvane >/dev/null

: >"$tmp/pairs"
for ((i = 1; i <= runs; i++)); do
  # Alternate which goes first, so a drift in the machine's load hits both.
  if ((i % 2)); then
    b=$(bare) || exit 1
    d=$(dialvane) || exit 1
  else
    d=$(dialvane) || exit 1
    b=$(bare) || exit 1
  fi
  l=$(labelled) || exit 1
  echo "$b $d $l" >>"$tmp/pairs"
  printf 'run %2d: bare %6s ms %7s kB   dialvane %6s ms %7s kB   bare+label %6s ms %7s kB\n' "$i" $b $d $l >&2
done

bare_ms=$(awk '{ print $1 }' "$tmp/pairs" | median)
bare_kb=$(awk '{ print $2 }' "$tmp/pairs" | median)
dv_ms=$(awk '{ print $3 }' "$tmp/pairs" | median)
dv_kb=$(awk '{ print $4 }' "$tmp/pairs" | median)
lab_ms=$(awk '{ print $5 }' "$tmp/pairs" | median)
lab_kb=$(awk '{ print $6 }' "$tmp/pairs" | median)
time_ratio=$(awk '{ printf "%.4f\n", $3 / $1 }' "$tmp/pairs" | median)
memory_ratio=$(awk '{ printf "%.4f\n", $4 / $2 }' "$tmp/pairs" | median)
lab_time_ratio=$(awk '{ printf "%.4f\n", $3 / $5 }' "$tmp/pairs" | median)
lab_memory_ratio=$(awk '{ printf "%.4f\n", $4 / $6 }' "$tmp/pairs" | median)

verdict() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g) ? "within goal" : "OVER GOAL" }'; }
tv=$(verdict "$time_ratio" "$time_goal")
# (the bare+label ratios are for reference; the goals are against the bare window)
mv=$(verdict "$memory_ratio" "$memory_goal")

printf '\nStart-up, medians of %d alternating runs\n' "$runs"
printf '%-28s %12s %12s %8s %6s %-12s %12s %8s\n' "measure" "bare" "dialvane" "ratio" "goal" "" "bare+label" "ratio"
printf '%-28s %9.1f ms %9.1f ms %8.3f %6s %-12s %9.1f ms %8.3f\n' "exec to main window mapped" \
  "$bare_ms" "$dv_ms" "$time_ratio" "$time_goal" "$tv" "$lab_ms" "$lab_time_ratio"
printf '%-28s %9d kB %9d kB %8.3f %6s %-12s %9d kB %8.3f\n' "peak resident memory" \
  "$bare_kb" "$dv_kb" "$memory_ratio" "$memory_goal" "$mv" "$lab_kb" "$lab_memory_ratio"

if [ -n "${STARTUP_TSV:-}" ]; then
  {
    printf 'exec to window mapped\t%.1f ms (bare %.1f ms)\t%.3f x bare, goal <= %s: %s (%.3f x bare+label)\n' \
      "$dv_ms" "$bare_ms" "$time_ratio" "$time_goal" "$tv" "$lab_time_ratio"
    printf 'peak resident memory\t%d kB (bare %d kB)\t%.3f x bare, goal <= %s: %s (%.3f x bare+label)\n' \
      "$dv_kb" "$bare_kb" "$memory_ratio" "$memory_goal" "$mv" "$lab_memory_ratio"
  } >"$STARTUP_TSV"
fi
