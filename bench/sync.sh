#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# dialvane-calls sync of a 100,000-call data file (83 MB) into SQLite and
# into a PostgreSQL server of its own (Unix socket, fsync on as installed),
# against the floors: loading the tool's CSV export with the database's own
# bulk tool (sqlite3 .import, psql \copy) for a first sync, cat of the file
# for a sync with nothing to do; beside that, the database's own client
# opening it and asking for nothing. Whole-process runs, wall time, median
# of SYNC_RUNS rounds (default 5) after one warm-up, the file in the page
# cache.
#   CALLS_BIN   the executable (default build/dialvane-calls)
#   SYNC_TSV    also write the rows here: what, median, ratio
#   BENCH_TMPDIR   where the log and the server go (default /var/tmp)
set -euo pipefail
# shellcheck source=bench/pg_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/pg_lib.sh"
runs=${SYNC_RUNS:-5}
command -v sqlite3 >/dev/null || { echo "no sqlite3 (the Debian package sqlite3)" >&2; exit 1; }

# The log on a disk, as a desk's is: Debian 13 mounts /tmp as tmpfs, whose
# pages take twice as long to read as a disk file's in the page cache
# (83 MB: 16-23 ms against 7-8 ms), and cat, the floor, would gain most.
pg_start dialvane-sync

data="$tmp/PrevCallers.dat"
python3 "$here/bench/make_calls.py" "$data" 100000
"$bin" export --raw --file "$data" >"$tmp/calls.csv"
size=$(stat -c %s "$data")

# Times in microseconds from bash's own clock (${EPOCHREALTIME/[.,]/}): a
# date process, or a subshell, inside every timed span would add its start
# (about 3 ms here) to both sides of a ratio.
# median SETUP COMMAND: runs SETUP untimed before every run of COMMAND (one
# warm-up first), prints the median of COMMAND in milliseconds.
median() {
  local setup=$1 command=$2 times=() i start
  $setup
  $command >/dev/null 2>&1
  for ((i = 0; i < runs; i++)); do
    $setup
    start=${EPOCHREALTIME/[.,]/}
    $command >/dev/null
    times+=($((${EPOCHREALTIME/[.,]/} - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] / 1000 }'
}
none() { :; }

cat_file() { cat "$data" >/dev/null; }

# SQLite.
fresh_sqlite() { rm -f "$tmp/s.db" "$tmp/s.db-journal" "$tmp/floor.db"; }
sqlite_floor() { sqlite3 "$tmp/floor.db" ".import --csv $tmp/calls.csv calls"; }
sqlite_sync() { "$bin" sync "$tmp/s.db" --desk bench --file "$data"; }

# PostgreSQL: a fresh database for every first sync, an emptied table for
# every \copy.
fresh_pg() {
  psql_admin -c 'SELECT 1' >/dev/null
  pg_fresh_database s
  psql_admin -c 'DROP TABLE IF EXISTS floor' \
    -c 'CREATE TABLE floor (company TEXT, caller TEXT, call_time TEXT, call_date TEXT, problem TEXT, response TEXT, action TEXT, taken_by TEXT)'
}
# The connection strings are made before any timing: a $(...) in a timed
# command is a subshell of its own.
admin_conn=$(conn postgres)
sync_conn=$(conn s)
pg_floor() { psql -X -q "$admin_conn" -c "\\copy floor FROM '$tmp/calls.csv' CSV HEADER"; }
pg_sync() { "$bin" sync "$sync_conn" --desk bench --file "$data"; }

# One more call behind the others, as a Submit writes it (over the blank
# record, a new blank one behind).
printf '%-20s%-20s%790s%830s' "Added Co" "Pat" "" "" >"$tmp/added"
add_call() {
  dd if="$tmp/added" of="$data" bs=830 seek=$(( $(stat -c %s "$data") / 830 - 1 )) conv=notrunc status=none
}
# follow_latency DATABASE: the median time from a Submit to the follower's
# line that says it committed the call.
follow_latency() {
  local times=() i start
  coproc FOLLOWER { exec "$bin" sync --follow "$1" --desk bench --file "$data" 2>/dev/null; }
  # The follower's first sync of the file ends with a line of its own when it
  # had anything to do; give it time, then drop what it said.
  sleep 2
  while read -r -t 0.1 _ <&"${FOLLOWER[0]}"; do :; done
  for ((i = 0; i < runs; i++)); do
    start=${EPOCHREALTIME/[.,]/}
    add_call
    read -r _ <&"${FOLLOWER[0]}"
    times+=($((${EPOCHREALTIME/[.,]/} - start)))
    sleep 0.2
  done
  kill "$FOLLOWER_PID"
  wait "$FOLLOWER_PID" 2>/dev/null || true
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] / 1000 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
over() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a - b }'; }

# The database's own command-line client opening it and asking for nothing:
# what any process that talks to it pays before it does any work.
sqlite_client() { sqlite3 "$tmp/s.db" 'SELECT 1'; }
pg_client() { psql -X -q "$sync_conn" -c 'SELECT 1'; }

# database_rows NAME FLOOR_ROW FLOOR FRESH BULK SYNC DATABASE CLIENT: the rows
# of one database, tab-separated: its bulk floor (BULK after FRESH, named
# FLOOR_ROW and, in the ratio, FLOOR), the first sync, a sync with nothing to
# do beside the database's own client (CLIENT) doing nothing, one new call,
# and --follow from a Submit to its row.
database_rows() {
  local name=$1 floor_row=$2 floor=$3 fresh=$4 bulk=$5 sync=$6 database=$7 client=$8
  local bulk_ms first again client_ms one latency
  bulk_ms=$(median "$fresh" "$bulk")
  first=$(median "$fresh" "$sync")
  $sync >/dev/null
  again=$(median none "$sync")
  client_ms=$(median none "$client")
  one=$(median add_call "$sync")
  latency=$(follow_latency "$database")
  printf '%s\t%s ms\tfloor\n' "$floor_row" "$bulk_ms"
  printf 'sync into %s, first (100000 new)\t%s ms\t%s x %s (at most 2)\n' "$name" "$first" \
    "$(ratio "$first" "$bulk_ms")" "$floor"
  printf 'sync into %s, nothing changed\t%s ms\t%s x cat (at most 3)\n' "$name" "$again" "$(ratio "$again" "$cat_ms")"
  printf '%s client, SELECT 1\t%s ms\t%s x cat (no goal)\n' "$name" "$client_ms" "$(ratio "$client_ms" "$cat_ms")"
  printf 'sync into %s, one new call\t%s ms\tcat + %s ms (at most 50)\n' "$name" "$one" "$(over "$one" "$cat_ms")"
  printf -- '--follow into %s, Submit to row\t%s ms\tcat + %s ms (at most 50)\n' "$name" "$latency" \
    "$(over "$latency" "$cat_ms")"
}

cat_ms=$(median none cat_file)
rows="cat of the file	$cat_ms ms	floor"
rows+=$'\n'$(database_rows SQLite "sqlite3 .import of the CSV export" .import fresh_sqlite sqlite_floor sqlite_sync \
  "$tmp/s.db" sqlite_client)
rows+=$'\n'$(database_rows PostgreSQL "psql \\copy of the CSV export" "\\copy" fresh_pg pg_floor pg_sync "$sync_conn" \
  pg_client)
printf 'dialvane-calls sync on %s bytes (100000 calls), median of %s runs\n' "$size" "$runs"
printf '%s\n' "$rows" | column -t -s $'\t'
[ -z "${SYNC_TSV:-}" ] || printf '%s\n' "$rows" >"$SYNC_TSV"
