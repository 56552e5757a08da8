# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# shellcheck disable=SC2034
# The end-to-end harness on Wayland: a private headless sway instead of Xvfb
# and openbox, a keyboard and a pointer of the tests' own (keyboard/,
# pointer/: no package has them for Debian 12), window ids, geometry and
# focus from swaymsg's tree, pictures from grim. Sourced by lib.sh when E2E_PLATFORM=wayland; it replaces the X11
# helpers of the same names, so the tests run unchanged. A window id here is
# sway's container id.
#
# E2E_WAYLAND_COMPOSITOR=mutter starts GNOME's compositor, headless, in
# place of sway, with its own D-Bus session and accessibility bus; mutter
# has no tree to ask, so there the windows and the focus come from AT-SPI
# and the keys from remote_keys.py (mutter.sh).
# E2E_WAYLAND_DECORATIONS=client has sway tell the program to draw its own
# title bars (client-side decorations, as on GNOME) instead of drawing them.
#
# sway refuses to run as root, so it runs as uid 65534 with a runtime folder
# of its own; the program and the tools reach its socket by its full path.

E2E_QPA_PLATFORM=wayland
E2E_TOOLS="sway swaymsg grim python3 setpriv od wayland-scanner cc pkg-config"
E2E_SWAY_RUNTIME=""
E2E_KEYBOARD_PID="" # keyboard/test_keyboard (on mutter: remote_keys.py)
E2E_POINTER_PID=""  # pointer/test_pointer, fed through E2E_POINTER_IN
E2E_POINTER_IN="" E2E_POINTER_OUT=""

# The X11 display of the caller must not lead the program to Xwayland.
unset DISPLAY

e2e_start_display() {
  if [ "${E2E_WAYLAND_COMPOSITOR:-sway}" = mutter ]; then
    e2e_start_mutter
    return
  fi
  e2e_start_sway
  e2e_start_keyboard
  e2e_start_pointer
}

e2e_start_sway() {
  local i
  chmod 755 "$E2E_TMP"
  # Short, for the socket paths (108 bytes at most), and the test's own.
  E2E_SWAY_RUNTIME=$(mktemp -d /tmp/dialvane-sway.XXXXXX) || e2e_fail "no folder for sway's sockets"
  mkdir -p "$E2E_TMP/sway-home"
  chown 65534:65534 "$E2E_SWAY_RUNTIME" "$E2E_TMP/sway-home"
  chmod 700 "$E2E_SWAY_RUNTIME"
  # Floating windows, as on a desktop; a title bar and borders drawn by sway
  # (server-side decorations); no Xwayland, so nothing can fall back to X11.
# The pointer hides when it rests, as Xvfb's pictures show none.
  cat >"$E2E_TMP/sway.conf" <<'CONF'
xwayland disable
output HEADLESS-1 resolution 1280x1024 position 0,0
for_window [title=".*"] floating enable
default_floating_border normal 2
focus_follows_mouse no
focus_on_window_activation focus
seat * hide_cursor 100
CONF
  [ "${E2E_WAYLAND_DECORATIONS:-server}" = client ] && echo 'for_window [title=".*"] border csd' >>"$E2E_TMP/sway.conf"
  chmod 644 "$E2E_TMP/sway.conf"
  env -i PATH="$PATH" HOME="$E2E_TMP/sway-home" XDG_RUNTIME_DIR="$E2E_SWAY_RUNTIME" LC_ALL=C.UTF-8 \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=1 \
    setpriv --reuid=65534 --regid=65534 --clear-groups sway -c "$E2E_TMP/sway.conf" \
    </dev/null >"$E2E_TMP/sway.log" 2>&1 &
  E2E_XVFB_PID=$!
  local socket="" ipc=""
  for i in $(seq 1 100); do
    socket=$(find "$E2E_SWAY_RUNTIME" -maxdepth 1 -type s -name 'wayland-*' 2>/dev/null | head -n 1)
    ipc=$(find "$E2E_SWAY_RUNTIME" -maxdepth 1 -type s -name 'sway-ipc.*' 2>/dev/null | head -n 1)
    [ -n "$socket" ] && [ -n "$ipc" ] && break
    kill -0 "$E2E_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$socket" ] && [ -n "$ipc" ] || { cat "$E2E_TMP/sway.log" >&2; e2e_fail "sway did not start"; }
  # Other users' copies of the program reach the compositor too.
  chmod 711 "$E2E_SWAY_RUNTIME"
  chmod 777 "$socket"
  export WAYLAND_DISPLAY="$socket" SWAYSOCK="$ipc"
  for i in $(seq 1 100); do
    timeout 5 swaymsg -t get_outputs >/dev/null 2>&1 && break
    sleep 0.1
  done
  timeout 5 swaymsg -t get_outputs >/dev/null 2>&1 || e2e_fail "sway does not answer on $SWAYSOCK"
  e2e_log "sway on $WAYLAND_DISPLAY"
}

e2e_start_mutter() {
  local i ack=""
  E2E_SWAY_RUNTIME=$(mktemp -d /tmp/dialvane-mutter.XXXXXX) || e2e_fail "no folder for mutter's sockets"
  export XDG_RUNTIME_DIR="$E2E_SWAY_RUNTIME" HOME="$E2E_TMP/home"
  mkdir -p "$HOME"
  e2e_start_buses
  # Its log of where it placed and fitted each window is the harness's only
  # view of the windows' places (mutter.sh).
  MUTTER_DEBUG=placement,geometry \
    mutter --headless --wayland --no-x11 --virtual-monitor 1280x1024 --wayland-display=wayland-0 \
    </dev/null >"$E2E_TMP/mutter.log" 2>&1 &
  E2E_XVFB_PID=$!
  for i in $(seq 1 100); do
    [ -S "$E2E_SWAY_RUNTIME/wayland-0" ] && break
    kill -0 "$E2E_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  [ -S "$E2E_SWAY_RUNTIME/wayland-0" ] || { cat "$E2E_TMP/mutter.log" >&2; e2e_fail "mutter did not start"; }
  export WAYLAND_DISPLAY="$E2E_SWAY_RUNTIME/wayland-0"
  mkfifo "$E2E_TMP/keys.in" "$E2E_TMP/keys.out"
  /usr/bin/python3 "$E2E_ROOT/tests/e2e/remote_keys.py" <"$E2E_TMP/keys.in" >"$E2E_TMP/keys.out" \
    2>"$E2E_TMP/keys.log" &
  E2E_KEYBOARD_PID=$!
  exec {E2E_POINTER_IN}>"$E2E_TMP/keys.in" {E2E_POINTER_OUT}<"$E2E_TMP/keys.out"
  read -r -t 20 -u "$E2E_POINTER_OUT" ack
  [ "$ack" = ready ] || { cat "$E2E_TMP/keys.log" >&2; e2e_fail "mutter's remote keyboard did not start"; }
  e2e_log "mutter on $WAYLAND_DISPLAY"
}

# e2e_mutter_key CHORD...: keys on mutter, through its remote desktop.
e2e_mutter_key() {
  local chord ack
  for chord in "$@"; do
    echo "$chord" >&"$E2E_POINTER_IN"
    read -r -t 10 -u "$E2E_POINTER_OUT" ack
    [ "$ack" = ok ] || e2e_fail "mutter did not take the key $chord: $ack"
    sleep 0.05
  done
  sleep 0.1
}

# After the cleanup has ended the compositor: the keyboard, the pointer, the
# buses and the sockets' folder.
e2e_stop_display() {
  local pid
  for pid in "$E2E_KEYBOARD_PID" "$E2E_POINTER_PID" "$E2E_ATSPI_PID" "$E2E_BUS_PID"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  [ -n "$E2E_SWAY_RUNTIME" ] && rm -rf "$E2E_SWAY_RUNTIME"
}

# One keyboard for the whole test, the tests' own (keyboard/, built here):
# wtype makes one for each call, and each that goes leaves the seat without
# a keymap for a moment (Qt 6.8 warns of it on stderr) and can take the
# keyboard focus along.
E2E_KEYS_IN="" E2E_KEYS_OUT=""
e2e_start_keyboard() {
  local ack=""
  e2e_build_client keyboard virtual-keyboard test_keyboard
  mkfifo "$E2E_TMP/keyboard/in" "$E2E_TMP/keyboard/out"
  "$E2E_TMP/keyboard/test_keyboard" <"$E2E_TMP/keyboard/in" >"$E2E_TMP/keyboard/out" 2>"$E2E_TMP/keyboard.log" &
  E2E_KEYBOARD_PID=$!
  exec {E2E_KEYS_IN}>"$E2E_TMP/keyboard/in" {E2E_KEYS_OUT}<"$E2E_TMP/keyboard/out"
  read -r -t 10 -u "$E2E_KEYS_OUT" ack
  [ "$ack" = ready ] || { cat "$E2E_TMP/keyboard.log" >&2; e2e_fail "the test keyboard did not start"; }
}

# e2e_build_client NAME PROTOCOL PROGRAM: builds tests/e2e/NAME/PROGRAM.c with
# the client code of NAME/PROTOCOL.xml into $E2E_TMP/NAME.
e2e_build_client() {
  local source="$E2E_ROOT/tests/e2e/$1" build="$E2E_TMP/$1"
  mkdir -p "$build"
  wayland-scanner client-header "$source/$2.xml" "$build/$2-client.h" \
    && wayland-scanner private-code "$source/$2.xml" "$build/$2.c" \
    && cc -O1 -I"$build" -o "$build/$3" "$source/$3.c" "$build/$2.c" $(pkg-config --cflags --libs wayland-client) \
    || e2e_fail "the test's $1 did not build (libwayland-dev)"
}

# e2e_keyboard MODS NAME: one key, with the modifiers MODS (a mask) held.
e2e_keyboard() {
  local ack=""
  echo "key $1 $2" >&"$E2E_KEYS_IN" 2>/dev/null
  read -r -t 10 -u "$E2E_KEYS_OUT" ack
  [ "$ack" = ok ] || e2e_fail "the test keyboard did not press $2"
}

# A headless sway has no pointer: the test's own virtual pointer (built here
# from pointer/, as it is in no package) gives the seat one.
e2e_start_pointer() {
  local build="$E2E_TMP/pointer" ack=""
  e2e_build_client pointer virtual-pointer test_pointer
  mkfifo "$build/in" "$build/out"
  "$build/test_pointer" 1280 1024 <"$build/in" >"$build/out" 2>"$E2E_TMP/pointer.log" &
  E2E_POINTER_PID=$!
  exec {E2E_POINTER_IN}>"$build/in" {E2E_POINTER_OUT}<"$build/out"
  read -r -t 10 -u "$E2E_POINTER_OUT" ack
  [ "$ack" = ready ] || { cat "$E2E_TMP/pointer.log" >&2; e2e_fail "the test pointer did not start"; }
}

# e2e_pointer COMMAND: one command to the test pointer, done when it answers.
e2e_pointer() {
  local ack=""
  echo "$*" >&"$E2E_POINTER_IN" 2>/dev/null
  read -r -t 10 -u "$E2E_POINTER_OUT" ack
  [ "$ack" = ok ] || e2e_fail "the test pointer did not do: $*"
}

# e2e_tree FILTER...: swaymsg's tree through a small Python filter over its
# views (the windows): FILTER is Python code run for each view v, with the
# focused view's id in focused.
e2e_tree() {
  timeout 5 swaymsg -t get_tree 2>/dev/null | python3 -c '
import json, sys
tree = json.load(sys.stdin)
views = []
def walk(node):
    if node.get("type") in ("con", "floating_con") and node.get("pid") and node.get("name") is not None:
        views.append(node)
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(tree)
focused = next((v["id"] for v in views if v.get("focused")), None)
for v in views:
    if not v.get("visible", True):
        continue
'"$1"
}

e2e_windows() {
  E2E_TITLE=$1 e2e_tree '    if v["name"] == __import__("os").environ["E2E_TITLE"]: print(v["id"])'
}

e2e_wait_gone() {
  local id=$1 limit=${2:-10}
  local deadline=$((SECONDS + limit))
  while [ "$SECONDS" -le "$deadline" ]; do
    e2e_tree '    print(v["id"])' | grep -qx "$id" || return 0
    sleep 0.1
  done
  e2e_fail "window $id still shown after ${limit}s"
}

e2e_activate() {
  timeout 5 swaymsg "[con_id=$1] focus" >/dev/null 2>&1 || e2e_fail "cannot activate window $1"
  e2e_wait_focus "$1"
}

# sway's kill is its close request (xdg_toplevel.close), as its key for it sends.
e2e_request_close() {
  timeout 5 swaymsg "[con_id=$1] kill" >/dev/null 2>&1 || e2e_fail "cannot ask window $1 to close"
}

e2e_focused_window() {
  e2e_tree '    pass
print(focused if focused is not None else "")'
}

e2e_type_ascii() {
  local text=$1 ch name i
  for ((i = 0; i < ${#text}; i++)); do
    ch=${text:i:1}
    case $ch in
      [A-Za-z0-9]) name=$ch ;;
      *) printf -v name 'U%04X' "'$ch" ;;
    esac
    e2e_keyboard 0 "$name"
    sleep 0.01
  done
}

# xdotool's key names are X keysym names, which the keymap takes as they
# are; a chord alt+h is h with Alt held.
e2e_key() {
  local key part mods
  for key in "$@"; do
    mods=0
    while [[ $key == *+?* ]]; do
      part=${key%%+*}
      key=${key#*+}
      case ${part,,} in
        shift) mods=$((mods | 1)) ;;
        ctrl | control) mods=$((mods | 4)) ;;
        alt) mods=$((mods | 8)) ;;
        super | meta) mods=$((mods | 64)) ;;
        *) e2e_fail "e2e_key: no modifier $part" ;;
      esac
    done
    e2e_keyboard "$mods" "$key"
    sleep 0.05
  done
  sleep 0.1
}

# e2e_rects ID: "X Y W H  FX FY FW FH": the client area and the window with
# sway's title bar and borders, on the screen.
e2e_rects() {
  E2E_ID=$1 e2e_tree '    if str(v["id"]) != __import__("os").environ["E2E_ID"]: continue
    r, w, d = v["rect"], v["window_rect"], v["deco_rect"]
    print(r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"],
          r["x"], r["y"] - d["height"], r["width"], r["height"] + d["height"])'
}

e2e_geometry() {
  local rects
  rects=$(e2e_rects "$1")
  [ -n "$rects" ] || e2e_fail "no geometry for window $1"
  read -r E2E_X E2E_Y E2E_W E2E_H _ <<<"$rects"
}

e2e_frame() {
  local rects
  rects=$(e2e_rects "$1")
  [ -n "$rects" ] || e2e_fail "no geometry for window $1"
  read -r E2E_X E2E_Y E2E_W E2E_H E2E_FX E2E_FY E2E_FW E2E_FH <<<"$rects"
}

e2e_pointer_to() {
  e2e_pointer move "$1" "$2"
}

# e2e_click: a left click where the pointer is.
e2e_click() {
  e2e_pointer click
}

e2e_click_twips() {
  local id=$1 left=$2 top=$3 width=$4 height=$5 above=${6:-0} x y
  e2e_geometry "$id"
  x=$((E2E_X + $(e2e_twips_to_px $((left + width / 2)))))
  y=$((E2E_Y + above + $(e2e_twips_to_px $((top + height / 2)))))
  e2e_pointer_to "$x" "$y"
  e2e_click
  sleep 0.2
}

e2e_screenshot() {
  local path="$E2E_TMP/$1.png"
  if [ -n "${2:-}" ]; then
    e2e_geometry "$2"
    timeout 20 grim -g "$E2E_X,$E2E_Y ${E2E_W}x$E2E_H" "$path" || return 1
  else
    timeout 20 grim "$path" || return 1
  fi
  echo "$path"
}

e2e_screenshot_framed() {
  e2e_frame "$1"
  timeout 20 grim -g "$E2E_FX,$E2E_FY ${E2E_FW}x$E2E_FH" "$2"
}

# Nothing the program says on stderr is expected on Wayland: a line there is
# a toolkit warning the program caused (or let through).
e2e_pass() {
  if [ -s "$E2E_TMP/app.log" ]; then
    e2e_fail "the program wrote to stderr: $(head -n 5 "$E2E_TMP/app.log")"
  fi
  echo "PASS $E2E_NAME"
}

if [ "${E2E_WAYLAND_COMPOSITOR:-sway}" = mutter ]; then
  # shellcheck source=tests/e2e/mutter.sh
  . "$E2E_ROOT/tests/e2e/mutter.sh"
fi
