#!/usr/bin/env bash
# This file is part of Ostrel. Copyright (C) 2026 The Ostrel developers.
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the build needs, builds, and starts the program from the build's installation tree
# against the demo world (tools/demo), which it stops again when the program quits. While a demo
# runs, a second run.sh only says so: it neither rebuilds nor touches the running world.
set -eu
cd "$(dirname "$0")"
. tools/demo/lock.sh
demo_lock "${OSTREL_DEMO_DIR:-$PWD/build/demo}" || exit 0
./tools/scripts/ensure-packages.sh 9>&-
mkdir -p build
if ! cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >build/run.configure.log 2>&1 9>&-; then
  cat build/run.configure.log >&2
  exit 1
fi
cmake --build build --parallel "$(nproc)" 9>&-
exec tools/demo/run-demo.sh build "$@"
