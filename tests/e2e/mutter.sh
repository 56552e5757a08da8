# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The harness on a headless mutter (E2E_WAYLAND_COMPOSITOR=mutter), sourced
# by wayland.sh after sway's helpers, which it replaces where mutter
# differs. mutter has no tree to ask and no way to raise a window from
# outside, so a window here is one the program shows through AT-SPI (its id
# the last part of the object path), the focus is on the window AT-SPI calls
# active, and keys go through mutter's RemoteDesktop interface
# (remote_keys.py). Wayland tells a client nothing of where its windows are,
# and mutter answers no outside program either; only its own debug log
# (MUTTER_DEBUG, wayland.sh) says where it put each window, by its own names
# (W0, W1, ... in the order the windows came), which e2e_mutter_placed reads.
# A test that needs the pointer or a picture of the screen stops and says so.

# Every start of the program shows its windows through AT-SPI.
export QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# e2e_mutter_windows: ID|ACTIVE|NAME for each window the program shows.
e2e_mutter_windows() {
  [ -n "$E2E_APP_PID" ] || return 0
  timeout 20 /usr/bin/python3 "$E2E_ROOT/tests/e2e/accessible_tree.py" "$E2E_APP_PID" --windows 2>/dev/null
}

# A window's accessible name is its title, or its title and what it shows
# ("Record  1 of  3, Quigley Haulage": the browser tells its page).
e2e_windows() {
  e2e_mutter_windows | E2E_TITLE=$1 awk -F'|' '{
    name = $0
    sub(/^[^|]*\|[^|]*\|/, "", name)
    title = ENVIRON["E2E_TITLE"]
    if (name == title || index(name, title ", ") == 1) print $1
  }'
}

e2e_wait_gone() {
  local id=$1 limit=${2:-10}
  local deadline=$((SECONDS + limit))
  while [ "$SECONDS" -le "$deadline" ]; do
    e2e_mutter_windows | cut -d'|' -f1 | grep -qx "$id" || return 0
    sleep 0.1
  done
  e2e_fail "window $id still shown after ${limit}s"
}

e2e_focused_window() {
  e2e_mutter_windows | awk -F'|' '$2 == 1 { print $1; exit }'
}

# mutter gives the focus to a new window and back to a box's window when the
# box goes; nothing outside can give it to another, so this only waits.
e2e_activate() {
  local deadline=$((SECONDS + 10))
  until [ "$(e2e_focused_window)" = "$1" ]; do
    [ "$SECONDS" -le "$deadline" ] \
      || e2e_fail "window $1 has not the focus, and nothing outside mutter can give it (focused: $(e2e_focused_window))"
    sleep 0.1
  done
  sleep 0.1
}

# e2e_mutter_keysym CHARACTER: the keysym remote_keys.py takes for it.
e2e_mutter_keysym() {
  local code
  printf -v code '%d' "'$1"
  # Latin-1 characters are their own keysyms; the rest of Unicode is offset.
  [ "$code" -le 255 ] || code=$((code + 0x1000000))
  printf '0x%x' "$code"
}

e2e_type() {
  local text=$1 ch i
  for ((i = 0; i < ${#text}; i++)); do
    ch=${text:i:1}
    if [ "$ch" = $'\n' ]; then
      e2e_mutter_key Return
    else
      e2e_mutter_key "$(e2e_mutter_keysym "$ch")"
    fi
  done
}

# The chords are xdotool's (alt+s, ctrl+a, Tab); U00E9 is a character by
# its code point.
e2e_key() {
  local key
  for key in "$@"; do
    if [[ $key =~ ^U([0-9A-Fa-f]{4,6})$ ]]; then
      key=$(e2e_mutter_keysym "$(printf '%b' "\\U${BASH_REMATCH[1]}")")
    fi
    e2e_mutter_key "$key"
  done
}

e2e_geometry() {
  e2e_fail "mutter tells the harness no window's client area (Wayland tells the program none; its log gives the frames it placed: e2e_mutter_rect)"
}

# e2e_mutter_mark: where mutter's log stands now, for e2e_mutter_placed.
e2e_mutter_mark() {
  wc -l <"$E2E_TMP/mutter.log"
}

# e2e_mutter_placed MARK: "NAME X Y W H" for the first window mutter placed
# after MARK (not a menu: mutter places those by the program's rule): its
# name in the log and where it is now, its frame on the screen, as mutter
# last fitted it to the screen. Empty until mutter has placed one.
e2e_mutter_placed() {
  local name
  name=$(tail -n +$(($1 + 1)) "$E2E_TMP/mutter.log" \
    | sed -n 's/.*PLACEMENT: Placing window \(W[0-9]*\).*/\1/p' | head -n 1)
  [ -n "$name" ] || return 0
  echo "$name $(e2e_mutter_rect "$name")"
}

# e2e_mutter_rect NAME: "X Y W H", the last place and size mutter worked
# out for its window NAME (its constraints end each move or resize).
e2e_mutter_rect() {
  E2E_MUTTER_NAME=$1 awk '
    /GEOMETRY: Constraining W[0-9]+ / {
      match($0, /Constraining W[0-9]+/)
      current = substr($0, RSTART, RLENGTH)
      sub(/^Constraining /, "", current)
      next
    }
    /info->current is / && current == ENVIRON["E2E_MUTTER_NAME"] {
      # "X,Y +W,H" from mutter 43, "X,Y WxH" from mutter 48.
      if (match($0, /info->current is -?[0-9]+,-?[0-9]+ (\+[0-9]+,[0-9]+|[0-9]+x[0-9]+)/)) {
        rect = substr($0, RSTART, RLENGTH)
        sub(/^info->current is /, "", rect)
      }
    }
    END {
      if (rect == "") exit
      gsub(/[,+x]/, " ", rect)
      gsub(/  +/, " ", rect)
      print rect
    }' "$E2E_TMP/mutter.log"
}
e2e_frame() { e2e_geometry "$@"; }
e2e_pointer() { e2e_fail "no pointer on mutter in this harness: $*"; }
e2e_screenshot() { return 1; }
e2e_screenshot_framed() { return 1; }
