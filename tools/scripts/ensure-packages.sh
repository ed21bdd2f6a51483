#!/usr/bin/env bash
# This file is part of Ostrel. Copyright (C) 2026 The Ostrel developers.
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing of packages.txt from Debian's archive.
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
missing=()
while read -r pkg; do
  case "$pkg" in ''|'#'*) continue ;; esac
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$pkg")
  fi
done <"$top/packages.txt"
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
