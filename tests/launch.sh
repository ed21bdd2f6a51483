#!/usr/bin/env bash
# This file is part of Ostrel. Copyright (C) 2026 The Ostrel developers.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Runs one test executable in a fresh user folder and registry store, with an X server of its
# own (--x11), a system tray on it (--tray) and a session bus (--dbus) when asked.
# Usage: launch.sh [--x11] [--tray] [--dbus] -- program [args...]
set -u
x11=0 tray=0 dbus=0
while [ $# -gt 0 ]; do
  case "$1" in
    --x11) x11=1 ;;
    --tray) x11=1; tray=1 ;;
    --dbus) dbus=1 ;;
    --) shift; break ;;
    *) break ;;
  esac
  shift
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-test.XXXXXX")
export OSTREL_TEST_TMP="$tmp"
export HOME="$tmp/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$tmp/run"
export OSTREL_REGISTRY_USER="$tmp/registry/user.ini" OSTREL_REGISTRY_MACHINE="$tmp/registry/machine.ini"
# The toolkit's settings stay in memory: a settings back end's own thread reading the
# environment while a test changes it has crashed a test.
export GSETTINGS_BACKEND=memory
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$tmp/registry"
chmod 700 "$XDG_RUNTIME_DIR"
# Sounds play to ALSA's null device: test machines have no sound card. A test that listens to
# what was played writes its own device over this one.
printf 'pcm.!default {\n  type null\n}\n' >"$HOME/.asoundrc"
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
# A test Prosody that took a free port at its start (tests/fixtures/prosody.cmake) names it
# in its run folder.
if [ "${OSTREL_XMPP_PORT:-}" = 0 ] && [ -s "${OSTREL_XMPP_DIR:-}/port" ]; then
  OSTREL_XMPP_PORT=$(tr -dc 0-9 <"$OSTREL_XMPP_DIR/port")
  export OSTREL_XMPP_PORT
fi

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT

if [ "$x11" = 1 ]; then
  Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp -noreset 9>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
  if [ ! -s "$tmp/display" ]; then
    echo "launch.sh: the X server did not start" >&2
    cat "$tmp/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$(head -n1 "$tmp/display")"
fi

if [ "$tray" = 1 ]; then
  trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel --height 24 \
    --SetDockType true --transparent false >"$tmp/trayer.log" 2>&1 &
  pids+=($!)
  # The tray is ready once its manager selection has an owner.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1
    if xwininfo -root -tree 2>/dev/null | grep -q '"panel"'; then break; fi
    sleep 0.1
  done
  sleep 0.3
fi

if [ "$dbus" = 1 ]; then
  dbus-run-session -- "$@"
else
  "$@"
fi
status=$?

# Processes the test started and left running (they carry this run's OSTREL_TEST_TMP): ctest
# would wait for them, as they hold its output, until its time-out. Those still there once
# the ones that were ending have had their time are named, ended, and fail the test.
left_running() {
  local f p helper
  for f in $(grep -lzxF "OSTREL_TEST_TMP=$tmp" /proc/[0-9]*/environ 2>/dev/null); do
    p=${f#/proc/}; p=${p%/environ}
    for helper in "${pids[@]}"; do [ "$p" = "$helper" ] && continue 2; done
    echo "$p"
  done
}
left=$(left_running)
for _ in $(seq 300); do
  [ -z "$left" ] && break
  sleep 0.1
  left=$(left_running)
done
if [ -n "$left" ]; then
  for p in $left; do
    echo "launch.sh: left running after the test: $p $(tr '\0' ' ' </proc/"$p"/cmdline 2>/dev/null)" >&2
    kill -KILL "$p" 2>/dev/null
  done
  [ "$status" = 0 ] && status=1
fi
exit "$status"
