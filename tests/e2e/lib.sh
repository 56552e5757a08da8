# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Results go back to the tests in E2E_* variables, which shellcheck cannot see.
# shellcheck disable=SC2034
# Harness for the end-to-end tests: the real program on a private Xvfb server
# with a light window manager, driven by real X key and mouse events.
# Sourced by each tests/e2e/test_*.sh, which calls e2e_begin first and
# e2e_pass last. Every wait is bounded; a watchdog ends a test that hangs.
#
# Settings (environment):
#   DIALVANE_BIN   the program to run (default: build/dialvane of this tree)
#   E2E_TIMEOUT    seconds the whole test may take (default 180)
#   E2E_KEEP       1 keeps the working directory even when the test passes
#   E2E_SCREEN     the X server's screen, WIDTHxHEIGHTxDEPTH (default 1280x1024x24)
#   E2E_PLATFORM   wayland runs the program on a headless sway (wayland.sh)
#                  instead of Xvfb and openbox

set -uo pipefail

E2E_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
E2E_NAME=$(basename "${0%.sh}")
DIALVANE_BIN=${DIALVANE_BIN:-$E2E_ROOT/build/dialvane}
E2E_TIMEOUT=${E2E_TIMEOUT:-180}

# The harness splits text into characters, so it needs a UTF-8 locale of its
# own; the program gets the locale a test asks for (E2E_APP_LOCALE).
export LC_ALL=C.UTF-8
E2E_APP_LOCALE=${E2E_APP_LOCALE:-en_US.UTF-8}

E2E_TMP=""      # everything of this test: X socket dir, logs, screenshots
E2E_WORK=""     # the program's working directory
E2E_XVFB_PID=""
E2E_WM_PID=""
E2E_APP_PID=""
E2E_APP_STATUS=""
E2E_COPY_PIDS=""  # further copies of the program (e2e_start_copy)
E2E_WATCHDOG_PID=""
E2E_BUS_PID=""    # the test's own D-Bus session bus (e2e_start_buses)
E2E_ATSPI_PID=""  # and the accessibility bus started from it
E2E_FAILED=0
E2E_WINDOW=""
E2E_MENU_PX=0
E2E_X=0 E2E_Y=0 E2E_W=0 E2E_H=0
E2E_QPA_PLATFORM=xcb
E2E_TOOLS="Xvfb openbox xdotool xprop xwininfo import od"
E2E_FX=0 E2E_FY=0 E2E_FW=0 E2E_FH=0

e2e_log() { printf '[%s] %s\n' "$E2E_NAME" "$*" >&2; }

# e2e_fail MESSAGE: stops the test with a screenshot and the program's output.
e2e_fail() {
  E2E_FAILED=1
  printf 'FAIL %s: %s\n' "$E2E_NAME" "$*" >&2
  if [ -n "$E2E_XVFB_PID" ] && kill -0 "$E2E_XVFB_PID" 2>/dev/null; then
    e2e_screenshot failure >/dev/null 2>&1 && e2e_log "screen at failure: $E2E_TMP/failure.png"
  fi
  if [ -n "$E2E_TMP" ] && [ -s "$E2E_TMP/app.log" ]; then
    e2e_log "program output (last 20 lines):"
    tail -n 20 "$E2E_TMP/app.log" >&2
  fi
  exit 1
}

e2e_cleanup() {
  local status=$?
  trap - EXIT INT TERM
  [ -n "$E2E_WATCHDOG_PID" ] && kill "$E2E_WATCHDOG_PID" 2>/dev/null
  local pid
  # shellcheck disable=SC2086
  for pid in $E2E_COPY_PIDS "$E2E_APP_PID" "$E2E_ATSPI_PID" "$E2E_BUS_PID" "$E2E_WM_PID" "$E2E_XVFB_PID"; do
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null || continue
    # Give it a moment, then make sure.
    local i
    for i in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  # What the display left outside the test's folder (wayland.sh).
  declare -F e2e_stop_display >/dev/null && e2e_stop_display
  if [ -n "$E2E_TMP" ]; then
    if [ "$status" -ne 0 ] || [ "$E2E_FAILED" -ne 0 ] || [ "${E2E_KEEP:-0}" = 1 ]; then
      e2e_log "kept $E2E_TMP"
    else
      rm -rf "$E2E_TMP"
    fi
  fi
  exit "$status"
}

# e2e_begin: temp dirs, the X server, the window manager and the watchdog.
e2e_begin() {
  local tool
  for tool in $E2E_TOOLS; do
    command -v "$tool" >/dev/null 2>&1 || e2e_fail "$tool is not installed (scripts/deps installs the test packages)"
  done
  [ -x "$DIALVANE_BIN" ] || e2e_fail "no program at $DIALVANE_BIN (set DIALVANE_BIN)"

  E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/dialvane-e2e-$E2E_NAME.XXXXXX") || e2e_fail "no temporary directory"
  E2E_WORK="$E2E_TMP/work"
  mkdir -p "$E2E_WORK" "$E2E_TMP/runtime"
  chmod 700 "$E2E_TMP/runtime"
  trap e2e_cleanup EXIT
  trap 'e2e_fail "interrupted or timed out after ${E2E_TIMEOUT}s"' INT TERM

  e2e_start_display

  # Last resort against a hang: end the X server (so every X call returns)
  # and then the test itself.
  # Its sleep goes with it when the test ends first, so no sleep outlives
  # the test.
  local self=$$
  (
    sleep "$E2E_TIMEOUT" &
    nap=$!
    trap 'kill "$nap" 2>/dev/null; exit 0' TERM
    wait "$nap" || exit 0
    echo "[$E2E_NAME] watchdog: more than ${E2E_TIMEOUT}s" >&2
    kill "$E2E_XVFB_PID" 2>/dev/null
    kill -TERM "$self" 2>/dev/null
  ) </dev/null >/dev/null 2>&1 &
  E2E_WATCHDOG_PID=$!
}

e2e_start_display() {
  e2e_start_x
  e2e_start_wm
}

# Xvfb picks a free display itself and tells us which (-displayfd), so tests
# running side by side never race for a number.
e2e_start_x() {
  local fifo="$E2E_TMP/displayfd" number="" i
  mkfifo "$fifo"
  Xvfb -displayfd 7 -screen 0 "${E2E_SCREEN:-1280x1024x24}" -nolisten tcp -noreset 7>"$fifo" \
    >"$E2E_TMP/xvfb.log" 2>&1 &
  E2E_XVFB_PID=$!
  read -r -t 20 number <"$fifo" || true
  rm -f "$fifo"
  [ -n "$number" ] || { cat "$E2E_TMP/xvfb.log" >&2; e2e_fail "Xvfb did not start"; }
  export DISPLAY=":$number"
  for i in $(seq 1 100); do
    xprop -root >/dev/null 2>&1 && break
    sleep 0.1
  done
  xprop -root >/dev/null 2>&1 || e2e_fail "X server $DISPLAY does not answer"
  e2e_log "Xvfb on $DISPLAY"
}

# openbox gives windows real frames, focus and activation, as on a desktop.
e2e_start_wm() {
  local i
  openbox --sm-disable >"$E2E_TMP/openbox.log" 2>&1 &
  E2E_WM_PID=$!
  for i in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    kill -0 "$E2E_WM_PID" 2>/dev/null || break
    sleep 0.1
  done
  cat "$E2E_TMP/openbox.log" >&2
  e2e_fail "the window manager did not start"
}

# e2e_start_buses: the test's own D-Bus session bus, and the accessibility
# bus (AT-SPI) started from it, where the toolkit and assistive tools meet;
# both end with the test, after the program and before the display.
e2e_start_buses() {
  local launcher="" candidate i
  for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
    [ -x "$candidate" ] && launcher=$candidate && break
  done
  [ -n "$launcher" ] || e2e_fail "at-spi-bus-launcher is not installed (package at-spi2-core)"
  command -v dbus-daemon >/dev/null 2>&1 || e2e_fail "dbus-daemon is not installed (package dbus-daemon)"
  dbus-daemon --session --nofork --nopidfile --print-address=9 9>"$E2E_TMP/bus.address" >"$E2E_TMP/dbus.log" 2>&1 &
  E2E_BUS_PID=$!
  for i in $(seq 1 50); do [ -s "$E2E_TMP/bus.address" ] && break; sleep 0.1; done
  [ -s "$E2E_TMP/bus.address" ] || e2e_fail "the D-Bus session bus did not start: $(cat "$E2E_TMP/dbus.log")"
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$E2E_TMP/bus.address")
  export DBUS_SESSION_BUS_ADDRESS
  "$launcher" --launch-immediately >"$E2E_TMP/atspi.log" 2>&1 &
  E2E_ATSPI_PID=$!
}

# e2e_start_app [PROGRAM [ARGUMENT...]]: starts the program in the working
# directory on the xcb platform (or E2E_QPA_PLATFORM), in the locale
# E2E_APP_LOCALE, with XDG_RUNTIME_DIR a folder of the test's own (unset
# when E2E_APP_RUNTIME is set and empty).
e2e_start_app() {
  local program=${1:-$DIALVANE_BIN} runtime=${E2E_APP_RUNTIME-$E2E_TMP/runtime}
  [ $# -gt 0 ] && shift
  (
    cd "$E2E_WORK" || exit 127
    if [ -n "$runtime" ]; then export XDG_RUNTIME_DIR="$runtime"; else unset XDG_RUNTIME_DIR; fi
    exec env -u QT_QPA_PLATFORM QT_QPA_PLATFORM="$E2E_QPA_PLATFORM" LC_ALL="$E2E_APP_LOCALE" LANG="$E2E_APP_LOCALE" \
      "$program" "$@"
  ) </dev/null >"$E2E_TMP/app.log" 2>&1 &
  E2E_APP_PID=$!
  E2E_APP_STATUS=""
  e2e_log "started $program (pid $E2E_APP_PID) in $E2E_WORK"
}

# e2e_spawn_as UID RUNTIME HOME LOG PROGRAM [WRAPPER...]: the one way the
# tests start the program as an unprivileged user (a numeric uid, also its
# gid, no groups), so that file permissions hold as they do for a user: in the
# working directory, on the xcb platform, in the locale E2E_APP_LOCALE, with
# that XDG_RUNTIME_DIR and HOME, output into LOG, through WRAPPER (strace, say)
# when given. Its pid goes into E2E_SPAWNED_PID.
E2E_SPAWNED_PID=""
e2e_spawn_as() {
  local uid=$1 runtime=$2 home=$3 log=$4 program=$5
  shift 5
  command -v setpriv >/dev/null 2>&1 || e2e_fail "setpriv is not installed (util-linux)"
  # mktemp made the test's directory 0700; the user must reach its own folders.
  chmod 755 "$E2E_TMP"
  (
    cd "$E2E_WORK" || exit 127
    exec "$@" env -u QT_QPA_PLATFORM QT_QPA_PLATFORM="$E2E_QPA_PLATFORM" LC_ALL="$E2E_APP_LOCALE" LANG="$E2E_APP_LOCALE" \
      HOME="$home" XDG_RUNTIME_DIR="$runtime" \
      setpriv --reuid="$uid" --regid="$uid" --clear-groups "$program"
  ) </dev/null >"$log" 2>&1 &
  E2E_SPAWNED_PID=$!
}

# e2e_start_copy UID [WRAPPER...]: starts a copy of the program as that
# unprivileged user in the working directory, through WRAPPER when given; its
# pid goes into E2E_COPY_PID and its output into $E2E_TMP/copy-N.log (N
# counting from 1). Many copies may run side by side; cleanup ends them all.
E2E_COPY_PID=""
E2E_COPIES=0
e2e_start_copy() {
  local uid=$1 runtime
  shift
  runtime="$E2E_TMP/runtime-$uid"
  mkdir -p "$runtime" && chown "$uid:$uid" "$runtime" && chmod 700 "$runtime"
  E2E_COPIES=$((E2E_COPIES + 1))
  e2e_spawn_as "$uid" "$runtime" "$E2E_WORK" "$E2E_TMP/copy-$E2E_COPIES.log" "$DIALVANE_BIN" "$@"
  E2E_COPY_PID=$E2E_SPAWNED_PID
  E2E_COPY_PIDS="$E2E_COPY_PIDS $E2E_COPY_PID"
  e2e_log "started a copy as uid $uid (pid $E2E_COPY_PID) in $E2E_WORK"
}

# e2e_start_app_as_nobody [PROGRAM]: as e2e_start_app, but as the user nobody
# (uid and gid 65534); the working directory becomes that user's.
e2e_start_app_as_nobody() {
  local program=${1:-$DIALVANE_BIN}
  chown 65534:65534 "$E2E_WORK" "$E2E_TMP/runtime"
  e2e_spawn_as 65534 "$E2E_TMP/runtime" "$HOME" "$E2E_TMP/app.log" "$program"
  E2E_APP_PID=$E2E_SPAWNED_PID
  E2E_APP_STATUS=""
  e2e_log "started $program as uid 65534 (pid $E2E_APP_PID) in $E2E_WORK"
}

# e2e_menu_help ID KEY...: activates window ID, opens its Help menu and
# presses KEY... there (Return for About, Down Return for Complain).
e2e_menu_help() {
  e2e_activate "$1"
  shift
  e2e_key alt+h
  sleep 0.3
  e2e_key "$@"
}

# e2e_delete_all BROWSER: Delete all records in the browser window BROWSER,
# answering Yes (the default button) to the question.
e2e_delete_all() {
  e2e_activate "$1"
  e2e_key alt+d
  e2e_wait_window "Confirm file delete" 10
  e2e_activate "$E2E_WINDOW"
  e2e_key Return
}

# e2e_open_about MAIN: Help > About in window MAIN; the About window's id is
# left in E2E_WINDOW.
e2e_open_about() {
  e2e_menu_help "$1" Return
  e2e_wait_window "About Dialvane" 10
}

# e2e_menu_exit ID: File > Exit by its access keys, in that window.
e2e_menu_exit() {
  e2e_activate "$1"
  e2e_key alt+f
  sleep 0.3
  e2e_key e
}

# e2e_exit ID: File > Exit in that window; the program ends within 10 s, with
# status 0.
e2e_exit() {
  e2e_menu_exit "$1"
  e2e_wait_exit 10
  [ "$E2E_APP_STATUS" -eq 0 ] || e2e_fail "File > Exit ended with status $E2E_APP_STATUS"
}

# e2e_answer_box TITLE [TIMEOUT] [EXCEPT_ID...]: a box with this title comes
# up within TIMEOUT seconds (as e2e_wait_window; its id stays in E2E_WINDOW)
# and Return (its OK) closes it.
e2e_answer_box() {
  e2e_wait_window "$@"
  e2e_close_box "$E2E_WINDOW"
}

# e2e_close_box ID: Return (its OK) closes the box that is up.
e2e_close_box() {
  e2e_activate "$1"
  e2e_key Return
  e2e_wait_gone "$1" 10
}

# e2e_answer_saved MAIN [TIMEOUT]: the success box of a Submit in the window
# MAIN (titled "Dialvane" as MAIN is) comes up, by default within 10 s, and OK
# closes it.
e2e_answer_saved() {
  e2e_answer_box Dialvane "${2:-10}" "$1"
}

# e2e_request_close ID: asks for the focused window ID to close, as a user
# does with Alt+F4 (openbox's key for it; wayland.sh asks the compositor).
e2e_request_close() {
  e2e_key alt+F4
}

# e2e_rss_kb: the program's resident memory in kB (empty once it has ended).
e2e_rss_kb() {
  sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$E2E_APP_PID/status" 2>/dev/null
}

# e2e_windows TITLE: ids of the visible windows with exactly this title, one a
# line (empty when there are none).
e2e_windows() {
  local pattern
  pattern="^$(printf '%s' "$1" | sed 's/[][\.*^$+?(){}|]/\\&/g')\$"
  timeout 5 xdotool search --onlyvisible --name "$pattern" 2>/dev/null
}

# e2e_wait_window TITLE [TIMEOUT] [EXCEPT_ID...]: waits until a visible window
# with exactly this title appears that is none of EXCEPT_ID; its id goes into
# E2E_WINDOW. (No output: a failure inside $(...) would not stop the test.)
e2e_wait_window() {
  local title=$1 limit=${2:-20}
  shift
  [ $# -gt 0 ] && shift
  E2E_WINDOW=""
  local deadline=$((SECONDS + limit)) id skip found
  while [ "$SECONDS" -le "$deadline" ]; do
    for id in $(e2e_windows "$title"); do
      found=$id
      for skip in "$@"; do [ "$id" = "$skip" ] && found=""; done
      if [ -n "$found" ]; then
        E2E_WINDOW=$found
        return 0
      fi
    done
    if [ -n "$E2E_APP_PID" ] && ! kill -0 "$E2E_APP_PID" 2>/dev/null; then
      e2e_fail "the program ended while waiting for the window \"$title\""
    fi
    sleep 0.1
  done
  e2e_fail "no window \"$title\" within ${limit}s"
}

# e2e_wait_gone ID [TIMEOUT]: waits until the window is no longer visible.
e2e_wait_gone() {
  local id=$1 limit=${2:-10}
  local deadline=$((SECONDS + limit))
  while [ "$SECONDS" -le "$deadline" ]; do
    if ! timeout 5 xdotool search --onlyvisible --name '' 2>/dev/null | grep -qx "$id"; then
      return 0
    fi
    sleep 0.1
  done
  e2e_fail "window $id still shown after ${limit}s"
}

# e2e_activate ID: raises the window and gives it the keyboard focus.
e2e_activate() {
  timeout 10 xdotool windowactivate --sync "$1" >/dev/null 2>&1 \
    || timeout 10 xdotool windowfocus --sync "$1" >/dev/null 2>&1 \
    || e2e_fail "cannot activate window $1"
  e2e_wait_focus "$1"
}

# e2e_focused_window: the window that has the keyboard focus (wayland.sh
# asks the compositor instead).
e2e_focused_window() {
  timeout 5 xdotool getwindowfocus -f 2>/dev/null
}

# e2e_wait_focus ID: waits (a second at most) until the keyboard focus is on
# the window itself, which the window manager may leave to the program to
# set, and gives the program a moment to take it in before the first key.
e2e_wait_focus() {
  local deadline=$((SECONDS + 1))
  until [ "$(e2e_focused_window)" = "$1" ]; do
    [ "$SECONDS" -le "$deadline" ] || break
    sleep 0.05
  done
  sleep 0.1
}

# e2e_type TEXT: types into the focused window. ASCII goes in runs; every other
# character, and each line break, is its own key event with a pause, since a
# keysym xdotool has to map in on the fly is lost when typed fast.
e2e_type() {
  local text=$1 run="" ch i code
  for ((i = 0; i < ${#text}; i++)); do
    ch=${text:i:1}
    printf -v code '%d' "'$ch"
    if [ "$ch" = $'\n' ]; then
      e2e_type_ascii "$run"; run=""
      e2e_key Return
    elif [ "$code" -ge 32 ] && [ "$code" -lt 127 ]; then
      run+=$ch
    else
      e2e_type_ascii "$run"; run=""
      e2e_key "$(printf 'U%04X' "$code")"
      sleep 0.2
    fi
  done
  e2e_type_ascii "$run"
}

e2e_type_ascii() {
  [ -n "$1" ] || return 0
  timeout 60 xdotool type --delay 30 -- "$1" || e2e_fail "xdotool could not type \"$1\""
}

# e2e_key KEY...: presses keys or chords (Tab, Return, alt+s, ctrl+a ...).
e2e_key() {
  timeout 20 xdotool key --delay 50 "$@" || e2e_fail "xdotool could not press $*"
  sleep 0.1
}

# e2e_twips_to_px TWIPS: 15 twips a pixel, rounded to the nearest (15 is odd,
# so no value lies exactly halfway).
e2e_twips_to_px() {
  local t=$1 q r
  q=$((t / 15)); r=$((t % 15))
  [ $((2 * r)) -gt 15 ] && q=$((q + 1))
  echo "$q"
}

# e2e_geometry ID: sets E2E_X, E2E_Y, E2E_W, E2E_H to the window's client
# area on the screen (inside the window manager's frame). xwininfo, since
# xdotool getwindowgeometry counts a reparenting frame's left and top twice.
e2e_geometry() {
  local info
  info=$(timeout 5 xwininfo -id "$1" 2>/dev/null) || e2e_fail "no geometry for window $1"
  E2E_X=$(printf '%s\n' "$info" | sed -n 's/^ *Absolute upper-left X: *//p')
  E2E_Y=$(printf '%s\n' "$info" | sed -n 's/^ *Absolute upper-left Y: *//p')
  E2E_W=$(printf '%s\n' "$info" | sed -n 's/^ *Width: *//p')
  E2E_H=$(printf '%s\n' "$info" | sed -n 's/^ *Height: *//p')
  if [ -z "$E2E_X" ] || [ -z "$E2E_H" ]; then e2e_fail "no geometry for window $1"; fi
}

# e2e_frame ID: sets E2E_FX, E2E_FY, E2E_FW, E2E_FH to the window with its
# frame (title bar and borders) on the screen.
e2e_frame() {
  local extents left right top bottom
  e2e_geometry "$1"
  extents=$(timeout 5 xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
  IFS=, read -r left right top bottom <<<"${extents:-0,0,0,0}"
  E2E_FX=$((E2E_X - left)); E2E_FY=$((E2E_Y - top))
  E2E_FW=$((E2E_W + left + right)); E2E_FH=$((E2E_H + top + bottom))
}

# e2e_pointer_to X Y: moves the pointer there and waits until it is there.
# (xdotool mousemove --sync waits for a motion event, so to where the pointer
# already is it waits forever.)
e2e_pointer_to() {
  local at
  at=$(timeout 5 xdotool getmouselocation 2>/dev/null | sed -n 's/^x:\([0-9]*\) y:\([0-9]*\) .*/\1 \2/p')
  [ "$at" = "$1 $2" ] && return 0
  timeout 10 xdotool mousemove --sync "$1" "$2" || e2e_fail "cannot move the pointer to $1,$2"
}

# e2e_click_twips ID LEFT TOP WIDTH HEIGHT [TOP_PX]: clicks the middle of a
# control placed at these twips; TOP_PX is what lies above the controls' area
# inside the window (a menu bar), in pixels.
e2e_click_twips() {
  local id=$1 left=$2 top=$3 width=$4 height=$5 above=${6:-0} x y
  e2e_geometry "$id"
  x=$((E2E_X + $(e2e_twips_to_px $((left + width / 2)))))
  y=$((E2E_Y + above + $(e2e_twips_to_px $((top + height / 2)))))
  e2e_pointer_to "$x" "$y"
  timeout 10 xdotool click 1 || e2e_fail "cannot click at $x,$y"
  sleep 0.2
}

# e2e_menu_bar_px ID CLIENT_HEIGHT_TWIPS: sets E2E_MENU_PX to the menu bar's
# height of a window still at its design size, whose area below the menu bar
# is that tall.
e2e_menu_bar_px() {
  e2e_geometry "$1"
  E2E_MENU_PX=$((E2E_H - $(e2e_twips_to_px "$2")))
}

# e2e_screenshot NAME [WINDOW]: the whole screen (or one window's client
# area) as $E2E_TMP/NAME.png; prints the path.
e2e_screenshot() {
  local path="$E2E_TMP/$1.png" target=${2:-root}
  timeout 20 import -window "$target" "$path" || return 1
  echo "$path"
}

# e2e_screenshot_framed ID PATH: the window with its frame, cut from the
# screen, so whatever covers it shows too; raise it first.
e2e_screenshot_framed() {
  e2e_frame "$1"
  timeout 20 import -window root -crop "${E2E_FW}x${E2E_FH}+${E2E_FX}+${E2E_FY}" +repage "$2"
}

# e2e_wait_exit [TIMEOUT]: waits for the program to end and puts its exit
# status into E2E_APP_STATUS.
e2e_wait_exit() {
  local limit=${1:-10}
  local deadline=$((SECONDS + limit))
  while kill -0 "$E2E_APP_PID" 2>/dev/null; do
    [ "$SECONDS" -le "$deadline" ] || e2e_fail "the program did not end within ${limit}s"
    sleep 0.1
  done
  wait "$E2E_APP_PID"
  E2E_APP_STATUS=$?
  E2E_APP_PID=""
}

# e2e_wait_file PATH [TIMEOUT]: waits until the file exists.
e2e_wait_file() {
  local limit=${2:-10}
  local deadline=$((SECONDS + limit))
  until [ -e "$1" ]; do
    [ "$SECONDS" -le "$deadline" ] || e2e_fail "no file $1 within ${limit}s"
    sleep 0.1
  done
}

# e2e_hex FILE OFFSET COUNT: those bytes of the file as lower-case hex.
e2e_hex() {
  od -An -v -tx1 -j "$2" -N "$3" "$1" | tr -d ' \n'
}

# e2e_padded_hex TEXT WIDTH: TEXT (printf %b escapes, e.g. \xe9) padded with
# spaces to WIDTH bytes, as hex.
e2e_padded_hex() {
  local bytes
  bytes=$(printf '%b' "$1" | od -An -v -tx1 | tr -d ' \n')
  local have=$((${#bytes} / 2))
  [ "$have" -le "$2" ] || return 1
  printf '%s' "$bytes"
  local i
  for ((i = have; i < $2; i++)); do printf '20'; done
}

# e2e_call_hex COMPANY: a stored call, as hex, that differs from the blank
# record only in its company.
e2e_call_hex() {
  e2e_padded_hex "$1" 20 && e2e_padded_hex '' 810
}

# e2e_record COMPANY CALLER TIME DATE PROBLEM RESPONSE ACTION TAKENBY: one
# call as the data file stores it, each field padded to its width with spaces.
e2e_record() {
  printf '%-20s%-20s%-10s%-10s%-250s%-250s%-250s%-20s' "$@"
}

# e2e_write_hex FILE HEX: writes the bytes HEX spells into FILE.
e2e_write_hex() {
  printf '%b' "$(printf '%s' "$2" | sed 's/../\\x&/g')" >"$1"
}

# e2e_expect_bytes FILE OFFSET WIDTH TEXT WHAT: the field holds TEXT, padded.
e2e_expect_bytes() {
  local file=$1 offset=$2 width=$3 text=$4 what=$5 want got
  want=$(e2e_padded_hex "$text" "$width") || e2e_fail "expected $what longer than its field: $text"
  got=$(e2e_hex "$file" "$offset" "$width")
  [ "$got" = "$want" ] || e2e_fail "$what at bytes $offset-$((offset + width - 1)):
  want $want
  got  $got"
}

e2e_pass() {
  echo "PASS $E2E_NAME"
}

if [ "${E2E_PLATFORM:-x11}" = wayland ]; then
  # shellcheck source=tests/e2e/wayland.sh
  . "$E2E_ROOT/tests/e2e/wayland.sh"
fi
