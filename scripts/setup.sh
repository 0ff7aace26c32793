#!/usr/bin/env bash
# Installs every Debian package the project needs; skips what is already present. While another process
# holds the package manager's lock it says so and waits, up to VEXA_APT_LOCK_WAIT seconds (apt_install.sh).
set -euo pipefail
packages=(build-essential g++ cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
          libsqlite3-dev libssl-dev libxml2-dev libgtest-dev libgmock-dev libbenchmark-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  source "$(dirname "$0")/apt_install.sh"
  apt_install "${missing[@]}"
fi
