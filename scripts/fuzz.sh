#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while (FUZZ_SECONDS, default 60); targets named
# as arguments run alone. Ends with each target's speed in inputs a second, and fails when a target failed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=${BUILD_DIR:-build/fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXA_TESTS=OFF \
  -DVEXA_SANITIZE=address,undefined >/dev/null
cmake --build "$build"
mkdir -p "$build/artifacts" "$build/logs"
summary=()
failed=0
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  if (($#)) && [[ " $* " != *" $name "* ]]; then continue; fi
  echo "== $name"
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  # Seed inputs kept with the sources (read only), where a target has some.
  seeds=fuzz/seeds/$name
  [ -d "$seeds" ] || seeds=
  # Crashes and slow inputs are written beside the corpus, not into the sources.
  log="$build/logs/$name.log"
  status=0
  "$target" -max_total_time="${FUZZ_SECONDS:-60}" -rss_limit_mb=2048 -malloc_limit_mb=256 \
    -artifact_prefix="$build/artifacts/$name-" "$corpus" $seeds >"$log" 2>&1 || status=$?
  tail -3 "$log"
  # libFuzzer's last words: "Done N runs in S second(s)".
  rate=$(awk '/^Done [0-9]+ runs in [0-9]+ second/ { printf "%.0f", $2 / ($5 > 0 ? $5 : 1) }' "$log")
  if ((status)); then
    failed=1
    rate="failed ($status)"
  fi
  summary+=("$(printf '%-34s %s' "$name" "${rate:-?}")")
done
echo "== inputs a second"
printf '%s\n' "${summary[@]}"
exit "$failed"
