#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# dialvane-calls report: a month of calls becomes one self-contained HTML page
# that headless Chromium renders with its four charts (the bar colours are on
# the screen where each chart is) and prints on at most two A4 pages; the labels are
# text, every text of a call is escaped, --from/--to narrow it, and a date the
# locale cannot read is a usage error. Over a database the page has a desk
# chart too and still prints on at most two pages.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

calls_bin=$(dirname "$DIALVANE_BIN")/dialvane-calls
[ -x "$calls_bin" ] || e2e_fail "no dialvane-calls beside $DIALVANE_BIN"
if ! command -v chromium >/dev/null 2>&1; then
  # shellcheck source=scripts/deps
  . "$E2E_ROOT/scripts/deps"
  dialvane_install chromium >&2 || true
  command -v chromium >/dev/null 2>&1 || { echo "SKIP $E2E_NAME: chromium cannot be installed"; exit 0; }
fi
command -v convert >/dev/null 2>&1 || e2e_fail "convert is not installed (scripts/deps installs the test packages)"

e2e_begin
cd "$E2E_WORK" || e2e_fail "no working folder"
export LC_ALL=en_US.UTF-8
python3 "$E2E_ROOT/tests/e2e/sample_calls.py" PrevCallers.dat --hostile || e2e_fail "no sample log"
calls=$(( $(stat -c %s PrevCallers.dat) / 830 - 1 ))

"$calls_bin" report -o report.html 2>"$E2E_TMP/report.err" || e2e_fail "report failed: $(cat "$E2E_TMP/report.err")"
[ -s report.html ] || e2e_fail "no report.html"

# Self-contained: nothing to fetch, nothing to run.
if grep -Eio '<script|<link|<img|<iframe|src=|href=|url\(|@import|https?:' report.html; then
  e2e_fail "the page refers to something outside itself or runs a script"
fi
grep -q '<text[^>]*>Harbour Freight</text>' report.html || e2e_fail "the company labels are not text"
grep -q '<text[^>]*>Marwenna</text>' report.html || e2e_fail "the call-taker labels are not text"
grep -q '<path' report.html && e2e_fail "the page draws paths, where its labels should be text"
grep -q '&lt;script&gt;alert(1)' report.html || e2e_fail "a company's markup is not escaped"
grep -q '&lt;b&gt;Bold&lt;/b&gt;' report.html || e2e_fail "a call-taker's markup is not escaped"
grep -q 'Tom &amp; Jerry &quot;Ltd&quot;' report.html || e2e_fail "an ampersand or quote is not escaped"
grep -q "<b>$calls</b><span>calls</span>" report.html || e2e_fail "the page does not count $calls calls"

chrome=(chromium --headless --disable-gpu --disable-background-networking --disable-component-update --disable-sync
  --no-first-run --hide-scrollbars "--user-data-dir=$E2E_TMP/chromium")
[ "$(id -u)" -eq 0 ] && chrome+=(--no-sandbox)
"${chrome[@]}" "--screenshot=$E2E_TMP/report.png" --window-size=900,1100 "file://$E2E_WORK/report.html" \
  >"$E2E_TMP/chromium.log" 2>&1 || e2e_fail "chromium could not render the page"
[ -s "$E2E_TMP/report.png" ] || e2e_fail "chromium wrote no screenshot"

# colour_pixels COLOUR X0 Y0 X1 Y1 (fractions of the screenshot): how many
# pixels of exactly that colour the area holds.
colour_pixels() {
  convert "$E2E_TMP/report.png" -alpha off -crop "$(awk -v w=900 -v h=1100 -v a="$2" -v b="$3" -v c="$4" -v d="$5" \
    'BEGIN { printf "%dx%d+%d+%d", (c - a) * w, (d - b) * h, a * w, b * h }')" +repage \
    -fill black +opaque "$1" -fill white -opaque "$1" -format '%[fx:round(mean*w*h)]' info:
}
# The day chart across the top, call-takers and hours side by side, the
# companies below: each area holds bars.
for area in "days 0.05 0.22 0.95 0.42" "call-takers 0.05 0.44 0.5 0.65" "hours 0.5 0.44 0.95 0.65" \
  "companies 0.05 0.66 0.95 0.9"; do
  set -- $area
  bars=$(colour_pixels '#2b6cb0' "$2" "$3" "$4" "$5")
  [ "$bars" -gt 300 ] || e2e_fail "the $1 chart shows no bars ($bars pixels of the bar colour; see $E2E_TMP/report.png)"
done
peak=$(colour_pixels '#dd6b20' 0 0 1 1)
[ "$peak" -gt 1000 ] || e2e_fail "no busiest bars in orange ($peak pixels)"

# At most two A4 pages when printed.
"${chrome[@]}" "--print-to-pdf=$E2E_TMP/report.pdf" --no-pdf-header-footer "file://$E2E_WORK/report.html" \
  >>"$E2E_TMP/chromium.log" 2>&1 || e2e_fail "chromium could not print the page"
pages=$(grep -a -c '/Type /Page$\|/Type /Page[^s]' "$E2E_TMP/report.pdf")
if [ "$pages" -lt 1 ] || [ "$pages" -gt 2 ]; then e2e_fail "the page prints on $pages pages, not one or two"; fi
grep -a -q 'MediaBox \[0 0 59[45][.0-9]* 84[12][.0-9]*\]' "$E2E_TMP/report.pdf" || e2e_fail "the printed page is not A4"

# A week of it: five working days, and the footer says how many calls of all.
"$calls_bin" report --from 12/14/2026 --to 12/18/2026 -o week.html || e2e_fail "report --from --to failed"
grep -q '<b>5</b><span>days with calls</span>' week.html || e2e_fail "the week does not have five days with calls"
grep -q "of the $calls calls in the log" week.html || e2e_fail "the week's footer does not give the log's $calls calls"
grep -q '12/14/2026 &ndash; 12/18/2026' week.html || e2e_fail "the week's page does not name its dates"

# Over a database that nine desks sync into: a desk chart beside the
# call-takers, still at most two A4 pages with every chart drawn.
for desk in north south east west harbour quay mill chapel "<b>yard</b>"; do
  mkdir -p "desks/$desk"
  python3 "$E2E_ROOT/tests/e2e/sample_calls.py" "desks/$desk/PrevCallers.dat" || e2e_fail "no log for $desk"
  "$calls_bin" sync team.db --desk "$desk" --file "desks/$desk/PrevCallers.dat" >/dev/null 2>"$E2E_TMP/sync.err" ||
    e2e_fail "sync of $desk failed: $(cat "$E2E_TMP/sync.err")"
done
desk_calls=$(( ($(stat -c %s desks/north/PrevCallers.dat) / 830 - 1) * 9 ))
"$calls_bin" report --database team.db -o team.html 2>"$E2E_TMP/report.err" ||
  e2e_fail "report --database failed: $(cat "$E2E_TMP/report.err")"
grep -q "<b>$desk_calls</b><span>calls</span>" team.html || e2e_fail "the team page does not count $desk_calls calls"
grep -q 'aria-label="Calls per desk"' team.html || e2e_fail "the team page has no desk chart"
grep -q '<text[^>]*>harbour</text>' team.html || e2e_fail "the desk labels are not text"
grep -q '<text[^>]*>2 others</text>' team.html || e2e_fail "the ninth desk and on are not one row"
grep -q '<b>yard' team.html && e2e_fail "a desk's markup is not escaped"
if grep -Eio '<script|<link|<img|<iframe|src=|href=|url\(|@import|https?:' team.html; then
  e2e_fail "the team page refers to something outside itself or runs a script"
fi
"${chrome[@]}" "--screenshot=$E2E_TMP/report.png" --window-size=900,1100 "file://$E2E_WORK/team.html" \
  >>"$E2E_TMP/chromium.log" 2>&1 || e2e_fail "chromium could not render the team page"
for area in "days 0.05 0.22 0.95 0.42" "desks 0.05 0.44 0.5 0.62" "call-takers 0.5 0.44 0.95 0.62" \
  "hours 0.05 0.64 0.5 0.86" "companies 0.5 0.64 0.95 0.86"; do
  set -- $area
  bars=$(colour_pixels '#2b6cb0' "$2" "$3" "$4" "$5")
  [ "$bars" -gt 300 ] || e2e_fail "the team's $1 chart shows no bars ($bars pixels; see $E2E_TMP/report.png)"
done
"${chrome[@]}" "--print-to-pdf=$E2E_TMP/team.pdf" --no-pdf-header-footer "file://$E2E_WORK/team.html" \
  >>"$E2E_TMP/chromium.log" 2>&1 || e2e_fail "chromium could not print the team page"
pages=$(grep -a -c '/Type /Page$\|/Type /Page[^s]' "$E2E_TMP/team.pdf")
if [ "$pages" -lt 1 ] || [ "$pages" -gt 2 ]; then e2e_fail "the team page prints on $pages pages, not one or two"; fi

err=$("$calls_bin" report --from 2026-12-14 -o bad.html 2>&1)
status=$?
[ "$status" -eq 4 ] || e2e_fail "an unreadable date gave exit status $status, not 4"
case $err in *'--from "2026-12-14" is not a date as the log stores it'*) ;; *) e2e_fail "unreadable date: $err" ;; esac
[ -e bad.html ] && e2e_fail "an unreadable date still wrote the page"
e2e_pass
