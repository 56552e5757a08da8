#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A team at once: TEAM_DESKS desks (default 50), each under its own
# `dialvane-calls sync --follow`, into one PostgreSQL server of the
# benchmark's own (Unix socket, fsync on as installed); every desk Submits a
# call every TEAM_INTERVAL_MS (default 2000) for TEAM_SECONDS (default 300),
# the desks' Submits spread evenly. Prints whether every call arrived once,
# and the time from Submit to row: median, 99th percentile, largest.
#   CALLS_BIN   the executable (default build/dialvane-calls)
#   TEAM_BIN    the driver (default build/bench/bench_team)
#   BENCH_TMPDIR   where the logs and the server go (default /var/tmp)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${CALLS_BIN:-$here/build/dialvane-calls}
driver=${TEAM_BIN:-$here/build/bench/bench_team}
desks=${TEAM_DESKS:-50}
seconds=${TEAM_SECONDS:-300}
interval=${TEAM_INTERVAL_MS:-2000}
[ -x "$bin" ] || { echo "no $bin; build it first" >&2; exit 1; }
[ -x "$driver" ] || { echo "no $driver; build the target bench_team first" >&2; exit 1; }
pgbin=$(printf '%s\n' /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
[ -x "$pgbin/initdb" ] || { echo "no PostgreSQL server (the Debian package postgresql)" >&2; exit 1; }

tmp=$(mktemp -d "${BENCH_TMPDIR:-/var/tmp}/dialvane-team.XXXXXX")
chmod 755 "$tmp"
pg="$tmp/pg"
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  as_server=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
followers=()
cleanup() {
  for pid in "${followers[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -f "$pg/data/postmaster.pid" ] && "${as_server[@]}" "$pgbin/pg_ctl" -D "$pg/data" -m immediate -w stop >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir "$pg"
[ "$(id -u)" -eq 0 ] && chown 65534:65534 "$pg"
"${as_server[@]}" "$pgbin/initdb" -D "$pg/data" -U bench --auth=trust -E UTF8 --no-locale >/dev/null
# One connection for each desk, the driver's reader and some to spare.
"${as_server[@]}" "$pgbin/pg_ctl" -D "$pg/data" -l "$pg/log" \
  -o "-k $pg -c listen_addresses='' -c max_connections=$((desks + 20))" -w start >/dev/null
psql -X -q "host=$pg dbname=postgres user=bench" -c 'CREATE DATABASE team'
conn="host=$pg dbname=team user=bench"

# The tables first, as the database's owner makes them once.
"$bin" setup "$conn" >/dev/null
for ((d = 1; d <= desks; d++)); do
  name=$(printf 'desk%02d' "$d")
  mkdir "$tmp/$name"
  "$bin" sync "$conn" --desk "$name" --file "$tmp/$name/PrevCallers.dat" --follow >/dev/null 2>"$tmp/$name.err" &
  followers+=($!)
done
sleep 2
"$driver" "$conn" "$tmp" "$desks" "$seconds" "$interval"
status=$?
for ((d = 1; d <= desks; d++)); do
  name=$(printf 'desk%02d' "$d")
  grep -v 'no such file; waiting for it' "$tmp/$name.err" | sed "s/^/$name: /" || true
done
exit $status
