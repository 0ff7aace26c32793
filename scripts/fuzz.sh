#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while (FUZZ_SECONDS, default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=${BUILD_DIR:-build/fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXA_TESTS=OFF \
  -DVEXA_SANITIZE=address,undefined >/dev/null
cmake --build "$build"
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  echo "== $(basename "$target")"
  corpus="$build/corpus/$(basename "$target")"
  mkdir -p "$corpus"
  # Seed inputs kept with the sources (read only), where a target has some.
  seeds=fuzz/seeds/$(basename "$target")
  [ -d "$seeds" ] || seeds=
  # Crashes and slow inputs are written beside the corpus, not into the sources.
  mkdir -p "$build/artifacts"
  "$target" -max_total_time="${FUZZ_SECONDS:-60}" -rss_limit_mb=2048 -malloc_limit_mb=256 \
    -artifact_prefix="$build/artifacts/$(basename "$target")-" "$corpus" $seeds 2>&1 | tail -3
done
