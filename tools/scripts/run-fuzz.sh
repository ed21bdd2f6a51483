#!/usr/bin/env bash
# This file is part of Ostrel. Copyright (C) 2026 The Ostrel developers.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Runs every libFuzzer target of a fuzz build: first once over its seed corpus (a replay of
# every input that ever found a fault), then for OSTREL_FUZZ_SECONDS (default 30) from it,
# OSTREL_FUZZ_JOBS (default 4) targets at a time. A finding fails the run and its input is
# printed, to be added to the target's corpus.
# Usage: run-fuzz.sh <fuzz build folder>
set -u
build=$(cd "${1:?usage: run-fuzz.sh <fuzz build folder>}" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${OSTREL_FUZZ_SECONDS:-30}
jobs=${OSTREL_FUZZ_JOBS:-4}
bin="$build/fuzz-bin"
out=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-fuzz.XXXXXX")
trap 'rm -rf "$out"' EXIT

# Slow unwinding, as in the sanitizer tests: the suppressions name frames of the toolkit's
# libraries that a fast unwind does not see.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:fast_unwind_on_malloc=0:malloc_context_size=16"
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export OSTREL_INSTALL_DIR="$build/install-tree"

# One target: replay, then fuzz. Its own home and temporary folder keep it off the user's
# files; its lines go to its own log.
fuzz_one() {
  local exe=$1 name work seeds
  name=$(basename "$exe")
  work="$out/$name"
  mkdir -p "$work/corpus" "$work/home" "$work/tmp"
  seeds=$(cat "$exe.corpus")
  export HOME="$work/home" TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/home/.config"
  export XDG_RUNTIME_DIR="$work/home/run" OSTREL_REGISTRY_USER="$work/home/user.ini"
  export OSTREL_REGISTRY_MACHINE="$work/home/machine.ini"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  local flags=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "-artifact_prefix=$work/")
  if ! "$exe" "${flags[@]}" -runs=0 "$seeds" >"$work/replay.log" 2>&1; then
    echo "FAILED $name: an input of its corpus fails" >"$work/result"
    return
  fi
  if ! "$exe" "${flags[@]}" -max_total_time="$seconds" "$work/corpus" "$seeds" >"$work/fuzz.log" 2>&1; then
    echo "FAILED $name: found an input that fails" >"$work/result"
    return
  fi
  echo "ok $name" >"$work/result"
}
export -f fuzz_one
export out seconds

shopt -s nullglob
targets=()
for exe in "$bin"/fuzz_*; do
  [ -x "$exe" ] && [ -f "$exe.corpus" ] && targets+=("$exe")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $bin" >&2
  exit 1
fi
echo "fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at a time"
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$1"' _ {}

rc=0
for exe in "${targets[@]}"; do
  name=$(basename "$exe")
  work="$out/$name"
  result=$(cat "$work/result" 2>/dev/null || echo "FAILED $name: no result")
  echo "$result"
  case "$result" in ok*) continue ;; esac
  rc=1
  for log in "$work/replay.log" "$work/fuzz.log"; do
    [ -f "$log" ] && grep -E -A30 'ERROR|WARNING|runtime error|deadly signal|Test unit written' "$log" | head -n 60
  done
  for found in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* "$work"/slow-unit-*; do
    echo "--- the input ($(basename "$found"), $(stat -c %s "$found") bytes; add it to fuzz/${name#fuzz_}/corpus/):"
    base64 -w 76 "$found" | head -n 40
  done
done
exit $rc
