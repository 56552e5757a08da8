#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# dialvane-calls report's sections on what the calls are about, as headless
# Chromium renders and prints them: on a small hand-made log with known
# answers, the calls back, the words of Problem and Action, the week's grid
# and the change since the period before read back as text from the printed
# page; the grid's shades, sampled from a screenshot, keep 3:1 against the
# page; and a month of calls prints on at most two A4 pages.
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
for tool in convert pdftotext; do
  command -v "$tool" >/dev/null 2>&1 || e2e_fail "$tool is not installed (scripts/deps installs the test packages)"
done

e2e_begin
cd "$E2E_WORK" || e2e_fail "no working folder"
export LC_ALL=en_US.UTF-8
# Ann of Acme calls on the first day of the period 7 days after a call
# before it, and again 7 days on in capitals (two calls back); Bob 8 days on
# (not one); the 9 days before hold two calls; "printer" three times in one
# call counts once.
python3 - <<'PY' || e2e_fail "no hand-made log"
widths = [20, 20, 10, 10, 250, 250, 250, 20]
calls = [
    ["Acme", "Ann", "9:05:00 AM", "11/24/2026", "Email bounces", "", "Resent", "Jo"],
    ["Bolt", "Di", "9:15:00 AM", "11/25/2026", "Email bounces", "", "Resent", "Jo"],
    ["Acme", "Ann", "9:10:00 AM", "12/01/2026", "Printer jams, printer printer", "", "Cleaned rollers", "Jo"],
    ["ACME", "ann ", "9:20:00 AM", "12/08/2026", "Printer jams again", "", "Cleaned rollers", "Jo"],
    ["Acme", "Bob", "2:00:00 PM", "12/01/2026", "Password expired", "", "Reset password", "Kim"],
    ["Acme", "Bob", "2:30:00 PM", "12/09/2026", "Password expired", "", "Reset password", "Kim"],
]
with open("PrevCallers.dat", "wb") as out:
    for call in calls:
        out.write(b"".join(v.encode("cp1252")[:w].ljust(w, b" ") for w, v in zip(widths, call)))
    out.write(b" " * 830)
PY
"$calls_bin" report --from 12/01/2026 --to 12/09/2026 -o known.html 2>"$E2E_TMP/report.err" ||
  e2e_fail "report failed: $(cat "$E2E_TMP/report.err")"
if grep -Eio '<script|<link|<img|<iframe|src=|href=|url\(|@import|https?:' known.html; then
  e2e_fail "the page refers to something outside itself or runs a script"
fi

chrome=(chromium --headless --disable-gpu --disable-background-networking --disable-component-update --disable-sync
  --no-first-run --hide-scrollbars "--user-data-dir=$E2E_TMP/chromium")
[ "$(id -u)" -eq 0 ] && chrome+=(--no-sandbox)
"${chrome[@]}" "--print-to-pdf=$E2E_TMP/known.pdf" --no-pdf-header-footer "file://$E2E_WORK/known.html" \
  >"$E2E_TMP/chromium.log" 2>&1 || e2e_fail "chromium could not print the page"
pdftotext -layout "$E2E_TMP/known.pdf" "$E2E_TMP/known.txt" || e2e_fail "pdftotext cannot read the printed page"
# squeezed: the printed text with its runs of spaces as one.
squeezed=$(tr -s ' ' <"$E2E_TMP/known.txt")
has() { grep -qiF -- "$1" <<<"$squeezed" || e2e_fail "the printed page does not read \"$1\" (see $E2E_TMP/known.txt)"; }
has "CALLED BACK WITHIN 7 DAYS"
has "50.0% of the 4 dated calls"
has "2 calls back"
has "Acme: Ann 2 12/01/2026, 12/08/2026"
has "PROBLEMS THAT KEEP COMING BACK"
has "printer 2 3"
has "printer jams 2 3"
has "password expired 2 5"
has "WHAT IS DONE MOST"
has "cleaned rollers 2 3"
has "THE WEEK'S SHAPE"
has "Tue 0 2 0 0 0 0 1 0 0 0 0"
has "Wed 0 0 0 0 0 0 1 0 0 0 0"
has "with the 9 days before it (11/22/2026 – 11/30/2026)"
has "+2 on the period"
has "50.0% against 0.0% in the days before, +50.0 points"
grep -qiF "jams printer" <<<"$squeezed" && e2e_fail "a phrase across a comma was counted"

# The grid's shades as the screen shows them: each shade the page uses is
# there, and keeps 3:1 against the page's white, sampled beside them.
"${chrome[@]}" "--screenshot=$E2E_TMP/known.png" --window-size=900,2400 "file://$E2E_WORK/known.html" \
  >>"$E2E_TMP/chromium.log" 2>&1 || e2e_fail "chromium could not render the page"
page=$(convert "$E2E_TMP/known.png" -alpha off -format '%[hex:p{70,400}]' info:)
[ "${page^^}" = FFFFFF ] || e2e_fail "the page is not white where it should be (#$page)"
shades=$(tr -d '\n' <known.html | grep -o '<table class="week">.*' | sed 's,</table>.*,,' |
  grep -o 'background:#[0-9a-f]*' | sort -u | cut -d'#' -f2)
[ -n "$shades" ] || e2e_fail "the week's grid has no shaded cell"
for shade in $shades; do
  pixels=$(convert "$E2E_TMP/known.png" -alpha off -fill black +opaque "#$shade" -fill white -opaque "#$shade" \
    -format '%[fx:round(mean*w*h)]' info:)
  [ "$pixels" -gt 200 ] || e2e_fail "the shade #$shade is not on the screen ($pixels pixels)"
  ratio=$(python3 -c '
import sys
def lum(h):
    c = [int(h[i:i + 2], 16) / 255 for i in (0, 2, 4)]
    c = [v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4 for v in c]
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]
a, b = sorted([lum(sys.argv[1]), lum(sys.argv[2])])
print("%.2f" % ((b + 0.05) / (a + 0.05)))' "$shade" "$page")
  awk -v r="$ratio" 'BEGIN { exit !(r >= 3) }' || e2e_fail "the shade #$shade has $ratio:1 against the page"
done

# A month of calls over every section: at most two A4 pages.
python3 "$E2E_ROOT/tests/e2e/sample_calls.py" month.dat || e2e_fail "no sample log"
"$calls_bin" report --file month.dat -o month.html || e2e_fail "report of the month failed"
"${chrome[@]}" "--print-to-pdf=$E2E_TMP/month.pdf" --no-pdf-header-footer "file://$E2E_WORK/month.html" \
  >>"$E2E_TMP/chromium.log" 2>&1 || e2e_fail "chromium could not print the month"
pages=$(pdfinfo "$E2E_TMP/month.pdf" | awk '/^Pages:/ { print $2 }')
if [ "$pages" -lt 1 ] || [ "$pages" -gt 2 ]; then e2e_fail "the month prints on $pages pages, not one or two"; fi
pdfinfo "$E2E_TMP/month.pdf" | grep -Eq '^Page size: +59[45](\.[0-9]+)? x 84[12](\.[0-9]+)? pts \(A4\)' ||
  e2e_fail "the month is not printed on A4: $(pdfinfo "$E2E_TMP/month.pdf" | grep 'Page size')"
e2e_pass
