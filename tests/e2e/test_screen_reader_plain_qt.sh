#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What Orca says of a plain Qt form with nothing of Dialvane's in it
# (plain_form.cpp, built here): on Orca 43 with Qt 6.4, Tab out of a line
# edit whose text Qt selected on the way in says "Text unselected." before
# the next label, and Tab into an editable combo box says its prompt
# "selected" before the label; on Orca 48 with Qt 6.8 neither is said.
# After Alt+N, which moves the focus as a page turn does, Orca 43 plays its
# echo of Alt in full first, and Orca 48 the control's report before the
# announced page. The README's section on screen readers leans on this:
# these come from the toolkit and the reader, not from the program.
# e2e: runs alone
# e2e: x11 only (Orca reads the keyboard through X)
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source=tests/e2e/screen_reader.sh
. "$(dirname "${BASH_SOURCE[0]}")/screen_reader.sh"

command -v pkg-config >/dev/null 2>&1 || e2e_fail "pkg-config is not installed"
e2e_begin
plain="$E2E_TMP/plain_form"
# shellcheck disable=SC2046
c++ -std=c++17 -fPIC -o "$plain" "$E2E_ROOT/tests/e2e/plain_form.cpp" $(pkg-config --cflags --libs Qt6Widgets) \
  >"$E2E_TMP/build.log" 2>&1 || e2e_fail "the plain form did not build: $(tail -n 5 "$E2E_TMP/build.log")"
sr_start

e2e_start_app "$plain"
e2e_wait_window "Plain form" 30
e2e_activate "$E2E_WINDOW"
heard "Caller" 20 || e2e_fail "the plain form was not heard"
quiet

# Back to Company by Shift+Tab (Qt selects its text), on to Caller.
mark
e2e_key shift+Tab
heard "Acme Hydraulics"
quiet
mark
e2e_key Tab
heard "Caller"
quiet
to_caller=$(played_since)
# Into the combo box.
mark
e2e_key Tab
heard "Call taken by"
quiet
to_combo=$(played_since)

# before WORDS LABEL LIST: WORDS is heard in LIST, ahead of LABEL.
before() {
  printf '%s\n' "$3" | awk -F'\t' -v words="$1" -v label="$2" '
    index($2, label) { exit found ? 0 : 1 }
    index($2, words) { found = 1 }
    END { if (!found) exit 1 }'
}
if [ "${SR_ORCA_MAJOR:-0}" -lt 45 ]; then
  before "Text unselected" "Caller" "$to_caller" \
    || sr_miss "Orca 43 did not say \"Text unselected.\" before Caller:
$to_caller"
  before "selected" "Call taken by" "$to_combo" \
    || sr_miss "Orca 43 did not say the prompt selected before Call taken by:
$to_combo"
else
  printf '%s\n' "$to_caller" | grep -qF "unselected" \
    && sr_miss "Orca $SR_ORCA_MAJOR said the text unselected:
$to_caller"
  before "selected" "Call taken by" "$to_combo" \
    && sr_miss "Orca $SR_ORCA_MAJOR said the prompt selected before Call taken by:
$to_combo"
fi

# Alt+N turns a page as the record browser does: the focus to Company and,
# with Qt 6.8, the page announced. What is heard first
# takes the time a key 3 s later cuts into (the README's note on paging
# every 3 s): Orca 43 plays its echo of the Alt key in full before the
# control's report, whatever comes; Orca 48 says the control in full and
# only then the announced page.
mark
pressed=$(date +%s.%N)
e2e_key alt+n
heard "Company"
quiet
# spoken_at PATTERN: when the first message since the key that holds
# PATTERN began and ended, in seconds after the key.
spoken_at() {
  speech_outcomes | awk -F'\t' -v since="$heard_from" -v pressed="$pressed" -v pattern="$1" '
    NR > since && $1 == "played" && $5 ~ pattern { printf "%.2f %.2f\n", $3 - pressed, $4 - pressed; exit }'
}
control=$(spoken_at "^Company")
if [ "${SR_ORCA_MAJOR:-0}" -lt 45 ]; then
  echo_at=$(spoken_at "alt")
  if [ -n "$echo_at" ] && [ -n "$control" ] && awk -v e="${echo_at#* }" -v c="${control% *}" 'BEGIN { exit !(c >= e) }'; then
    e2e_log "Orca 43: the Alt echo played to ${echo_at#* } s after the key, Company's report began at ${control% *} s"
  else
    sr_miss "Orca 43 did not play its Alt echo in full ahead of Company's report:
$(played_since)"
  fi
else
  page=$(spoken_at "^Record 2 of 3")
  if [ -n "$page" ] && [ -n "$control" ] && awk -v p="${page% *}" -v c="${control#* }" 'BEGIN { exit !(p >= c) }'; then
    e2e_log "Orca $SR_ORCA_MAJOR: Company's report ended ${control#* } s after the key, the page's at ${page#* } s"
  else
    sr_miss "Orca $SR_ORCA_MAJOR did not play Company's report in full ahead of the announced page:
$(played_since)"
  fi
fi

sr_report
sr_stop
sr_verdict
e2e_pass
