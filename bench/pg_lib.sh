# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the benchmarks that sync into a PostgreSQL server of their own
# (bench/sync.sh, bench/sync_memory.sh, bench/team.sh): the tool and the
# server's programs found, a temporary folder, the server started in it
# (Unix socket only, fsync on as installed) and stopped with the folder
# removed at the end, and a database made afresh with its tables.
#   CALLS_BIN      the executable (default build/dialvane-calls)
#   BENCH_TMPDIR   where the log and the server go (default /var/tmp)
# Sets here (the source tree), bin and pgbin at once; pg_start sets tmp and
# pg.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${CALLS_BIN:-$here/build/dialvane-calls}
[ -x "$bin" ] || { echo "no $bin; build it first" >&2; exit 1; }
pgbin=$(printf '%s\n' /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
[ -x "$pgbin/initdb" ] || { echo "no PostgreSQL server (the Debian package postgresql)" >&2; exit 1; }

# The server runs as the unprivileged user: initdb refuses root.
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  as_server=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

# Stops the server at once and removes the folder; pg_start makes it the
# EXIT trap, and a script with more to end first calls it from its own.
pg_cleanup() {
  [ -f "$pg/data/postmaster.pid" ] && "${as_server[@]}" "$pgbin/pg_ctl" -D "$pg/data" -m immediate -w stop >/dev/null 2>&1
  rm -rf "$tmp"
}

# pg_start NAME [SERVER OPTION...]: the folder $tmp (NAME.XXXXXX under
# BENCH_TMPDIR; on a disk, not /tmp, which Debian 13 mounts as tmpfs) and the
# server in $tmp/pg, its socket's folder, with the options (-c name=value)
# added. The superuser is bench, without a password.
pg_start() {
  local name=$1
  shift
  tmp=$(mktemp -d "${BENCH_TMPDIR:-/var/tmp}/$name.XXXXXX")
  chmod 755 "$tmp"
  pg="$tmp/pg"
  trap pg_cleanup EXIT
  mkdir "$pg"
  [ "$(id -u)" -ne 0 ] || chown 65534:65534 "$pg"
  "${as_server[@]}" "$pgbin/initdb" -D "$pg/data" -U bench --auth=trust -E UTF8 --no-locale >/dev/null
  "${as_server[@]}" "$pgbin/pg_ctl" -D "$pg/data" -l "$pg/log" -o "-k $pg -c listen_addresses='' $*" -w start >/dev/null
}

# The superuser's connection string to a database.
conn() { echo "host=$pg dbname=$1 user=bench"; }
psql_admin() { PGOPTIONS='-c client_min_messages=warning' psql -X -q -v ON_ERROR_STOP=1 "host=$pg dbname=postgres user=bench" "$@"; }

# pg_fresh_database NAME: the database made anew, and its tables, as the
# database's owner makes them once.
pg_fresh_database() {
  psql_admin -c "DROP DATABASE IF EXISTS $1" -c "CREATE DATABASE $1"
  "$bin" setup "$(conn "$1")" >/dev/null
}
