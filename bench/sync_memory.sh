#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# dialvane-calls sync of a large data file (SYNC_CALLS calls, default
# 1,000,000: 830 MB) into SQLite and into a PostgreSQL server of its own:
# the first sync's peak resident memory (/usr/bin/time -v) and wall time
# against the databases' own bulk loaders of the tool's CSV export (sqlite3
# .import into a new file, psql \copy into an empty table), and a sync with
# nothing changed against cat of the file plus the database's own client
# asking for nothing (sqlite3 / psql -c 'SELECT 1'). Median of SYNC_RUNS
# runs (default 3), each after the first sync's set-up, the file in the page
# cache.
#   CALLS_BIN      the executable (default build/dialvane-calls)
#   SYNC_TSV       also write the rows here: what, median (and peak), verdict
#   BENCH_TMPDIR   where the log and the server go (default /var/tmp)
set -euo pipefail
# shellcheck source=bench/pg_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/pg_lib.sh"
runs=${SYNC_RUNS:-3}
calls=${SYNC_CALLS:-1000000}
command -v sqlite3 >/dev/null || { echo "no sqlite3 (the Debian package sqlite3)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "no /usr/bin/time (the Debian package time)" >&2; exit 1; }
pg_start dialvane-sync-memory

data="$tmp/PrevCallers.dat"
python3 "$here/bench/make_calls.py" "$data" "$calls"
"$bin" export --raw --file "$data" >"$tmp/calls.csv"
admin_conn=$(conn postgres)
sync_conn=$(conn s)

fresh_sqlite() { rm -f "$tmp/s.db" "$tmp/s.db-journal" "$tmp/floor.db"; }
fresh_pg() {
  pg_fresh_database s
  psql_admin -c 'DROP TABLE IF EXISTS floor' \
    -c 'CREATE TABLE floor (company TEXT, caller TEXT, call_time TEXT, call_date TEXT, problem TEXT, response TEXT, action TEXT, taken_by TEXT)'
}
none() { :; }

# timed SETUP COMMAND...: runs SETUP untimed, then COMMAND under
# /usr/bin/time; prints "milliseconds kilobytes" of the run.
timed() {
  local setup=$1
  shift
  $setup
  /usr/bin/time -f '%e %M' -o "$tmp/time" "$@" >/dev/null
  awk '{ printf "%.0f %d\n", $1 * 1000, $2 }' "$tmp/time"
}
# median SETUP COMMAND...: the median wall time (ms) and the largest peak
# (kB) of SYNC_RUNS timed runs.
median() {
  local i
  for ((i = 0; i < runs; i++)); do timed "$@"; done | sort -n |
    awk '{ t[NR] = $1; if ($2 > m) m = $2 } END { printf "%d %d\n", t[int((NR + 1) / 2)], m }'
}
# The bash clock for the short runs, as /usr/bin/time counts in 10 ms.
fast() {
  local times=() i start
  "$@" >/dev/null 2>&1
  for ((i = 0; i < runs * 3; i++)); do
    start=${EPOCHREALTIME/[.,]/}
    "$@" >/dev/null
    times+=($((${EPOCHREALTIME/[.,]/} - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] / 1000 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f MB", k / 1024 }'; }

cat_and_sqlite() { cat "$data" >/dev/null && sqlite3 "$tmp/s.db" 'SELECT 1'; }
cat_and_psql() { cat "$data" >/dev/null && psql -X -q "$sync_conn" -c 'SELECT 1'; }

rows=""
# row NAME FLOOR_NAME DATABASE CLIENT FLOOR_MEDIAN: FLOOR_MEDIAN is "ms kB"
# of the floor.
row() {
  local name=$1 floor_name=$2 database=$3 client=$4 floor_ms floor_kb first_ms first_kb again floor_again
  read -r floor_ms floor_kb <<<"$5"
  local fresh=fresh_sqlite
  [ "$name" = PostgreSQL ] && fresh=fresh_pg
  read -r first_ms first_kb < <(median "$fresh" "$bin" sync "$database" --desk bench --file "$data")
  again=$(fast "$bin" sync "$database" --desk bench --file "$data")
  floor_again=$(fast "$client")
  rows+="$floor_name	$floor_ms ms, peak $(mb "$floor_kb")	floor"$'\n'
  rows+="sync into $name, first ($calls new)	$first_ms ms, peak $(mb "$first_kb")	$(ratio "$first_ms" "$floor_ms") x the floor (at most 2), memory at most 32 MB"$'\n'
  rows+="cat + $name client, SELECT 1	$floor_again ms	floor"$'\n'
  rows+="sync into $name, nothing changed	$again ms	$(ratio "$again" "$floor_again") x cat + client (at most 1)"$'\n'
}
row SQLite "sqlite3 .import of the CSV export" "$tmp/s.db" cat_and_sqlite \
  "$(median fresh_sqlite sqlite3 "$tmp/floor.db" ".import --csv $tmp/calls.csv calls")"
row PostgreSQL "psql \\copy of the CSV export" "$sync_conn" cat_and_psql \
  "$(median fresh_pg psql -X -q "$admin_conn" -c "\\copy floor FROM '$tmp/calls.csv' CSV HEADER")"
printf 'dialvane-calls sync on %s bytes (%s calls), median of %s runs\n' "$(stat -c %s "$data")" "$calls" "$runs"
printf '%s' "$rows" | column -t -s $'\t'
[ -z "${SYNC_TSV:-}" ] || printf '%s' "$rows" >"$SYNC_TSV"
