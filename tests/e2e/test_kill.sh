#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program, killed with SIGKILL at random moments while calls are
# being submitted, never loses or damages a call whose "Data saved
# successfully" box was shown, and the next Submit, in a fresh start, stores
# its call behind everything already in the file.
#   KILL_ROUNDS  rounds (default 24)
#   KILL_SEED    seed for the random moments (default: from the clock, printed)
# e2e: long
# e2e: x11 only (xdotool's own key and window commands, for their speed)
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

E2E_TIMEOUT=${E2E_TIMEOUT:-170}
rounds=${KILL_ROUNDS:-24}
seed=${KILL_SEED:-$(( $(date +%s) % 32768 ))}
RANDOM=$seed
e2e_log "seed $seed (KILL_SEED=$seed repeats the moments), $rounds rounds"

e2e_begin
data="$E2E_WORK/PrevCallers.dat"
blank=$(e2e_padded_hex '' 830)

# Each call differs only in its company, typed into cboCompany, where the
# focus starts and where Submit puts it back; the rest of the form is as
# the program starts it.
record_hex() {
  printf '%s%s%s' "$(e2e_padded_hex "$1" 20)" "${blank:0:$((2 * 790))}" "$(e2e_padded_hex '(Select a name)' 20)"
}

confirmed=()  # companies whose success box was shown
submitted=()  # every company whose Submit was pressed, in order
snapshot="$E2E_TMP/before.dat"
: >"$snapshot"

alive() { [ -n "$E2E_APP_PID" ] && kill -0 "$E2E_APP_PID" 2>/dev/null; }

# ended: the program is gone without kill_app; only the SIGKILL that strace
# sends is expected, so anything else (a crash, an abort) fails the test.
ended() {
  local status
  [ -n "$E2E_APP_PID" ] || return 1
  wait "$E2E_APP_PID" 2>/dev/null
  status=$?
  E2E_APP_PID=""
  [ "$status" -eq 137 ] || e2e_fail "the program ended by itself, status $status"
  return 1
}

# xdo ARG...: xdotool, bounded; a failure while the program runs fails the test.
xdo() {
  timeout 10 xdotool "$@" 2>/dev/null && return 0
  alive && e2e_fail "xdotool $* failed"
  ended
}

kill_app() {
  [ -n "$E2E_APP_PID" ] || return 0
  # Under strace the program is the tracer's child: it goes first.
  local child
  for child in $(pgrep -P "$E2E_APP_PID"); do kill -KILL "$child" 2>/dev/null; done
  kill -KILL "$E2E_APP_PID" 2>/dev/null
  wait "$E2E_APP_PID" 2>/dev/null
  E2E_APP_PID=""
}

# other_window MAIN: id of a visible "Dialvane" window that is not MAIN.
other_window() {
  local id
  for id in $(e2e_windows Dialvane); do
    [ "$id" != "$1" ] && { echo "$id"; return 0; }
  done
  return 1
}

now_us() { echo "${EPOCHREALTIME/./}"; }
file_size() { stat -c %s "$data" 2>/dev/null || echo -1; }

# How long after Alt+S the file grows by the new blank record (the button's
# press animation comes first); measured on every Submit that is not killed,
# so that kills can aim at the write itself.
write_after_ms=""

# submit_one MAIN COMPANY KILL_AFTER_MS: types the company and presses Alt+S.
# With KILL_AFTER_MS >= 0 the program is killed that long after the key;
# otherwise the success box is waited for and closed. Returns 1 once the
# program is gone.
submit_one() {
  local main=$1 company=$2 kill_ms=$3 box="" i size start
  alive || { ended; return 1; }
  xdo key --delay 20 ctrl+a || return 1
  xdo type --delay 20 -- "$company" || return 1
  alive || { ended; return 1; }
  submitted+=("$company")
  size=$(file_size)
  start=$(now_us)
  xdo key alt+s || return 1
  if [ "$kill_ms" -ge 0 ]; then
    sleep "$(printf '%d.%03d' $((kill_ms / 1000)) $((kill_ms % 1000)))"
    kill_app
    return 1
  fi
  for i in $(seq 1 2500); do
    [ "$(file_size)" != "$size" ] && { write_after_ms=$(( ($(now_us) - start) / 1000 )); break; }
    alive || { ended; return 1; }
    sleep 0.002
  done
  for i in $(seq 1 100); do
    box=$(other_window "$main") && break
    alive || { ended; return 1; }
    sleep 0.05
  done
  [ -n "$box" ] || e2e_fail "no success box for \"$company\" within 5 s"
  confirmed+=("$company")
  # The box takes the focus as it opens; activate it only if Return missed it.
  timeout 10 xdotool key Return 2>/dev/null
  for i in $(seq 1 40); do
    other_window "$main" >/dev/null || return 0
    alive || { ended; return 1; }
    [ "$i" -eq 10 ] && { timeout 5 xdotool windowactivate --sync "$box" >/dev/null 2>&1; timeout 5 xdotool key Return 2>/dev/null; }
    sleep 0.05
  done
  e2e_fail "the success box for \"$company\" did not close"
}

# The checks after a kill, each on the file as hex ($hex, $size bytes) and the
# snapshot taken after the round before ($before, $before_size bytes).

# check_kept ROUND: everything that was in the file before this round is
# still there, but for a trailing blank record, which a call may replace.
check_kept() {
  local round=$1 keep=$before_size whole last_from tail
  whole=$(( (before_size + 829) / 830 ))
  if [ "$whole" -gt 0 ]; then
    last_from=$(( (whole - 1) * 830 ))
    tail=${before:$((2 * last_from))}
    [ "$tail" = "${blank:0:${#tail}}" ] && keep=$last_from
  fi
  [ "$size" -ge "$keep" ] || e2e_fail "round $round: the file shrank from $before_size to $size bytes"
  [ "${hex:0:$((2 * keep))}" = "${before:0:$((2 * keep))}" ] \
    || e2e_fail "round $round: bytes stored before this round were changed (first $keep bytes)"
}

# company_of RECORD_HEX: the company a record holds, without its padding.
company_of() {
  printf '%b' "$(printf '%s' "${1:0:40}" | sed 's/../\\x&/g')" | sed 's/ *$//'
}

# check_records ROUND: record by record, calls that were submitted, in their
# order, each whole; only the last record may be blank, and only a last
# record cut short by the kill may be partial. The companies go into found.
check_records() {
  local round=$1 records n last rec company next=0 j want
  records=$(( (size + 829) / 830 ))
  last=$((records - 1))
  found=()
  for ((n = 0; n < records; n++)); do
    rec=${hex:$((2 * 830 * n)):$((2 * 830))}
    if [ "$rec" = "${blank:0:${#rec}}" ]; then
      [ "$n" -eq "$last" ] || e2e_fail "round $round: record $((n + 1)) of $records is blank"
      continue
    fi
    company=$(company_of "$rec")
    for ((j = next; j < ${#submitted[@]}; j++)); do
      [ "${submitted[j]}" = "$company" ] && break
    done
    [ "$j" -lt "${#submitted[@]}" ] \
      || e2e_fail "round $round: record $((n + 1)) holds \"$company\", not a call submitted after the one before it"
    next=$((j + 1))
    want=$(record_hex "$company")
    if [ "${#rec}" -lt 1660 ]; then
      [ "$n" -eq "$last" ] || e2e_fail "round $round: record $((n + 1)) is short"
      [ "$rec" = "${want:0:${#rec}}" ] || e2e_fail "round $round: the partial last record is not a part of \"$company\""
    else
      [ "$rec" = "$want" ] || e2e_fail "round $round: record $((n + 1)) (\"$company\") is damaged"
    fi
    found+=("$company")
    [ "$n" -eq "$last" ] && [ "$hex" != "$before" ] && no_blank_after=$((no_blank_after + 1))
  done
}

# check_confirmed ROUND: every call whose success box was shown is in the file.
check_confirmed() {
  local round=$1 c f ok
  for c in "${confirmed[@]}"; do
    ok=0
    for f in "${found[@]}"; do [ "$f" = "$c" ] && { ok=1; break; }; done
    [ "$ok" -eq 1 ] || e2e_fail "round $round: \"$c\" was confirmed as saved but is not in the file"
  done
}

# check_file ROUND: the file after a kill; then it becomes the next snapshot.
check_file() {
  local round=$1 size=0 hex="" before before_size found=()
  [ -e "$data" ] && size=$(stat -c %s "$data")
  if [ "${#confirmed[@]}" -gt 0 ]; then
    [ "$size" -gt 0 ] || e2e_fail "round $round: calls were confirmed but PrevCallers.dat is empty or missing"
  fi
  [ -e "$data" ] && hex=$(od -An -v -tx1 "$data" | tr -d ' \n')
  before=$(od -An -v -tx1 "$snapshot" | tr -d ' \n')
  before_size=$(stat -c %s "$snapshot")
  check_kept "$round"
  check_records "$round"
  check_confirmed "$round"
  if [ -e "$data" ]; then cp "$data" "$snapshot"; else : >"$snapshot"; fi
}

# The gap between writing the call and writing its blank record is about a
# millisecond, too short to hit reliably from outside. Every third round
# therefore runs the program under strace, which sends it SIGKILL as it
# enters a named kind of operation on the data file itself (-P: what the
# program does to any other file, and in which order, does not count): a
# write into it (the call's, or its blank record's behind it) or the flush to
# disk before the success box, in the first or second Submit, taking the
# choices in turn. A choice is SYSCALL:OCCURRENCE on the data file.
kill_choices=(pwrite64:2 pwrite64:4 pwrite64:1 fdatasync:1 pwrite64:3 fdatasync:2)
injector="$E2E_TMP/killed_at"
injector_log="$E2E_TMP/killed_at.log"
make_injector() {
  local syscall=${1%:*} when=${1#*:}
  : >"$injector_log"
  printf '#!/bin/sh\nexec strace -f -q -o %q -P %q -e trace=%s -e inject=%s:signal=KILL:when=%d %q\n' \
    "$injector_log" "$data" "$syscall" "$syscall" "$when" "$DIALVANE_BIN" >"$injector"
  chmod +x "$injector"
}

# check_injected ROUND CHOICE: strace's log shows the kill at the chosen
# call: that many calls of the kind on the data file, the last one cut off
# ("= ?"), and the program killed by it. A round whose Submits never reached
# the call would otherwise pass as though the kill had been tested.
check_injected() {
  local round=$1 syscall=${2%:*} when=${2#*:} calls last
  calls=$(grep -c " $syscall(" "$injector_log" || true)
  # The last of them, or its end when another thread's line came between.
  last=$(grep -E " $syscall\(| <\.\.\. $syscall resumed>" "$injector_log" | tail -n 1)
  [ "$calls" -eq "$when" ] \
    || e2e_fail "round $round: the kill at $2 never fired: $calls $syscall calls on the data file"
  case $last in
    *"= ?"*) ;;
    *) e2e_fail "round $round: the $syscall the kill aimed at completed: $last" ;;
  esac
  grep -q '+++ killed by SIGKILL +++' "$injector_log" \
    || e2e_fail "round $round: the program was not killed at $2"
}
have_strace=0
command -v strace >/dev/null 2>&1 && have_strace=1
[ "$have_strace" -eq 1 ] || e2e_log "no strace: the rounds that kill inside the store's writes are left out"

kills_in_submit=0
injected=0
no_blank_after=0  # kills that left a call without its trailing blank record
for ((round = 1; round <= rounds; round++)); do
  inject=0
  if [ "$have_strace" -eq 1 ] && [ $((round % 3)) -eq 0 ]; then
    inject=${kill_choices[injected % ${#kill_choices[@]}]}
    injected=$((injected + 1))
    make_injector "$inject"
    e2e_log "round $round: killed at $inject on the data file"
    e2e_start_app "$injector"
  else
    e2e_start_app
  fi
  # A kill while the program is still starting counts as a moment too.
  if [ "$inject" = 0 ] && [ $((RANDOM % 8)) -eq 0 ]; then
    sleep "$(printf '0.%03d' $((RANDOM % 400)))"
    kill_app
    check_file "$round"
    continue
  fi
  e2e_wait_window Dialvane 30
  main=$E2E_WINDOW
  timeout 10 xdotool windowactivate --sync "$main" >/dev/null 2>&1 \
    || timeout 10 xdotool windowfocus --sync "$main" >/dev/null 2>&1
  e2e_wait_focus "$main"
  # Up to three Submits; each may be the one killed: at any moment of the
  # 200 ms after its key, or aimed at the gap between the call and its blank
  # record, in the few milliseconds before the last Submit was seen writing
  # the blank record. A round whose Submits all complete ends with a kill at
  # a random moment.
  for ((call = 1; call <= 3; call++)); do
    kill_ms=-1
    if [ "$inject" = 0 ] && [ $((RANDOM % 3)) -eq 0 ]; then
      if [ -n "$write_after_ms" ] && [ $((RANDOM % 3)) -ne 0 ]; then
        kill_ms=$((write_after_ms - 6 + RANDOM % 7))
        [ "$kill_ms" -ge 0 ] || kill_ms=0
      else
        kill_ms=$((RANDOM % 201))
      fi
      kills_in_submit=$((kills_in_submit + 1))
    fi
    submit_one "$main" "$(printf 'R%02d-C%d' "$round" "$call")" "$kill_ms" || break
  done
  if [ "$inject" != 0 ]; then
    alive && e2e_fail "round $round: the program outlived its Submits: the kill at $inject never fired"
    check_injected "$round" "$inject"
  elif alive; then
    sleep "$(printf '0.%03d' $((RANDOM % 300)))"
    kill_app
  fi
  check_file "$round"
done

# After the last kill the program still appends behind the last call.
e2e_start_app
e2e_wait_window Dialvane 30
main=$E2E_WINDOW
e2e_activate "$main"
submit_one "$main" "Final" -1 || e2e_fail "the program ended during the last Submit"
size=$(stat -c %s "$data")
[ "$(e2e_hex "$data" $((size - 830)) 830)" = "$blank" ] || e2e_fail "the last Submit left no trailing blank record"
[ "$(e2e_hex "$data" $((size - 1660)) 830)" = "$(record_hex Final)" ] \
  || e2e_fail "the last Submit's call is not just before the trailing blank record"
check_file final
kill_app

e2e_log "${#confirmed[@]} calls confirmed and found intact, ${#submitted[@]} submitted," \
  "$kills_in_submit timed kills inside a Submit, $injected by strace on the data file," \
  "$no_blank_after left a call without its blank record," \
  "file $(stat -c %s "$data") bytes"
e2e_pass
