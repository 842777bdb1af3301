#!/usr/bin/env bash
# Sets up what is missing, then builds and runs every test on every lane:
#   host         PC, Debug, AddressSanitizer + UndefinedBehaviorSanitizer
#   arm32        32-bit ARM (armv7-a, softfp, Thumb) under qemu-arm, GCC
#   arm32-clang  the same built as the NDK builds (clang, lld, NEON, hardening)
#   tsan         PC, Debug, ThreadSanitizer (settings callbacks against frames)
# then the libFuzzer targets for 30 s each (scripts/fuzz.sh) and the
# validation of the GitHub workflows (scripts/check-workflows.sh).
# Each lane is a CMake workflow preset: `cmake --workflow --preset host` runs
# that lane alone once its packages are there.
# Usage: scripts/test.sh [lane...]     (default: all lanes and the fuzzers)
set -euo pipefail
cd "$(dirname "$0")/.."

lanes=("$@")
fuzz=no
if [ ${#lanes[@]} -eq 0 ]; then lanes=(host arm32 arm32-clang tsan); fuzz=yes; fi

if [ "$fuzz" = yes ]; then bash scripts/setup.sh "${lanes[@]}" fuzz; else bash scripts/setup.sh "${lanes[@]}"; fi

CTEST_PARALLEL_LEVEL=$(nproc)
export CTEST_PARALLEL_LEVEL
for lane in "${lanes[@]}"; do
  echo "=== lane $lane"
  log="build-$lane.log"
  # The configure step's chatter goes to a log, shown when something fails.
  if ! cmake --preset "$lane" > "$log" 2>&1; then cat "$log"; exit 1; fi
  rm -f "$log"
  cmake --workflow --preset "$lane"
done
if [ "$fuzz" = yes ]; then
  bash scripts/fuzz.sh 30
  bash scripts/check-workflows.sh
fi
echo "=== all lanes passed: ${lanes[*]}"
