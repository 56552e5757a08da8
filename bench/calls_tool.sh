#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# dialvane-calls export and search on a 100,000-call data file (83 MB),
# against a plain cat of the same file: whole-process runs, wall time, median
# of CALLS_RUNS rounds (default 9) after one warm-up, the file in the page
# cache. Output goes to a file in the same temporary folder for export and
# cat, to /dev/null for search and its cat.
#   CALLS_BIN   the executable (default build/dialvane-calls)
#   CALLS_TSV   also write the rows here: what, median, ratio
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${CALLS_BIN:-$here/build/dialvane-calls}
runs=${CALLS_RUNS:-9}
[ -x "$bin" ] || { echo "no $bin; build it first" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
data="$tmp/PrevCallers.dat"

# Calls of realistic length: every field filled, Problem over two lines.
python3 - "$data" <<'PY'
import random, sys
random.seed(13)
widths = [20, 20, 10, 10, 250, 250, 250, 20]
words = ("printer network password email screen reboot cable licence invoice "
         "backup server laptop modem driver update").split()
takers = ["Marwenna", "Tristan", "Kerensa", "Jago", "Morwenna"]
def text(n):
    return " ".join(random.choice(words) for _ in range(n))
out = bytearray()
for i in range(100000):
    fields = ["Company %d" % (i % 700), "Caller %d" % i, "10:%02d:%02d" % (i % 60, i % 59),
              "%02d.%02d.2026" % (1 + i % 28, 1 + i % 12), text(18) + "\r\n" + text(12),
              text(30), text(20), random.choice(takers)]
    for width, value in zip(widths, fields):
        out += value.encode("cp1252")[:width].ljust(width, b" ")
out += b" " * 830
open(sys.argv[1], "wb").write(out)
PY

now() { date +%s%N; }
# median NAME COMMAND...: runs the command, prints the median in milliseconds.
median() {
  local times=() i start
  "$@" >/dev/null 2>&1 || true
  for ((i = 0; i < runs; i++)); do
    start=$(now)
    "$@"
    times+=($(( ($(now) - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] / 1000 }'
}

cat_to_file() { cat "$data" >"$tmp/out.cat"; }
export_csv() { "$bin" export --file "$data" >"$tmp/out.csv"; }
export_json() { "$bin" export --format json --file "$data" >"$tmp/out.json"; }
cat_to_null() { cat "$data" >/dev/null; }
search_any() { "$bin" search "reboot cable" --file "$data" >/dev/null || true; }
search_none() { "$bin" search "no such words" --file "$data" >/dev/null || true; }

cat_file=$(median cat_to_file)
csv=$(median export_csv)
json=$(median export_json)
cat_null=$(median cat_to_null)
any=$(median search_any)
none=$(median search_none)
matches=$("$bin" search "reboot cable" --file "$data" --format tsv | wc -l)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }'; }
rows=$(cat <<ROWS
cat of the file (to a file)	$cat_file ms	1.0 x cat
export csv ($(stat -c %s "$tmp/out.csv") bytes)	$csv ms	$(ratio "$csv" "$cat_file") x cat
export json ($(stat -c %s "$tmp/out.json") bytes)	$json ms	$(ratio "$json" "$cat_file") x cat
cat of the file (to /dev/null)	$cat_null ms	1.0 x cat
search, $matches matches	$any ms	$(ratio "$any" "$cat_null") x cat
search, no match	$none ms	$(ratio "$none" "$cat_null") x cat
ROWS
)
printf 'dialvane-calls on %s bytes (100000 calls), median of %s runs\n' "$(stat -c %s "$data")" "$runs"
printf '%s\n' "$rows" | column -t -s $'\t'
[ -z "${CALLS_TSV:-}" ] || printf '%s\n' "$rows" >"$CALLS_TSV"
