# This file is part of Ostrel. Copyright (C) 2026 The Ostrel developers.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Sourced by run.sh and run-demo.sh: one demo world per folder. The script that runs a
# demo holds a lock beside its folder for as long as it runs; a second run finds the lock
# taken, says so and leaves the first one's world, program and build alone.
#   demo_lock DIR   takes the lock on descriptor 9 and returns 0, or reports the running
#                   demo and returns 1. Commands started while it is held close
#                   descriptor 9 (9>&-), so that nothing but this script holds it.
demo_lock() {
  local dir=$1 lock="$1.lock" holder
  mkdir -p "$(dirname "$lock")"
  exec 9>>"$lock"
  if flock -n 9; then
    printf '%s\n' "$$" >"$lock"
    export OSTREL_DEMO_LOCKED="$dir"
    return 0
  fi
  exec 9>&-
  holder=$(tr -dc 0-9 <"$lock" 2>/dev/null || true)
  cat <<MSG
The demo world in $dir is already running${holder:+ (process $holder)}.
Its program is in your system tray; quit it there or in the friends list before
starting the demo again. Nothing of the running demo was changed.
MSG
  return 1
}
