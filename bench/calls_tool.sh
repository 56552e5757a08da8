#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# dialvane-calls on logs of 100,000 and 1,000,000 calls (83 and 830 MB,
# bench/make_calls.py), every command against a plain cat of the same file:
# whole-process runs, wall time and peak resident memory (GNU time's
# "Maximum resident set size"), medians of CALLS_RUNS rounds (default 7)
# after one warm-up, the file in the page cache. Commands that write a file
# (export to standard output, export -o and report -o) write into the same
# temporary folder and are compared with cat of the log to a file there; the
# others write to /dev/null and are compared with cat to /dev/null. export -o
# also flushes its file to the disk (fsync) before it renames it, which cat
# does not. Last, export through a pipe into head -c1 (the first byte, as a
# pager's first screen) and into cat, against cat of the log through the same.
#   CALLS_BIN    the executable (default build/dialvane-calls)
#   CALLS_SIZES  the numbers of calls (default "100000 1000000")
#   CALLS_TSV    also write the rows here: what, median, ratio and goal
#   BENCH_TMPDIR where the logs go (default /var/tmp)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${CALLS_BIN:-$here/build/dialvane-calls}
runs=${CALLS_RUNS:-7}
sizes=${CALLS_SIZES:-100000 1000000}
[ -x "$bin" ] || { echo "no $bin; build it first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "no /usr/bin/time (Debian package time)" >&2; exit 1; }

# The log on a disk, as a desk's is: Debian 13 mounts /tmp as tmpfs, whose
# pages take twice as long to read as a disk file's in the page cache
# (83 MB: 16-23 ms against 7-8 ms), and cat, the floor, would gain most.
tmp=$(mktemp -d "${BENCH_TMPDIR:-/var/tmp}/dialvane-calls.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C.UTF-8

# once OUT COMMAND...: runs the command with its standard output to OUT;
# prints its wall time in microseconds and its peak memory in kB.
once() {
  local out=$1 start
  shift
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$tmp/rss" "$@" >"$out" || true
  printf '%s %s\n' $(( ($(date +%s%N) - start) / 1000 )) "$(tail -n 1 "$tmp/rss")"
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# measure FLOOR_OUT OUT COMMAND...: in each round cat of the log to FLOOR_OUT,
# then the command; prints the medians of the command's ms, its kB, the
# floor's ms and of the per-round ratios, so a busy moment of a shared
# machine weighs on both sides of a ratio alike.
measure() {
  local floor_out=$1 out=$2 i t kb f
  shift 2
  "$@" >"$out" 2>/dev/null || true
  : >"$tmp/rounds"
  for ((i = 0; i < runs; i++)); do
    read -r f _ < <(once "$floor_out" cat "$data")
    read -r t kb < <(once "$out" "$@")
    echo "$t $kb $f" >>"$tmp/rounds"
  done
  medians
}

# measure_pipe READER: an export into a pipe that READER reads (head -c1,
# which takes the first byte and goes, as a pager shows its first screen; cat,
# which takes it all), against cat of the log into the same reader. Memory
# is the most any process of the pipeline took, the tool's.
measure_pipe() {
  local reader=$1 i t kb f
  : >"$tmp/rounds"
  for ((i = 0; i <= runs; i++)); do
    read -r f _ < <(once /dev/null bash -c 'cat "$1" | '"$reader"' >/dev/null' _ "$data")
    read -r t kb < <(once /dev/null bash -c '"$1" --file "$2" export | '"$reader"' >/dev/null' _ "$bin" "$data")
    [ "$i" -eq 0 ] || echo "$t $kb $f" >>"$tmp/rounds"
  done
  medians
}

# The medians of the rounds: the command's ms, its kB, the floor's ms and
# the per-round ratios.
medians() {
  printf '%s %s %s %s\n' \
    "$(awk '{ print $1 }' "$tmp/rounds" | median | awk '{ printf "%.1f", $1 / 1000 }')" \
    "$(awk '{ print $2 }' "$tmp/rounds" | median)" \
    "$(awk '{ print $3 }' "$tmp/rounds" | median | awk '{ printf "%.1f", $1 / 1000 }')" \
    "$(awk '{ printf "%.3f\n", $1 / $3 }' "$tmp/rounds" | median)"
}

# what:floor:goal:standard output, and the command's arguments after --file LOG.
commands=(
  "list:null:4:/dev/null|list"
  "search, MATCHES matches:null:4:/dev/null|search|reboot cable"
  "search, no match:null:4:/dev/null|search|no such words"
  "export csv:file:4:OUT.csv|export"
  "export json:file:5:OUT.json|export|--format|json"
  "export csv -o (flushed to disk):file:-:/dev/null|export|-o|OUT.o.csv"
  "summary:null:4:/dev/null|summary"
  "check:null:2:/dev/null|check"
  "report -o:file:-:/dev/null|report|-o|OUT.html"
)

# verdict RATIO GOAL
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { printf "goal <= %s x: %s", g, (r <= g ? "met" : "OVER GOAL") }'; }

rows=""
for calls in $sizes; do
  data="$tmp/PrevCallers.dat"
  python3 "$here/bench/make_calls.py" "$data" "$calls"
  matches=$("$bin" search "reboot cable" --file "$data" --format tsv | wc -l)
  for row in "${commands[@]}"; do
    IFS=: read -r what floor goal out <<<"${row%%|*}"
    what=${what/MATCHES/$matches}
    out=${out/#OUT/$tmp/out}
    IFS='|' read -r -a args <<<"${row#*|}"
    args=("${args[@]/#OUT/$tmp/out}")
    floor_out=/dev/null
    [ "$floor" = file ] && floor_out=$tmp/out.cat
    read -r ms kb base r < <(measure "$floor_out" "$out" "$bin" --file "$data" "${args[@]}")
    r=$(awk -v r="$r" 'BEGIN { printf "%.1f", r }')
    if [ "$goal" = - ]; then v="no goal"; else v=$(verdict "$r" "$goal"); fi
    rows+="$calls calls: $what	$ms ms, $kb kB; cat $base ms	$r x cat to $([ "$floor" = file ] && echo a file || echo /dev/null)	$v"$'\n'
  done
  for reader in "head -c1" "cat"; do
    read -r ms kb base r < <(measure_pipe "$reader")
    r=$(awk -v r="$r" 'BEGIN { printf "%.1f", r }')
    rows+="$calls calls: export csv | $reader	$ms ms, $kb kB; cat $base ms	$r x cat | $reader	no goal"$'\n'
  done
  rm -f "$data" "$tmp"/out.*
done
rows=${rows%$'\n'}
printf 'dialvane-calls against cat, median of %s runs\n' "$runs"
printf '%s\n' "$rows" | column -t -s $'\t'
[ -z "${CALLS_TSV:-}" ] || printf '%s\n' "$rows" >"$CALLS_TSV"
