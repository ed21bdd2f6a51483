#!/usr/bin/env bash
# This file is part of Ostrel. Copyright (C) 2026 The Ostrel developers.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Brings the demo world up in BUILD/demo (or $OSTREL_DEMO_DIR), runs the program of BUILD
# against it with the given arguments, and takes the world down again when the program ends
# (Ctrl-C too). While one runs, a second run says so and changes nothing of it.
# Usage: run-demo.sh BUILD [program arguments...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build folder}" && pwd)
shift
dir=${OSTREL_DEMO_DIR:-$build/demo}
. "$here/lock.sh"
# run.sh takes the lock before it builds and hands it on.
if [ "${OSTREL_DEMO_LOCKED:-}" != "$dir" ]; then
  demo_lock "$dir" || exit 0
fi
unset OSTREL_DEMO_LOCKED

stopped=0
finish() {
  [ "$stopped" = 1 ] && return
  stopped=1
  "$here/world.sh" stop "$dir" 9>&- || true
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "Starting the demo world in $dir ..."
if ! "$here/world.sh" start "$dir" "$build" 9>&-; then
  echo "run-demo.sh: the demo world did not come up; its logs are in $dir" >&2
  exit 1
fi

email='' password=''
# The program's folders, registry and server port are the demo's own, never the user's.
while IFS='=' read -r key value; do
  case "$key" in
    ''|'#'*) ;;
    OSTREL_DEMO_EMAIL) email=$value ;;
    OSTREL_DEMO_PASSWORD) password=$value ;;
    OSTREL_DEMO_*) ;;
    *) export "$key=$value" ;;
  esac
done <"$dir/env"

cat <<MSG

  The demo world is up. Sign in with
      e-mail:    $email
      password:  $password
  Bruno, Chen, Dara and Emil are her friends; the first three come and go.
  Quit from the tray menu or the friends list; the world stops with the program.

MSG

# Without a session bus the toolkit would start one that outlives the program.
bus=()
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  bus=(dbus-run-session --)
fi
status=0
"${bus[@]}" "$build/install-tree/ostrel" "$@" 9>&- || status=$?
exit "$status"
