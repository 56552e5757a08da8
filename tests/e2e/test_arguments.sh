#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program takes no arguments: the toolkit's own options change nothing.
# -qwindowtitle would rename the main window and -reverse would mirror its
# menu bar, putting File at the right-hand end. It runs with no locale at
# all (LANG unset, as from cron) and, on X11, without XDG_RUNTIME_DIR (as
# under su or a bare xvfb-run), and prints nothing, not even the toolkit's
# notices about a locale that is not UTF-8 or a runtime folder it made up.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

command -v convert >/dev/null 2>&1 || e2e_fail "convert is not installed (scripts/deps installs the test packages)"
E2E_APP_LOCALE=
# Wayland's socket is found through it.
[ "${E2E_PLATFORM:-}" = wayland ] || E2E_APP_RUNTIME=
e2e_begin
e2e_start_app "$DIALVANE_BIN" -reverse -qwindowtitle Renamed
e2e_wait_window Dialvane 30
main=$E2E_WINDOW
[ -z "$(e2e_windows Renamed)" ] || e2e_fail "-qwindowtitle renamed the main window"
e2e_activate "$main"
e2e_menu_bar_px "$main" 5835

# "File" is dark text on the light menu bar: its darkest pixel lies in the
# bar's left quarter, and the right quarter is bare.
shot=$(e2e_screenshot arguments "$main") || e2e_fail "no screenshot of the main window"
quarter=$((E2E_W / 4))
darkest() { convert "$shot" -crop "${quarter}x${E2E_MENU_PX}+$1+0" +repage -colorspace Gray -format '%[fx:minima]' info:; }
left=$(darkest 0)
right=$(darkest $((E2E_W - quarter)))
e2e_log "menu bar darkest pixel: left quarter $left, right quarter $right"
awk -v l="$left" -v r="$right" 'BEGIN { exit !(l < 0.4 && r > 0.6) }' \
  || e2e_fail "the menu bar is not in its left-to-right order ($shot)"

e2e_exit "$main"
[ ! -s "$E2E_TMP/app.log" ] || e2e_fail "the program printed: $(head -c 400 "$E2E_TMP/app.log")"
e2e_pass
