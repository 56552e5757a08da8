#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Borders and the focus ring seen in dark and high-contrast styles: the real
# program under the desktop's settings (a Qt style chosen by
# QT_STYLE_OVERRIDE, the GTK platform theme with GTK's dark and high-contrast
# themes, and the plain light style), with the company box, the call-taker
# box and Submit focused in turn. Measured from the screen's pixels: every
# border 3:1 against the window around it; the ring 3:1 against the window
# outside and against what the control draws inside it, twice a border's
# width, and of a colour plainly unlike the border's.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

E2E_TIMEOUT=${E2E_TIMEOUT:-300}
e2e_begin
command -v convert >/dev/null 2>&1 || e2e_fail "convert is not installed (imagemagick)"
command -v python3 >/dev/null 2>&1 || e2e_fail "python3 is not installed"
for package in adwaita-qt6 qt6-gtk-platformtheme; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
    || e2e_fail "$package is not installed (scripts/deps installs the test packages)"
done

# The settings: name, whether its window is dark, and the environment.
settings=(
  "light|light|"
  "Adwaita-Dark|dark|QT_STYLE_OVERRIDE=Adwaita-Dark"
  "Adwaita-HighContrast|light|QT_STYLE_OVERRIDE=Adwaita-HighContrast"
  "Adwaita-HighContrastInverse|dark|QT_STYLE_OVERRIDE=Adwaita-HighContrastInverse"
  "GTK Adwaita:dark|dark|QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark"
  "GTK HighContrast|light|QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=HighContrast"
  "GTK HighContrastInverse|dark|QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=HighContrastInverse"
)
# Qt 6.4's GTK theme reads only whether the GTK theme is dark: its
# high-contrast inverse is the light palette there.
qt_minor=$(dpkg-query -W -f='${Version}\n' libqt6widgets6 libqt6widgets6t64 2>/dev/null | grep -m1 . | cut -d. -f2)

# What the measurer reads: each control's place in twips (left top width
# height) and which edges to scan (the buttons touch their neighbours at the
# sides, so only their top and bottom count).
controls="cboCompany 1080 600 2775 285 tblr
txtCaller 1080 960 2775 285 tblr
cboCall 1080 4560 2055 315 tblr
cmdSubmit 1080 5280 1695 375 tb
cmdViewRecords 3960 5280 1695 375 tb"

# measure.py PPM CLIENT_X CLIENT_Y CLIENT_W CLIENT_H FOCUSED: one line per edge
# of each control ("NAME EDGE focused|plain WIDTH OUTSIDE INSIDE COLOUR
# CONTRAST_OUT CONTRAST_IN"); the layout may have grown with the desktop's font,
# in proportion, so places scale with the client area's width, and they begin
# below a menu bar of the desktop font's height.
measure_py='
import sys
ppm, cx, cy, cw, ch, focused = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6]
data = open(ppm, "rb").read()
parts = data.split(maxsplit=4)
width, height = int(parts[1]), int(parts[2])
pixels = parts[4]
def at(x, y):
    i = 3 * (y * width + x)
    return tuple(pixels[i:i + 3])
def lum(c):
    def ch(v):
        v /= 255
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    return 0.2126 * ch(c[0]) + 0.7152 * ch(c[1]) + 0.0722 * ch(c[2])
def ratio(a, b):
    la, lb = lum(a), lum(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)
def near(a, b):
    return max(abs(p - q) for p, q in zip(a, b)) <= 24
scale = cw / 414.0
# The menu bar is as tall as the desktop font makes it: the controls begin
# where the top line of the company box is, a line across the box that ends
# with it (the line under the menu bar runs on).
bx0 = cx + round(1080 / 15 * scale)
bx1 = cx + round(3855 / 15 * scale) - 1
menu = None
for y in range(cy, cy + ch // 3):
    beyond = at(bx1 + 4, y)
    row = [at(x, y) for x in range((bx0 + bx1) // 2, bx1 - 1)]
    if all(ratio(c, beyond) > 1.1 and near(c, row[0]) for c in row):
        menu = y - cy - round(600 / 15 * scale)
        break
if menu is None:
    sys.exit("no company box below the menu bar")
for line in sys.stdin:
    name, left, top, w, h, edges = line.split()
    x0 = cx + round(int(left) / 15 * scale)
    y0 = cy + menu + round(int(top) / 15 * scale)
    x1 = cx + round((int(left) + int(w)) / 15 * scale) - 1
    y1 = cy + menu + round((int(top) + int(h)) / 15 * scale) - 1
    mx, my = (x0 + x1) // 2, (y0 + y1) // 2
    # From four pixels outside the design place inward, past the line.
    scans = {"t": (mx, y0 - 4, 0, 1), "b": (mx, y1 + 4, 0, -1), "l": (x0 - 4, my, 1, 0), "r": (x1 + 4, my, -1, 0)}
    for edge in edges:
        x, y, dx, dy = scans[edge]
        outside = at(x, y)
        run = [at(x + i * dx, y + i * dy) for i in range(16)]
        start = next((i for i, c in enumerate(run) if ratio(c, outside) > 1.15), None)
        if start is None:
            print(name, edge, "focused" if name == focused else "plain", 0, "%02x%02x%02x" % outside, "-", "-", 1.0, 1.0)
            continue
        line_colour = run[start]
        end = start
        while end + 1 < len(run) and near(run[end + 1], line_colour):
            end += 1
        inside = run[min(end + 1, len(run) - 1)]
        print(name, edge, "focused" if name == focused else "plain", end - start + 1,
              "%02x%02x%02x" % outside, "%02x%02x%02x" % inside, "%02x%02x%02x" % line_colour,
              "%.3f" % ratio(line_colour, outside), "%.3f" % ratio(line_colour, inside))
'

# unlike RING BORDER: true when the two colours stand plainly apart
# (redmean colour distance of 150 or more on 0-255 channels).
unlike() {
  python3 -c '
import sys
a, b = (tuple(int(h[i:i + 2], 16) for i in (0, 2, 4)) for h in sys.argv[1:3])
r = (a[0] + b[0]) / 2
d = ((2 + r / 256) * (a[0] - b[0]) ** 2 + 4 * (a[1] - b[1]) ** 2 + (2 + (255 - r) / 256) * (a[2] - b[2]) ** 2) ** 0.5
sys.exit(0 if d >= 150 else 1)' "$1" "$2"
}

failures=()
report="$E2E_TMP/contrast.txt"
: >"$report"

# shot NAME MAIN FOCUSED: the screen as NAME.png, measured for FOCUSED.
shot() {
  local name=$1 main=$2 focused=$3 png
  png=$(e2e_screenshot "$name") || e2e_fail "no screenshot $name"
  convert "$png" -depth 8 "$E2E_TMP/$name.ppm" || e2e_fail "convert cannot read $png"
  e2e_geometry "$main"
  printf '%s\n' "$controls" \
    | python3 -c "$measure_py" "$E2E_TMP/$name.ppm" "$E2E_X" "$E2E_Y" "$E2E_W" "$E2E_H" "$focused" \
    >"$E2E_TMP/$name.edges" || e2e_fail "cannot measure $png"
}

index=0
for setting in "${settings[@]}"; do
  IFS='|' read -r label shade environment <<<"$setting"
  index=$((index + 1))
  if [[ "$label" == "GTK HighContrastInverse" && "$qt_minor" -lt 5 ]]; then shade=light; fi
  e2e_log "setting: $label ($environment)"
  chown 65534:65534 "$E2E_WORK" "$E2E_TMP/runtime"
  # shellcheck disable=SC2086
  e2e_spawn_as 65534 "$E2E_TMP/runtime" "$E2E_WORK" "$E2E_TMP/app-$index.log" "$DIALVANE_BIN" env $environment
  E2E_APP_PID=$E2E_SPAWNED_PID
  e2e_wait_window Dialvane 30
  main=$E2E_WINDOW
  e2e_activate "$main"
  sleep 0.5
  shot "s$index-company" "$main" cboCompany
  # Into the call-taker box, past the time and date (which fill themselves).
  e2e_key Tab Tab Tab Tab Tab Tab Tab
  sleep 0.3
  shot "s$index-call" "$main" cboCall
  e2e_key Tab
  sleep 0.3
  shot "s$index-submit" "$main" cmdSubmit

  # The style the desktop asked for is the one drawn: its window's shade.
  read -r _ _ _ _ window _ < <(grep -m1 '^txtCaller t ' "$E2E_TMP/s$index-company.edges")
  bright=$(python3 -c 'import sys; h=sys.argv[1]; print(int(h[0:2],16)+int(h[2:4],16)+int(h[4:6],16))' "$window")
  if [ "$shade" = dark ] && [ "$bright" -gt 300 ]; then e2e_fail "$label: window #$window is not dark: the desktop's style did not reach the program"; fi
  if [ "$shade" = light ] && [ "$bright" -lt 450 ]; then e2e_fail "$label: window #$window is not light"; fi

  border=""
  ring=""
  for name in company call submit; do
    while read -r control edge state width outside inside colour out in; do
      printf '%-28s %-8s %-14s %s %-7s width %s  #%s on #%s (inside #%s)  %s:1 out  %s:1 in\n' \
        "$label" "$name" "$control" "$edge" "$state" "$width" "$colour" "$outside" "$inside" "$out" "$in" >>"$report"
      what="$label, $control's $edge edge with $name focused"
      if [ "$state" = focused ]; then
        ring="$ring $colour"
        awk -v a="$out" -v b="$in" 'BEGIN { exit !(a >= 3 && b >= 3) }' \
          || failures+=("$what: ring #$colour at $out:1 against #$outside outside and $in:1 against #$inside inside")
        [ "$width" -ge 2 ] || failures+=("$what: ring $width px wide")
      else
        [ "$control" = txtCaller ] && border=$colour
        awk -v a="$out" 'BEGIN { exit !(a >= 3) }' \
          || failures+=("$what: border #$colour at $out:1 against #$outside")
        [ "$width" -le 1 ] || failures+=("$what: unfocused border $width px wide, as wide as a ring")
      fi
    done <"$E2E_TMP/s$index-$name.edges"
  done
  # The least of each kind, for the log: control, ring out, ring in, border.
  cat "$E2E_TMP/s$index"-*.edges | awk -v label="$label" '
    $3 == "focused" { o = $8 + 0; i = $9 + 0
                      if (!($1 in ro) || o < ro[$1]) ro[$1] = o
                      if (!($1 in ri) || i < ri[$1]) ri[$1] = i }
    $3 == "plain"   { b = $8 + 0; if (!($1 in bo) || b < bo[$1]) bo[$1] = b }
    END { for (c in bo) {
            ring = (c in ro) ? sprintf("%5.2f:1 out %5.2f:1 in", ro[c], ri[c]) : "    (not focused)     "
            printf "%-28s %-14s ring %s   border %5.2f:1\n", label, c, ring, bo[c] } }
  ' | sort >>"$E2E_TMP/summary.txt"
  for colour in $ring; do
    [ -n "$border" ] && ! unlike "$colour" "$border" \
      && failures+=("$label: ring #$colour too like the unfocused border #$border")
  done
  e2e_exit "$main"
done

e2e_log "least contrast of each control's ring (when focused) and border (when not):"
cat "$E2E_TMP/summary.txt" >&2
if [ ${#failures[@]} -gt 0 ]; then
  cat "$report" >&2
  printf '%s\n' "${failures[@]}" >&2
  e2e_fail "${#failures[@]} border or ring measurements below the mark (pictures in $E2E_TMP)"
fi
e2e_pass
