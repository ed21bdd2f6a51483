#!/usr/bin/env bash
# This file is part of Ostrel. Copyright (C) 2026 The Ostrel developers.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The program signed in to the demo world and left alone for a while: how often its main loop
# wakes, the CPU it uses, and which timers ran. Run under an X server, for example
#   xvfb-run -a bench/idle/measure-idle.sh BUILD_DIR [SECONDS]
# BUILD_DIR is a build folder with the benchmarks (-DOSTREL_BENCH=ON); SECONDS defaults to 60.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-60}
top=$(cd "$here/../.." 2>/dev/null && [ -f tools/demo/world.sh ] && pwd || grep -m1 '^CMAKE_HOME_DIRECTORY' "$build/CMakeCache.txt" | cut -d= -f2)
census_lib="$build/bench/idle/libostrel-timer-census.so"
[ -f "$census_lib" ] || census_lib=$(find "$build/bench/idle" -name '*timer-census*.so' | head -n1)
dir=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-idle.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  "$top/tools/demo/world.sh" stop "$dir/world" >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap cleanup EXIT

OSTREL_DEMO_FRIENDS=off "$top/tools/demo/world.sh" start "$dir/world" "$build" >"$dir/world.log" 2>&1
set -a
. "$dir/world/env"
set +a
if command -v trayer >/dev/null; then
  trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel --height 24 \
    --SetDockType true --transparent false >"$dir/trayer.log" 2>&1 &
  pids+=($!)
  sleep 0.5
fi

OSTREL_TIMER_CENSUS="$dir/census.txt" LD_PRELOAD="$census_lib" \
  "$build/install-tree/ostrel" --debug >"$dir/program.log" 2>&1 &
program=$!
pids+=($program)

window=""
for _ in $(seq 200); do
  window=$(xdotool search --onlyvisible --name '^Ostrel Sign-In$' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "no sign-in window" >&2; tail -n 20 "$dir/program.log" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + 160)) $((Y + 191)) click 1
xdotool type --delay 20 "$OSTREL_DEMO_EMAIL"
xdotool mousemove $((X + 160)) $((Y + 251)) click 1
xdotool type --delay 20 "$OSTREL_DEMO_PASSWORD"
xdotool key Return
for _ in $(seq 300); do
  grep -q 'Roster in the buddy list' "$dir/program.log" && break
  sleep 0.1
done
grep -q 'Roster in the buddy list' "$dir/program.log" || { echo "did not sign in" >&2; tail -n 20 "$dir/program.log" >&2; exit 1; }
# The pointer leaves the windows; the program settles.
xdotool mousemove 0 0
sleep 5

main_switches() { awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {n += $2} END {print n}' "/proc/$program/task/$program/status"; }
main_cpu_ns() { awk '{print $1}' "/proc/$program/task/$program/schedstat"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$program/stat"; }
kill -USR1 "$program"
w0=$(main_switches); n0=$(main_cpu_ns); c0=$(cpu_ticks); t0=$(date +%s.%N)
sleep "$seconds"
w1=$(main_switches); n1=$(main_cpu_ns); c1=$(cpu_ticks); t1=$(date +%s.%N)
kill -USR2 "$program"
# The count is written when the next timer runs.
for _ in $(seq 400); do [ -s "$dir/census.txt" ] && break; sleep 0.1; done

hz=$(getconf CLK_TCK)
awk -v w0="$w0" -v w1="$w1" -v n0="$n0" -v n1="$n1" -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$hz" 'BEGIN {
  m = (t1 - t0) / 60
  printf "signed in and idle for %.1f s\n", t1 - t0
  printf "  main-loop wake-ups  %d (%.1f a minute)\n", w1 - w0, (w1 - w0) / m
  printf "  main-thread CPU     %.1f ms (%.1f ms a minute)\n", (n1 - n0) / 1e6, (n1 - n0) / 1e6 / m
  printf "  process CPU         %.0f ms (in ticks of %.0f ms)\n", (c1 - c0) * 1000 / hz, 1000 / hz
}'
echo "  timers that ran (runs, function):"
if [ -s "$dir/census.txt" ]; then
  while read -r n lib off; do
    name=$(addr2line -f -C -e "$lib" "$off" 2>/dev/null | head -n1)
    [ "$name" = "??" ] || [ -z "$name" ] && name="$(basename "$lib")+$off"
    printf "    %5d  %s (%s)\n" "$n" "$name" "$(basename "$lib")"
  done <"$dir/census.txt" | sort -rn
else
  echo "    (no census written)"
fi
