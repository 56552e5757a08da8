# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# shellcheck disable=SC2034
# The Orca screen reader with real speech for the screen-reader tests, after
# lib.sh: the test's own session bus and accessibility bus, a PulseAudio
# server whose only sink is a null sink (it takes sound at the pace it would
# play, so speech takes the time it takes, and nothing is heard), and a
# speech-dispatcher with espeak-ng that plays into it and logs every message.
# All of them live in the test's own runtime folder, so two runs never share
# a server. Two records of what happens:
#   - what Orca decided to say: the SPEECH OUTPUT lines of its debug log
#     (said, said_re, said_since_mark, first_said_since_mark);
#   - what was played in full, cut or never played: speech-dispatcher's own
#     log, read by speech_log.py (heard, heard_cut, played_since).
# The sourcing test calls sr_start after e2e_begin, and sr_stop before e2e_pass.

for tool in orca dbus-daemon python3 pulseaudio pactl speech-dispatcher; do
  command -v "$tool" >/dev/null 2>&1 || e2e_fail "$tool is not installed (scripts/deps installs the test packages)"
done
[ -x /usr/lib/speech-dispatcher-modules/sd_espeak-ng ] \
  || e2e_fail "speech-dispatcher's espeak-ng module is not installed (package speech-dispatcher-espeak-ng)"
SR_BUS_LAUNCHER=""
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  [ -x "$candidate" ] && SR_BUS_LAUNCHER=$candidate && break
done
[ -n "$SR_BUS_LAUNCHER" ] || e2e_fail "at-spi-bus-launcher is not installed (package at-spi2-core)"

SR_PIDS=()
SR_SOCKETS=""
# Orca, the speech server, the sound server and the buses go before the X
# server does, the last started first.
sr_stop() {
  local i pid
  for ((i = ${#SR_PIDS[@]} - 1; i >= 0; i--)); do
    pid=${SR_PIDS[i]}
    kill "$pid" 2>/dev/null
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  SR_PIDS=()
  [ -n "$SR_SOCKETS" ] && rm -rf "$SR_SOCKETS"
  SR_SOCKETS=""
}

# sr_wait_for SECONDS WHAT COMMAND...: until COMMAND succeeds.
sr_wait_for() {
  local limit=$1 what=$2 deadline
  shift 2
  deadline=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -le "$deadline" ] || e2e_fail "$what did not start within ${limit}s"
    sleep 0.1
  done
}

sr_start() {
  e2e_status=0
  trap 'e2e_status=$?; sr_stop; (exit "$e2e_status"); e2e_cleanup' EXIT

  # A home of its own: Orca starts with its default settings and writes nowhere else.
  export HOME="$E2E_TMP/home" XDG_RUNTIME_DIR="$E2E_TMP/runtime"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

  # The test's own session bus; the accessibility bus is started from it.
  dbus-daemon --session --nofork --nopidfile --print-address=9 9>"$E2E_TMP/bus.address" \
    >"$E2E_TMP/dbus.log" 2>&1 &
  SR_PIDS+=($!)
  sr_wait_for 5 "the D-Bus session bus" test -s "$E2E_TMP/bus.address"
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$E2E_TMP/bus.address")
  export DBUS_SESSION_BUS_ADDRESS
  "$SR_BUS_LAUNCHER" --launch-immediately >"$E2E_TMP/atspi.log" 2>&1 &
  SR_PIDS+=($!)

  # The servers' sockets: in a folder of the test's own with a short name,
  # as a socket's path is limited to 107 bytes.
  SR_SOCKETS=$(mktemp -d /tmp/dialvane-sr.XXXXXX) || e2e_fail "no folder for the speech sockets"
  # The sound server: no configuration of the machine's, only its socket
  # and the null sink.
  export PULSE_SERVER="unix:$SR_SOCKETS/pulse"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disallow-module-loading \
    --log-target="file:$E2E_TMP/pulseaudio.log" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$SR_SOCKETS/pulse" \
    -L "module-null-sink sink_name=silent" >"$E2E_TMP/pulseaudio.out" 2>&1 &
  SR_PIDS+=($!)
  sr_wait_for 10 "PulseAudio" pactl info

  # The speech server: a configuration of the test's own, logging each message.
  local speech_conf="$E2E_TMP/speechd" speech_socket="$SR_SOCKETS/speechd"
  SR_SPEECH_LOG="$E2E_TMP/speechd/speech-dispatcher.log"
  mkdir -p "$speech_conf"
  {
    echo 'LogLevel 5'
    echo "LogDir \"$speech_conf\""
    echo 'AudioOutputMethod "pulse"'
    echo 'AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"'
    echo 'DefaultModule espeak-ng'
    echo 'DefaultLanguage "en"'
    # The symbol tables Debian's configuration reads, which Orca counts on.
    grep -E '^(SymbolsPreproc|SymbolsPreprocFile) ' /etc/speech-dispatcher/speechd.conf
    echo 'Include "/etc/speech-dispatcher/clients/*.conf"'
  } >"$speech_conf/speechd.conf"
  [ -d /etc/speech-dispatcher/modules ] && ln -s /etc/speech-dispatcher/modules "$speech_conf/modules"
  unset "${!SPEECHD_@}"
  speech-dispatcher --run-single --timeout 0 --log-level 5 --log-dir "$speech_conf" --config-dir "$speech_conf" \
    --communication-method unix_socket --socket-path "$speech_socket" --pid-file "$SR_SOCKETS/speechd.pid" \
    >"$E2E_TMP/speechd.out" 2>&1 &
  SR_PIDS+=($!)
  sr_wait_for 10 "speech-dispatcher" test -S "$speech_socket"
  # Orca's client finds the server here, and never starts one of its own.
  export SPEECHD_ADDRESS="unix_socket:$speech_socket"

  # Qt bridges to AT-SPI without asking the desktop's settings.
  export QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  SR_ORCA_LOG="$E2E_TMP/orca.log"
  local python_dir="$E2E_TMP/orca-python"
  mkdir -p "$python_dir"
  cp "$E2E_ROOT/tests/e2e/orca_sitecustomize.py" "$python_dir/sitecustomize.py"
  # Never --replace, which ends every Orca of the user, another test's too.
  # Orca refuses to start beside another Orca of the same user, so, as root,
  # it runs in a process namespace of its own, where it sees no other.
  local orca_command=(orca --debug-file "$SR_ORCA_LOG")
  if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null 2>&1; then
    orca_command=(unshare --pid --fork --kill-child --mount-proc --propagation unchanged "${orca_command[@]}")
  fi
  DIALVANE_ORCA_SPEECH=1 DIALVANE_ORCA_LOG="$SR_ORCA_LOG" PYTHONPATH="$python_dir" "${orca_command[@]}" \
    >"$E2E_TMP/orca.out" 2>&1 &
  SR_PIDS+=($!)
  local orca_pid=$!
  # Ready once its listeners are registered and it enters its event loop:
  # Orca 43 and 48 say so in different words.
  local deadline=$((SECONDS + 30))
  until grep -aqE "ORCA: ATSPI registry initialized|ORCA: Starting Atspi main event loop" "$SR_ORCA_LOG" 2>/dev/null; do
    kill -0 "$orca_pid" 2>/dev/null \
      || e2e_fail "Orca could not be started: $(tail -n 5 "$E2E_TMP/orca.out" "$SR_ORCA_LOG" 2>/dev/null)"
    [ "$SECONDS" -le "$deadline" ] || e2e_fail "Orca was not ready within 30s (log: $SR_ORCA_LOG)"
    sleep 0.1
  done
  grep -aq "SPEECH OUTPUT: 'Screen reader on.'" "$SR_ORCA_LOG" || e2e_fail "Orca did not say it was on (log: $SR_ORCA_LOG)"
  # Orca 45 and later say "button" where Orca 43 says "push button".
  SR_ORCA_MAJOR=$(orca --version 2>/dev/null | sed -n 's/^[^0-9]*\([0-9][0-9]*\)\..*/\1/p' | head -n 1)
  button="push button"
  [ "${SR_ORCA_MAJOR:-0}" -ge 45 ] && button="button"
  # Its first words reach the sound: the speech is real.
  heard "Screen reader on" 20 || e2e_fail "Orca's speech did not reach the sound server"
  e2e_log "Orca is running with speech (pid $orca_pid)"
}

# Three stored calls and the blank record behind them.
sr_three_calls() {
  {
    e2e_record "Acme Hydraulics" "Jo Penrose" "09:15:00" "01/02/2024" "Pump leaks" "Sent a seal" "Call back" "Ilse Varga"
    e2e_record "Borel Instruments" "Ana Lutz" "10:20:00" "02/02/2024" "No display" "Reset it" "None" "Ilse Varga"
    e2e_record "Cobalt Freight" "Sam Okoro" "11:30:00" "03/02/2024" "Late parcel" "Traced it" "None" "Tobias Ferrand"
    e2e_record "" "" "" "" "" "" "" ""
  } >"$E2E_WORK/PrevCallers.dat"
}

# What Orca decided to say.
spoken() { grep -a "SPEECH OUTPUT: " "$SR_ORCA_LOG" | sed 's/^.*SPEECH OUTPUT: //'; }
# spoken_after LINE: what Orca said after the log's LINE, each as
# "line:words", without the log's time stamps (a time would match them).
spoken_after() {
  grep -an "SPEECH OUTPUT: " "$SR_ORCA_LOG" | awk -F: -v from="$1" '$1 > from' \
    | sed 's/^\([0-9]*\):.*SPEECH OUTPUT: /\1:/'
}

# Orca speaks a little after each event; each step waits until it has.
# said TEXT [TIMEOUT]: waits for a SPEECH OUTPUT line holding TEXT that comes
# after the last one waited for, and moves past it.
spoken_upto=0
said() {
  local text=$1 limit=${2:-10} deadline line
  deadline=$((SECONDS + limit))
  while :; do
    line=$(spoken_after "$spoken_upto" | grep -F -- "$text" | head -n 1)
    if [ -n "$line" ]; then
      spoken_upto=${line%%:*}
      return 0
    fi
    [ "$SECONDS" -le "$deadline" ] || e2e_fail "Orca did not say \"$text\" in order; it said:
$(spoken)"
    sleep 0.1
  done
}

# said_re ERE: as said, for words that match the extended regular
# expression ERE as a whole ("'s ?'": the key s alone, as Orca 43 and 48 echo it).
said_re() {
  local pattern=$1 deadline=$((SECONDS + 10)) line
  while :; do
    line=$(spoken_after "$spoken_upto" | grep -E -- "^[0-9]+:($pattern)( ?\{.*)?\$" | head -n 1)
    if [ -n "$line" ]; then
      spoken_upto=${line%%:*}
      return 0
    fi
    [ "$SECONDS" -le "$deadline" ] || e2e_fail "Orca did not say /$pattern/ in order; it said:
$(spoken)"
    sleep 0.1
  done
}

# mark: what Orca says and what is played from here on is looked at by
# said_since_mark, first_said_since_mark, heard and played_since.
# (By the messages' order in speech-dispatcher's log, not their times:
# the times of its log entries do not always come in order.)
heard_from=0
mark() {
  spoken_upto=$(wc -l <"$SR_ORCA_LOG")
  heard_from=$(speech_outcomes | wc -l)
}

# said_since_mark TEXT...: each TEXT in some SPEECH OUTPUT line after the
# mark, in whatever order Orca took the reports; moves past the last of them.
said_since_mark() {
  local from=$spoken_upto text line last=$spoken_upto deadline=$((SECONDS + 10))
  for text in "$@"; do
    while :; do
      line=$(spoken_after "$from" | grep -F -- "$text" | head -n 1)
      [ -n "$line" ] && break
      [ "$SECONDS" -le "$deadline" ] || e2e_fail "Orca did not say \"$text\"; it said:
$(spoken)"
      sleep 0.1
    done
    [ "${line%%:*}" -gt "$last" ] && last=${line%%:*}
  done
  spoken_upto=$last
}

# first_said_since_mark TEXT: the first thing Orca says after the mark, key
# names apart, holds TEXT.
first_said_since_mark() {
  local text=$1 first deadline=$((SECONDS + 10))
  while :; do
    first=$(grep -an "SPEECH OUTPUT: " "$SR_ORCA_LOG" | awk -F: -v from="$spoken_upto" '$1 > from' \
      | grep -vE "SPEECH OUTPUT: '(left |right )?(alt|shift|control|tab|[a-z])'? ?'?" | head -n 1)
    [ -n "$first" ] && break
    [ "$SECONDS" -le "$deadline" ] || e2e_fail "Orca said nothing after the mark; it said:
$(spoken)"
    sleep 0.1
  done
  printf '%s\n' "$first" | grep -qF -- "$text" || e2e_fail "Orca's first words were not \"$text\" but:
${first#*SPEECH OUTPUT: }"
  said_since_mark "$text"
}

# What speech-dispatcher did with each message (speech_log.py's lines).
speech_outcomes() { python3 "$E2E_ROOT/tests/e2e/speech_log.py" "$SR_SPEECH_LOG"; }

# played_since: the messages queued since the mark, as "OUTCOME<TAB>WORDS",
# the key echoes among them.
played_since() {
  speech_outcomes | awk -F'\t' -v since="$heard_from" 'NR > since { print $1 "\t" $5 }'
}

# sr_miss MESSAGE: a check of what was heard failed; the test goes on, so
# that one run shows every miss, and sr_verdict fails it at the end.
SR_MISSES=0
sr_miss() {
  SR_MISSES=$((SR_MISSES + 1))
  printf 'MISS %s: %s\n' "$E2E_NAME" "$*" >&2
  return 1
}

# sr_verdict: fails the test if any check missed.
sr_verdict() {
  [ "$SR_MISSES" -eq 0 ] || e2e_fail "$SR_MISSES of the checks of what was heard missed (MISS lines above)"
}

# heard TEXT [TIMEOUT]: a message holding TEXT, queued since the mark, is
# played to its end within TIMEOUT seconds (default 10).
heard() {
  was_heard "$@" && return 0
  sr_miss "\"$1\" was not played in full; since the mark speech-dispatcher had:
$(played_since)"
}

# was_heard TEXT [TIMEOUT]: as heard, but only answers.
was_heard() {
  local text=$1 limit=${2:-10} deadline
  deadline=$((SECONDS + limit))
  until played_since | grep -F -- "$text" | grep -q '^played'; do
    [ "$SECONDS" -le "$deadline" ] || return 1
    sleep 0.2
  done
}

# quiet [TIMEOUT]: waits until nothing has been queued or playing for a
# second (the program tells some things a moment after the event), so what
# follows is heard on its own.
quiet() {
  local limit=${1:-15} deadline now count last=-1
  deadline=$((SECONDS + limit))
  while :; do
    now=$(speech_outcomes)
    count=$(printf '%s\n' "$now" | wc -l)
    if ! printf '%s\n' "$now" | grep -q '^pending'; then
      [ "$count" -eq "$last" ] && return 0
      last=$count
    else
      last=-1
    fi
    [ "$SECONDS" -le "$deadline" ] || e2e_fail "speech-dispatcher was still speaking after ${limit}s:
$(printf '%s\n' "$now" | grep '^pending')"
    sleep 1
  done
}

# sr_report: what was played, cut or never played in the whole test.
sr_report() {
  e2e_log "speech-dispatcher's messages (outcome, seconds from the first, words):"
  speech_outcomes | awk -F'\t' 'NR == 1 { t0 = $2 } { printf "  %-8s %7.2f  %s\n", $1, $2 - t0, $5 }' >&2
}
