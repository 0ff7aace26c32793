#!/usr/bin/env bash
# Sets up the machine, builds the host and the module (release), and runs the host on the local registry
# hive of this user (VEXA_REGISTRY_DIR, else ~/.local/state/vexa/registry). Arguments go to the host, such
# as --run-seconds 10; without them it runs until Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXA_TESTS=OFF >/dev/null
cmake --build "$build" --target vexa_host failover_module
exec "$build/tools/host/vexa-host" "$@"
