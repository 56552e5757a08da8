# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the benchmarks that need a display of their own.
# bench_xvfb DIR: starts Xvfb, which picks a free display itself
# (-displayfd), so that runs side by side never race for a number; sets
# XVFB_PID and DISPLAY. Its log goes to DIR/xvfb.log; when it does not start
# within 20 s the script ends through its own die.
bench_xvfb() {
  local dir=$1 display=""
  mkfifo "$dir/displayfd"
  Xvfb -displayfd 7 -screen 0 1280x1024x24 -nolisten tcp -noreset 7>"$dir/displayfd" >"$dir/xvfb.log" 2>&1 &
  # shellcheck disable=SC2034 # for the script that sources this
  XVFB_PID=$!
  read -r -t 20 display <"$dir/displayfd" || true
  [ -n "$display" ] || die "Xvfb did not start: $(cat "$dir/xvfb.log")"
  export DISPLAY=":$display"
}
