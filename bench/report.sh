#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# dialvane-calls report -o and summary on a log of 1,000,000 calls
# (bench/make_calls.py), in two shapes: 1,000 callers over and over, where
# nothing the tool keeps grows with the calls (goal: at most 32 MB), and a
# caller of its own for every call, where the calls back keep an entry per
# caller (goal: under 256 MB). Whole-process runs, wall time and peak
# resident memory (GNU time's "Maximum resident set size"), medians of
# REPORT_RUNS rounds (default 5) after one warm-up, the log in the page
# cache, each against cat of the log to /dev/null in the same round (goal:
# at most 4 x).
#   CALLS_BIN    the executable (default build/dialvane-calls)
#   REPORT_CALLS the number of calls (default 1000000)
#   REPORT_TSV   also write the rows here: what, median and goals
#   BENCH_TMPDIR where the logs go (default /var/tmp)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${CALLS_BIN:-$here/build/dialvane-calls}
runs=${REPORT_RUNS:-5}
calls=${REPORT_CALLS:-1000000}
[ -x "$bin" ] || { echo "no $bin; build it first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "no /usr/bin/time (Debian package time)" >&2; exit 1; }
tmp=$(mktemp -d "${BENCH_TMPDIR:-/var/tmp}/dialvane-report.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C.UTF-8

# once COMMAND...: its wall time in microseconds and its peak memory in kB.
once() {
  local start
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$tmp/rss" "$@" >/dev/null || true
  printf '%s %s\n' $(( ($(date +%s%N) - start) / 1000 )) "$(tail -n 1 "$tmp/rss")"
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# measure COMMAND...: the medians of its ms, its kB, cat's ms and the
# per-round ratios.
measure() {
  local i t kb f
  "$@" >/dev/null 2>&1 || true
  : >"$tmp/rounds"
  for ((i = 0; i < runs; i++)); do
    read -r f _ < <(once cat "$data")
    read -r t kb < <(once "$@")
    echo "$t $kb $f" >>"$tmp/rounds"
  done
  printf '%s %s %s %s\n' \
    "$(awk '{ print $1 }' "$tmp/rounds" | median | awk '{ printf "%.1f", $1 / 1000 }')" \
    "$(awk '{ print $2 }' "$tmp/rounds" | median)" \
    "$(awk '{ print $3 }' "$tmp/rounds" | median | awk '{ printf "%.1f", $1 / 1000 }')" \
    "$(awk '{ printf "%.3f\n", $1 / $3 }' "$tmp/rounds" | median)"
}

rows=""
for shape in "1000 callers:1000:32768" "a caller a call:$calls:262143"; do
  IFS=: read -r what callers limit <<<"$shape"
  data="$tmp/PrevCallers.dat"
  python3 "$here/bench/make_calls.py" "$data" "$calls" --callers "$callers"
  for command in "report -o" "summary"; do
    args=(summary)
    [ "$command" = "report -o" ] && args=(report -o "$tmp/out.html")
    read -r ms kb base r < <(measure "$bin" --file "$data" "${args[@]}")
    memory=$(awk -v k="$kb" -v l="$limit" 'BEGIN { printf "%s", (k <= l ? "met" : "OVER GOAL") }')
    speed=$(awk -v r="$r" 'BEGIN { printf "%s", (r <= 4 ? "met" : "OVER GOAL") }')
    rows+="$calls calls, $what: $command	$ms ms, $kb kB; cat $base ms	$(printf '%.1f' "$r") x cat, goal <= 4 x: $speed	memory goal <= $((limit / 1024 + (limit % 1024 > 0))) MB: $memory"$'\n'
  done
  rm -f "$data" "$tmp"/out.*
done
rows=${rows%$'\n'}
printf 'dialvane-calls report and summary against cat, median of %s runs\n' "$runs"
printf '%s\n' "$rows" | column -t -s $'\t'
[ -z "${REPORT_TSV:-}" ] || printf '%s\n' "$rows" | awk -F '\t' '{ print $1 "\t" $2 "\t" $3 "; " $4 }' >"$REPORT_TSV"
