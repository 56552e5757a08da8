#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Make form normal size on mutter (GNOME's compositor, headless), where Qt
# draws the title bar: from the design size and from maximised it gives the
# same size, other than the design's, and the size stays. mutter answers the restore from maximised
# with the size from before the maximise; the form must not snap back to it.
# Sizes are the toolkit's own, read through AT-SPI (mutter has no tree).
# e2e: wayland only
# shellcheck source=tests/e2e/lib.sh
export E2E_WAYLAND_COMPOSITOR=mutter
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
command -v mutter >/dev/null 2>&1 || e2e_fail "mutter is not installed (scripts/deps installs the test packages)"
e2e_begin
export QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# size: the main window's size as the toolkit has it, "WxH".
size() {
  timeout 20 /usr/bin/python3 "$E2E_ROOT/tests/e2e/accessible_tree.py" "$E2E_APP_PID" 2>/dev/null \
    | sed -n 's/^frame|Dialvane|[-0-9]*,[-0-9]* \([0-9]*x[0-9]*\)$/\1/p' | head -n 1
}
# start: the program, once its main window is in the tree and has the keys.
start() {
  e2e_start_app
  local deadline=$((SECONDS + 20))
  until [ -n "$(size)" ]; do
    [ "$SECONDS" -le "$deadline" ] || e2e_fail "the main window never showed in the accessible tree"
    kill -0 "$E2E_APP_PID" 2>/dev/null || e2e_fail "the program ended: $(tail -n 5 "$E2E_TMP/app.log")"
    sleep 0.3
  done
  # Keys once mutter has given the window the focus; the remote keyboard's
  # first key is lost (mutter adds its device then), so an x goes first, and
  # its Backspace.
  deadline=$((SECONDS + 20))
  until timeout 20 /usr/bin/python3 "$E2E_ROOT/tests/e2e/accessible_tree.py" "$E2E_APP_PID" --active 2>/dev/null \
    | grep -qx Dialvane; do
    [ "$SECONDS" -le "$deadline" ] || e2e_fail "mutter never made the main window active"
    sleep 0.2
  done
  # mutter 48 takes the remote keyboard's keys only a while after the window
  # became active.
  sleep 2
  e2e_mutter_key x
  sleep 0.5
  e2e_mutter_key BackSpace
  sleep 0.5
}
# The menu's key once mutter has shown the menu (a popup of its own).
normal_size() {
  e2e_mutter_key alt+e
  sleep 0.8
  e2e_mutter_key m
}
exit_program() {
  e2e_mutter_key alt+f
  sleep 0.8
  e2e_mutter_key e
  e2e_wait_exit 10
  [ "$E2E_APP_STATUS" -eq 0 ] || e2e_fail "File > Exit ended with status $E2E_APP_STATUS"
}

# From the design size: the normal size.
start
design=$(size)
normal_size
sleep 1
normal=$(size)
e2e_log "design size $design; Make form normal size: $normal"
[ "$normal" != "$design" ] || e2e_fail "Make form normal size left the design size $design"
exit_program

# Afresh, maximised from the design size (which mutter keeps for the
# restore), then the normal size.
start
e2e_mutter_key alt+F10
deadline=$((SECONDS + 5))
until [ "$(size | cut -dx -f1)" -gt 1000 ] 2>/dev/null; do
  [ "$SECONDS" -le "$deadline" ] || e2e_fail "mutter did not maximise the window (Alt+F10): $(size)"
  sleep 0.1
done
# A moment, as a user's: the maximise is mutter's to finish.
sleep 1
e2e_log "maximised: $(size)"
normal_size
sleep 2
again=$(size)
e2e_log "from maximised, Make form normal size: $again"
[ "$again" = "$normal" ] || e2e_fail "from maximised the form is $again, not the normal $normal (the design size: $design)"
exit_program
e2e_pass
