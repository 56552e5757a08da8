#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Low vision: the program under the desktop's own fonts and larger-text
# settings (the GTK platform theme with Adwaita dark and high contrast, GNOME's
# and KDE's default fonts, GNOME's text scaling 1.25 and 1.5 as GTK's font
# scaled, Xft.dpi 120 and 144, QT_SCALE_FACTOR=2) and with every Font size of
# the menu: in the main window and the browser every label and box shows its
# whole text, nothing overlaps, and the client area keeps its proportions.
# Places come from the accessibility tree, the text from a picture of the
# screen (text_fit_check.py); the pictures are kept with E2E_KEEP=1.
# e2e: long
# e2e: x11 only (the X server's own resources and pictures of its screen)
E2E_TIMEOUT=${E2E_TIMEOUT:-900}
# The browser with GTK's font at 1.5 is taller than 1024 pixels.
E2E_SCREEN=1920x1200x24
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

for tool in convert dbus-daemon; do
  command -v "$tool" >/dev/null 2>&1 || e2e_fail "$tool is not installed (scripts/deps installs the test packages)"
done
# The system's Python has the accessibility bindings; another one first on
# the PATH may not.
python=""
for candidate in /usr/bin/python3 python3; do
  "$candidate" -c 'import pyatspi' 2>/dev/null && python=$candidate && break
done
[ -n "$python" ] || e2e_fail "no Python with pyatspi (package python3-pyatspi)"
for theme in /usr/lib/*/qt6/plugins/platformthemes/libqgtk3.so; do
  [ -e "$theme" ] || e2e_fail "Qt's GTK platform theme is not installed (package qt6-gtk-platformtheme)"
done
for font in Cantarell "Noto Sans"; do
  fc-list "$font" | grep -q . || e2e_fail "no font $font (packages fonts-cantarell, fonts-noto-core)"
done

e2e_begin

export HOME="$E2E_TMP/home" XDG_RUNTIME_DIR="$E2E_TMP/runtime"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$XDG_CONFIG_HOME/gtk-3.0" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

e2e_start_buses
export QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# Three calls with letters below the line, and the blank record behind them.
{
  e2e_record "Quigley Haulage" "Gwyneth Pryce" "10:22:33 P" "12/28/2027" "Gauge stuck" "Sent a spring" "Reply by July" "Yuki Tanabe"
  e2e_record "Borel Instruments" "Ana Lutz" "9:20:00 AM" "2/2/2027" "No display" "Reset it" "None" "Ilse Varga"
  e2e_record "Cobalt Freight" "Sam Okoro" "11:30:00 A" "3/2/2027" "Late parcel" "Traced it" "None" "Tobias Ferrand"
  e2e_record "" "" "" "" "" "" "" ""
} >"$E2E_WORK/PrevCallers.dat"

pictures="$E2E_TMP/pictures"
mkdir -p "$pictures"
faults=0

# check WINDOW_ID TITLE DESIGN_W DESIGN_H PICTURE: the window's controls
# against a picture of the screen, which is kept as PICTURE.png.
check() {
  local id=$1 title=$2 picture=$pictures/$5 out
  e2e_activate "$id"
  sleep 0.5
  timeout 20 import -window root "$picture.png" || e2e_fail "no picture of the screen"
  convert "$picture.png" "$picture.ppm" || e2e_fail "cannot convert $picture.png"
  e2e_geometry "$id"
  if ! out=$(timeout 60 "$python" "$E2E_ROOT/tests/e2e/text_fit_check.py" dialvane "$title" "$picture.ppm" \
    "$3" "$4" "$E2E_W" 2>&1); then
    faults=$((faults + 1))
    printf '%s\n' "$out" | sed "s|^|[$E2E_NAME] $5: |" >&2
  else
    e2e_log "$5: $(printf '%s\n' "$out" | head -n 1)"
  fi
  rm -f "$picture.ppm"
}

# font_size MAIN N: Edit > Font size > N by the keyboard.
font_size() {
  local downs i
  case $2 in 8) downs=0 ;; 10) downs=1 ;; 12) downs=2 ;; 14) downs=3 ;; esac
  e2e_activate "$1"
  e2e_key alt+e
  sleep 0.3
  e2e_key f
  sleep 0.3
  for ((i = 0; i < downs; i++)); do e2e_key Down; done
  e2e_key Return
  sleep 0.3
}

# run NAME GTK_FONT XFT_DPI [SIZE...]: the program under the settings in the
# environment (the caller's exports), with GTK's font GTK_FONT (empty: none
# set) and Xft.dpi XFT_DPI (empty: none), a call typed in, then each Font
# size SIZE; then the browser.
run() {
  local name=$1 gtk_font=$2 dpi=$3 main browser size
  shift 3
  if [ -n "$gtk_font" ]; then
    printf '[Settings]\ngtk-font-name=%s\n' "$gtk_font" >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
  else
    rm -f "$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
  fi
  if [ -n "$dpi" ]; then
    xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$dpi"
  else
    xprop -root -remove RESOURCE_MANAGER 2>/dev/null
  fi
  e2e_log "-- $name"
  e2e_start_app "$DIALVANE_BIN"
  e2e_wait_window Dialvane 30
  main=$E2E_WINDOW
  e2e_activate "$main"
  e2e_type "Quigley Haulage"
  e2e_key Tab
  e2e_type "Gwyneth Pryce"
  # Time and Date fill themselves as the focus arrives.
  e2e_key Tab Tab Tab
  e2e_type "Gauge stuck"
  check "$main" Dialvane 6210 5835 "$name-main"
  for size in "$@"; do
    font_size "$main" "$size"
    check "$main" Dialvane 6210 5835 "$name-main-font-$size"
  done
  e2e_activate "$main"
  e2e_key alt+v
  e2e_wait_window "Record  1 of  3" 20
  browser=$E2E_WINDOW
  check "$browser" "Record  1 of  3" 6315 7110 "$name-browser"
  e2e_exit "$main"
}

run fallback "" "" 8 10 12 14
export QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark
run gtk-adwaita-dark "" "" 14
run gnome-cantarell "Cantarell 11" ""
run kde-noto-sans "Noto Sans 10" ""
run gnome-text-1.25 "Cantarell 13.75" ""
run gnome-text-1.5 "Cantarell 16.5" ""
GTK_THEME=HighContrastInverse run gtk-high-contrast-inverse "" ""
unset QT_QPA_PLATFORMTHEME GTK_THEME
run xft-dpi-120 "" 120
run xft-dpi-144 "" 144
QT_SCALE_FACTOR=2 run scale-2 "" ""

e2e_log "pictures: $pictures"
[ "$faults" -eq 0 ] || { E2E_KEEP=1; e2e_fail "$faults pictures show cut text or overlapping controls"; }
e2e_pass
