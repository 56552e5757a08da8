#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Two copies of the real program on one PrevCallers.dat, as a user who starts
# it twice (or two desk PCs on one shared folder), both as the unprivileged
# user:
# - both press Submit while the first one's disk is slow (each flush to
#   stable storage delayed under strace): both calls are stored, each once,
#   with one blank record behind them, and both copies said so;
# - one copy's browser shows record 1 while the other deletes all records and
#   submits two calls; Next in the first copy does not write its stale record
#   over the new call, says why, and the file keeps the other copy's calls.
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

user=65534
# Each flush of the slow copy waits this long (microseconds): the whole
# append then takes about twice as long, well inside the time a second copy
# waits for the first to finish.
slow_flush=1200000

e2e_begin
command -v strace >/dev/null 2>&1 || e2e_fail "strace is not installed (scripts/deps installs it)"
chown "$user:$user" "$E2E_WORK"
data="$E2E_WORK/PrevCallers.dat"
blank=$(e2e_padded_hex '' 830)

# count_windows TITLE: how many visible windows have exactly this title.
count_windows() {
  e2e_windows "$1" | grep -c . || true
}

# wait_windows TITLE N [TIMEOUT]: waits until N windows have this title.
wait_windows() {
  local limit=${3:-20}
  local deadline=$((SECONDS + limit))
  until [ "$(count_windows "$1")" -ge "$2" ]; do
    [ "$SECONDS" -le "$deadline" ] || e2e_fail "fewer than $2 windows \"$1\" after ${limit}s"
    sleep 0.1
  done
}

# company_of N: the Company field of record N, spaces trimmed.
company_of() {
  LC_ALL=C dd if="$data" bs=1 skip=$(( ($1 - 1) * 830 )) count=20 2>/dev/null | sed 's/ *$//'
}

# answer_boxes TITLE EXCEPT_ID...: presses OK (Enter) in every window of that
# title that is none of EXCEPT_ID, and waits until they are gone.
answer_boxes() {
  local title=$1 id skip keep
  shift
  for id in $(e2e_windows "$title"); do
    keep=""
    for skip in "$@"; do [ "$id" = "$skip" ] && keep=1; done
    [ -n "$keep" ] && continue
    e2e_activate "$id"
    e2e_key Return
    e2e_wait_gone "$id" 10
  done
}

# --- Two Submits at once, one copy on a slow disk -----------------------

e2e_start_copy "$user"
e2e_wait_window Dialvane 30
fast=$E2E_WINDOW
slow_log="$E2E_TMP/slow.strace"
e2e_start_copy "$user" strace -f -qq -o "$slow_log" -P "$data" -e trace=fdatasync \
  -e inject=fdatasync:delay_exit=$slow_flush
e2e_wait_window Dialvane 30 "$fast"
slow=$E2E_WINDOW

e2e_activate "$slow"
e2e_type "Slow copy"
e2e_activate "$fast"
e2e_type "Fast copy"

e2e_activate "$slow"
e2e_key alt+s
# The slow copy is now inside its first delayed flush: its success box is not
# there yet, and strace has seen it start the flush.
sleep 0.5
[ "$(count_windows Dialvane)" -eq 2 ] || e2e_fail "the slow copy finished its Submit within 0.5 s: it was not slow"
grep -q 'fdatasync(' "$slow_log" || e2e_fail "the slow copy has not begun a flush of the data file 0.5 s after Submit"
e2e_activate "$fast"
e2e_key alt+s

# Two success boxes, titled as the program; no error box.
wait_windows Dialvane 4 30
[ "$(count_windows "Error writing to file")" -eq 0 ] || e2e_fail "a copy could not store its call"
answer_boxes Dialvane "$fast" "$slow"
# Both of the slow copy's flushes of its append were delayed.
flushes=$(grep -c 'fdatasync(' "$slow_log" || true)
[ "$flushes" -ge 2 ] || e2e_fail "the slow copy flushed the data file $flushes times for its append, not 2"

[ -f "$data" ] || e2e_fail "no PrevCallers.dat after two Submits"
size=$(stat -c %s "$data")
[ "$size" -eq 2490 ] || e2e_fail "PrevCallers.dat is $size bytes after two confirmed calls, not 2490"
first=$(company_of 1)
second=$(company_of 2)
[ "$first" = "Slow copy" ] || e2e_fail "record 1 holds \"$first\", not the call submitted first"
[ "$second" = "Fast copy" ] || e2e_fail "record 2 holds \"$second\": the second copy's confirmed call is lost"
[ "$(e2e_hex "$data" 1660 830)" = "$blank" ] || e2e_fail "record 3 is not the blank record"

# --- A stale browser against another copy's Delete all and new calls ----

# The slow copy browses; nothing of it is slow now but its flushes.
e2e_activate "$slow"
e2e_key alt+v
e2e_wait_window "Record  1 of  2" 20
browser_slow=$E2E_WINDOW

e2e_activate "$fast"
e2e_key alt+v
e2e_wait_window "Record  1 of  2" 20 "$browser_slow"
browser_fast=$E2E_WINDOW
e2e_delete_all "$browser_fast"
e2e_wait_window "View records - there are no records to view" 20
empty=$E2E_WINDOW
e2e_activate "$empty"
e2e_key space    # Close has the focus in the empty browser
e2e_wait_gone "$empty" 10
[ "$(stat -c %s "$data")" -eq 0 ] || e2e_fail "Delete all left $(stat -c %s "$data") bytes"

for company in "New one" "New two"; do
  e2e_activate "$fast"
  e2e_key ctrl+a
  e2e_type "$company"
  e2e_key alt+s
  wait_windows Dialvane 3 20
  answer_boxes Dialvane "$fast" "$slow"
done
[ "$(stat -c %s "$data")" -eq 2490 ] || e2e_fail "the two new calls did not make a file of 2490 bytes"
after_new=$(e2e_hex "$data" 0 2490)

# The stale browser still shows the old record 1; Next must not write it back
# over "New one", and must say that the file changed.
e2e_activate "$browser_slow"
e2e_key alt+n
e2e_wait_window Error 10
[ "$(e2e_hex "$data" 0 2490)" = "$after_new" ] \
  || e2e_fail "Next in the stale browser changed the file: now record 1 is \"$(company_of 1)\""

e2e_pass
