#!/usr/bin/env bash
# This file is part of Ostrel. Copyright (C) 2026 The Ostrel developers.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Starts the Prosody of a run folder that start.sh made, with the data it stored, and waits
# until it takes connections (a test stops it with stop.sh in between).
# Usage: resume.sh RUN_DIR
set -u
dir=${1:?run folder}
here=$(cd "$(dirname "$0")" && pwd)
dir=$(cd "$dir" && pwd)
port=$(tr -dc 0-9 <"$dir/port")

prosody --config "$dir/prosody.cfg.lua" -D >>"$dir/stdout.log" 2>&1 || true

for _ in $(seq 100); do
  if [ -s "$dir/prosody.pid" ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    exit 0
  fi
  sleep 0.1
done
echo "resume.sh: prosody did not come up on port $port" >&2
cat "$dir/stdout.log" "$dir/prosody.log" "$dir/prosody.err" 2>/dev/null | tail -n 30 >&2
"$here/stop.sh" "$dir" >/dev/null 2>&1 || true
exit 1
