#!/usr/bin/env bash
# Builds with ThreadSanitizer, runs the tests of the threaded code, then both programs through a short
# scenario (scripts/tsan_programs.sh), failing on any report.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=${BUILD_DIR:-build/tsan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXA_SANITIZE=thread
cmake --build "$build"
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -L "${TSAN_LABEL:-threads}" "$@"
scripts/tsan_programs.sh "$build"
