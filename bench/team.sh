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
# shellcheck source=bench/pg_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/pg_lib.sh"
driver=${TEAM_BIN:-$here/build/bench/bench_team}
desks=${TEAM_DESKS:-50}
seconds=${TEAM_SECONDS:-300}
interval=${TEAM_INTERVAL_MS:-2000}
[ -x "$driver" ] || { echo "no $driver; build the target bench_team first" >&2; exit 1; }

# One connection for each desk, the driver's reader and some to spare.
pg_start dialvane-team -c max_connections=$((desks + 20))
followers=()
# The followers end before the server does.
cleanup() {
  for pid in "${followers[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  pg_cleanup
}
trap cleanup EXIT
pg_fresh_database team
conn=$(conn team)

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
