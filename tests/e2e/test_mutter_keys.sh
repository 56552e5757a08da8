#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program from the keyboard on mutter (GNOME's compositor, headless),
# as far as a harness there can see it (AT-SPI, no places, no pictures): a
# call typed and submitted with Alt+S is stored, its box has the focus and
# Return closes it, and the focus is back in Company; Edit > Show time
# shows the clock; Help > About comes up with the focus and goes by itself;
# Help > Complain opens the complaint window, and File > Exit from the form
# ends the program with status 0. Nothing on stderr.
# e2e: wayland only
export E2E_WAYLAND_COMPOSITOR=mutter
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_begin
e2e_start_app
e2e_wait_window Dialvane 30
main=$E2E_WINDOW
e2e_activate "$main"

# focused_control: ROLE|NAME of the control with the focus.
focused_control() {
  timeout 20 /usr/bin/python3 "$E2E_ROOT/tests/e2e/accessible_tree.py" "$E2E_APP_PID" --focus 2>/dev/null
}
# wait_focus_in NAME: the focus reaches the control named NAME (with or
# without its label's colon: Qt 6.4 and 6.8 name it apart) within 10 s.
wait_focus_in() {
  local deadline=$((SECONDS + 10))
  until focused_control | cut -d'|' -f2 | sed 's/:$//' | grep -qx "$1"; do
    [ "$SECONDS" -le "$deadline" ] || e2e_fail "the focus is not in $1 but in \"$(focused_control)\""
    sleep 0.2
  done
}

wait_focus_in Company
e2e_type "Acme"
e2e_key Tab
e2e_type "Ann"
e2e_key alt+s
e2e_answer_saved "$main"
e2e_activate "$main"
wait_focus_in Company
e2e_expect_bytes "$E2E_WORK/PrevCallers.dat" 0 20 "Acme" "Company"
e2e_expect_bytes "$E2E_WORK/PrevCallers.dat" 20 20 "Ann" "Caller"

# Edit > Show time (the menu's first item): the clock, a box with the time of
# the moment that is not the call's Time.
e2e_key alt+e
sleep 0.8
e2e_key Return
deadline=$((SECONDS + 10))
until timeout 20 /usr/bin/python3 "$E2E_ROOT/tests/e2e/accessible_tree.py" "$E2E_APP_PID" --texts 2>/dev/null \
  | grep -v '^text|Time:\?|' | grep -qE '^text\|[^|]*\|[0-9]{1,2}:[0-5][0-9]:[0-5][0-9]'; do
  [ "$SECONDS" -le "$deadline" ] || e2e_fail "Edit > Show time showed no clock"
  sleep 0.2
done

# Help > About: the window comes up with the focus and goes by itself.
e2e_activate "$main"
e2e_key alt+h
sleep 0.8
e2e_key Return
e2e_wait_window "About Dialvane" 10
about=$E2E_WINDOW
e2e_activate "$about"
e2e_wait_gone "$about" 60
kill -0 "$E2E_APP_PID" 2>/dev/null || e2e_fail "the program ended with the About window"

# Help > Complain, the item below About; then File > Exit from the form.
e2e_activate "$main"
e2e_key alt+h
sleep 0.8
e2e_key Down Return
e2e_wait_window "Enter your complaint" 10
e2e_activate "$E2E_WINDOW"
e2e_key alt+F4
e2e_wait_gone "$E2E_WINDOW" 10
e2e_activate "$main"
e2e_key alt+f
sleep 0.8
e2e_key e
e2e_wait_exit 10
[ "$E2E_APP_STATUS" -eq 0 ] || e2e_fail "File > Exit ended with status $E2E_APP_STATUS"
e2e_pass
