#!/usr/bin/env bash
# This file is part of Ostrel. Copyright (C) 2026 The Ostrel developers.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Stops the Prosody that start.sh left in RUN_DIR, by the pid in its pidfile.
# Usage: stop.sh RUN_DIR
set -u
dir=${1:?run folder}
pidfile="$dir/prosody.pid"
[ -s "$pidfile" ] || exit 0
pid=$(tr -dc 0-9 <"$pidfile")
[ -n "$pid" ] || exit 0
# Only a prosody of this run folder: a stale pidfile may name a reused pid.
if [ -r "/proc/$pid/cmdline" ] && tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF "$dir/prosody.cfg.lua"; then
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null
  fi
fi
rm -f "$pidfile"
exit 0
