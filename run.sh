#!/usr/bin/env bash
# This file is part of Ostrel. Copyright (C) 2026 The Ostrel developers.
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the build needs, builds, and starts the program from the build's installation tree
# against the demo world (tools/demo), which it stops again when the program quits.
set -eu
cd "$(dirname "$0")"
./tools/scripts/ensure-packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)" >/dev/null
exec tools/demo/run-demo.sh build "$@"
