#!/usr/bin/env bash
# Installs every Debian package the project needs; skips what is already present.
set -euo pipefail
packages=(build-essential g++ cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
          libsqlite3-dev libssl-dev libxml2-dev libgtest-dev libgmock-dev libbenchmark-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
