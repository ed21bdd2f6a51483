#!/usr/bin/env bash
# This file is part of Ostrel. Copyright (C) 2026 The Ostrel developers.
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the build needs, builds, and runs the whole test suite twice: the normal
# build and the one with AddressSanitizer and UndefinedBehaviorSanitizer; then builds the
# fuzz targets with clang and runs each over its seed corpus and for OSTREL_FUZZ_SECONDS.
set -u
cd "$(dirname "$0")"
./tools/scripts/ensure-packages.sh || exit 1
jobs=$(nproc)
# Window and server tests keep real-time limits: run a few at a time so that a loaded
# machine does not turn waits into failures.
test_jobs=4

build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  if ! cmake --build "$dir" --parallel "$jobs" >"$dir.build.log" 2>&1; then
    grep -E -B2 -A12 'error|Error' "$dir.build.log" | head -n 200
    return 1
  fi
}

mkdir -p build build-asan build-fuzz
build build -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
build build-asan -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON || exit 1
build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DOSTREL_FUZZ=ON || exit 1

rc=0
echo "== normal build"
(cd build && ctest --output-on-failure --no-label-summary --parallel "$test_jobs") || rc=1
echo "== sanitizer build"
(cd build-asan && ctest --output-on-failure --no-label-summary --parallel "$test_jobs") || rc=1
echo "== fuzz targets"
./tools/scripts/run-fuzz.sh build-fuzz || rc=1
exit $rc
