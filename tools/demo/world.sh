#!/usr/bin/env bash
# This file is part of Ostrel. Copyright (C) 2026 The Ostrel developers.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# A small world on loopback in a private folder: an XMPP server with Ava and her friends,
# the world's web services, an installation of the 3D world with its patcher and client
# stand-ins, and friends that come and go.
#   world.sh start DIR BUILD   brings it up; DIR/env then holds what the program needs
#   world.sh stop DIR          stops everything that start left running
# OSTREL_DEMO_FRIENDS=off leaves the friends to the caller (a test drives them itself).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
cmd=${1:?start or stop}
dir=${2:?folder}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

stop() {
  [ -d "$dir" ] || return 0
  for f in "$dir"/*.pid; do
    [ -s "$f" ] || continue
    pid=$(tr -dc 0-9 <"$f")
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -f "$f"
  done
  "$top/tools/prosody/stop.sh" "$dir/xmpp" >/dev/null 2>&1 || true
}

case "$cmd" in
stop)
  stop
  exit 0
  ;;
start) ;;
*)
  echo "usage: world.sh start DIR BUILD | stop DIR" >&2
  exit 2
  ;;
esac

build=$(cd "${3:?build folder}" && pwd)
stop
rm -rf "$dir"
mkdir -p "$dir"
chmod 700 "$dir"
dir=$(cd "$dir" && pwd)

# The XMPP server: Ava and four friends who all see each other.
xmpp_port=$(free_port)
OSTREL_PROSODY_USERS="ava:demo-ava-2026 bruno:demo-bruno chen:demo-chen dara:demo-dara emil:demo-emil" \
OSTREL_PROSODY_GROUP="ava:Ava bruno:Bruno chen:Chen dara:Dara emil:Emil" \
  "$top/tools/prosody/start.sh" "$dir/xmpp" "$xmpp_port" >"$dir/xmpp.log" 2>&1

# The world's web services.
web_port=$(free_port)
"$build/tools/webworld/webworld" --members "$here/members.ini" --port "$web_port" \
  --analytics-log "$dir/analytics.log" >"$dir/webworld.log" 2>&1 &
echo $! >"$dir/webworld.pid"
for _ in $(seq 50); do
  grep -q listening "$dir/webworld.log" 2>/dev/null && break
  sleep 0.1
done

# An installation of the 3D world: the patcher's folder with its component, the world's
# own folder with the client and the endpoint overrides, which name every endpoint the
# program reaches (the analytics service, a build setting, comes from the environment).
world="$dir/world"
game="$world/ULMA/3296"
mkdir -p "$game"
cp "$build/tools/patcher/libostrel-patcher.so" "$world/"
cp "$top/tools/patcher/ga.ini" "$world/ga.ini" 2>/dev/null || : >"$world/ga.ini"
cp "$build/tools/client3d/ostrel-client3d" "$game/VLQClient.exe"
cat >"$game/network.cfg" <<CFG
<?xml version="1.0" encoding="UTF-8"?>
<NetworkConfig><IMServer>localhost</IMServer><YEBUrl>http://127.0.0.1:$web_port/</YEBUrl><OstrelUrl>http://127.0.0.1:$web_port/</OstrelUrl><ServerListUrl>http://127.0.0.1:$web_port/zhq/serverlist.aspx?id={0}&amp;v=2</ServerListUrl></NetworkConfig>
CFG

mkdir -p "$dir/registry" "$dir/home/.config" "$dir/home/.local/share" "$dir/home/.cache" "$dir/run"
chmod 700 "$dir/run"
cat >"$dir/registry/machine.ini" <<REG
[Software\\Ostrel]
InstallPathSub=sz:$world/

[Software\\Ostrel\\ULMA\\3296]
InstallPath=sz:$game
REG
: >"$dir/registry/user.ini"

# The member's program trusts the demo server's own certificate.
peers="$dir/home/.config/Ostrel/3296/certificates/x509/tls_peers"
mkdir -p "$peers"
cp "$dir/xmpp/ca.pem" "$peers/localhost.pem"
chmod -R go-rwx "$dir/home"

# Friends with a life of their own.
if [ "${OSTREL_DEMO_FRIENDS:-on}" != off ]; then
  "$build/tools/ostrel-xmppbot" --server 127.0.0.1 --port "$xmpp_port" --domain localhost \
    --ca "$dir/xmpp/ca.pem" --script "$here/friends.script" >"$dir/friends.log" 2>&1 &
  echo $! >"$dir/friends.pid"
fi

cat >"$dir/env" <<ENV
HOME=$dir/home
XDG_CONFIG_HOME=$dir/home/.config
XDG_DATA_HOME=$dir/home/.local/share
XDG_CACHE_HOME=$dir/home/.cache
XDG_RUNTIME_DIR=$dir/run
OSTREL_REGISTRY_USER=$dir/registry/user.ini
OSTREL_REGISTRY_MACHINE=$dir/registry/machine.ini
OSTREL_XMPP_PORT=$xmpp_port
OSTREL_ANALYTICS_URL=http://127.0.0.1:$web_port
OSTREL_DEMO_WEB_URL=http://127.0.0.1:$web_port/
OSTREL_DEMO_EMAIL=ava@ostrel.demo
OSTREL_DEMO_PASSWORD=demo-ava-2026
OSTREL_DEMO_XMPP_CA=$dir/xmpp/ca.pem
ENV
