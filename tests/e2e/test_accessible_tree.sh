#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The accessible tree a screen reader or magnifier reads through AT-SPI: the
# main window and the browser with their roles and names, and their sizes.
# On X11 each window also tells where it is on the screen; on Wayland the
# protocol hides a window's place from the program itself, so the toolkit
# reports 0,0 for every window and its controls count from there. The
# system's Python, whose GObject bindings AT-SPI's come with.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null \
  || e2e_fail "AT-SPI's Python bindings are missing (gir1.2-atspi-2.0, with orca)"

e2e_begin
export XDG_RUNTIME_DIR="$E2E_TMP/runtime"
e2e_start_buses
export QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

e2e_start_app
e2e_wait_window Dialvane 30
main=$E2E_WINDOW
e2e_activate "$main"

# tree: the program's tree now, into $E2E_TMP/tree-N.txt; its path in TREE.
trees=0
tree() {
  trees=$((trees + 1))
  TREE="$E2E_TMP/tree-$trees.txt"
  timeout 20 /usr/bin/python3 "$E2E_ROOT/tests/e2e/accessible_tree.py" "$E2E_APP_PID" >"$TREE" 2>"$E2E_TMP/tree.err" \
    || e2e_fail "the accessible tree could not be read: $(tail -n 3 "$E2E_TMP/tree.err")"
}
# has ROLE NAME: the last tree holds a node of that role and name (a role
# "push button" is "button" from AT-SPI 2.5x on).
has() {
  local role=$1
  [ "$role" = "push button" ] && role="\(push \)\?button"
  grep -q "^ *$role|$2|" "$TREE" || e2e_fail "no $1 \"$2\" in the accessible tree ($TREE)"
}
# window_box ROLE NAME: "X Y W H" of the window's node.
window_box() {
  sed -n "s/^$1|$2|\([-0-9]*\),\([-0-9]*\) \([0-9]*\)x\([0-9]*\)$/\1 \2 \3 \4/p" "$TREE" | head -n 1
}
# expect_window_box ROLE NAME ID: the node is the window's size, and on X11
# at the window's place.
expect_window_box() {
  local box x y w h
  box=$(window_box "$1" "$2")
  [ -n "$box" ] || e2e_fail "no window $1 \"$2\" at the top of the tree ($TREE)"
  read -r x y w h <<<"$box"
  e2e_geometry "$3"
  e2e_log "$2: the tree says ${w}x$h at $x,$y; on the screen ${E2E_W}x$E2E_H at $E2E_X,$E2E_Y"
  [ "$w" -eq "$E2E_W" ] && [ "$h" -eq "$E2E_H" ] || e2e_fail "$2 is ${w}x$h in the tree, ${E2E_W}x$E2E_H on the screen"
  if [ "${E2E_PLATFORM:-x11}" != wayland ]; then
    [ "$x,$y" = "$E2E_X,$E2E_Y" ] || e2e_fail "$2 is at $x,$y in the tree, at $E2E_X,$E2E_Y on the screen"
  fi
}

deadline=$((SECONDS + 15))
while tree && ! grep -q '^frame|Dialvane|' "$TREE"; do
  [ "$SECONDS" -le "$deadline" ] || e2e_fail "the main window never showed in the accessible tree ($TREE)"
  sleep 0.3
done
for node in "push button|Submit" "push button|Clear" "push button|View records" "menu item|File" "menu item|Edit" "menu item|Help"; do
  has "${node%%|*}" "${node#*|}"
done
grep -q '^ *text|Company:|' "$TREE" || grep -q '^ *text|Company|' "$TREE" || e2e_fail "no text box named for Company ($TREE)"
expect_window_box frame Dialvane "$main"

# The browser, opened by its access key.
e2e_key alt+v
e2e_wait_window "View records - there are no records to view" 10
browser=$E2E_WINDOW
deadline=$((SECONDS + 15))
while tree && ! grep -q '^frame|View records - there are no records to view|' "$TREE"; do
  [ "$SECONDS" -le "$deadline" ] || e2e_fail "the browser never showed in the accessible tree ($TREE)"
  sleep 0.3
done
for node in "push button|Next" "push button|Back" "push button|Delete all records" "push button|Close"; do
  has "${node%%|*}" "${node#*|}"
done
expect_window_box frame "View records - there are no records to view" "$browser"

e2e_exit "$main"
e2e_pass
