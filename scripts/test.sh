#!/usr/bin/env bash
# Sets up what is missing, then builds and runs every test on every lane:
#   host         PC, Debug, AddressSanitizer + UndefinedBehaviorSanitizer
#   arm32        32-bit ARM (armv7-a, softfp, Thumb) under qemu-arm, GCC
#   arm32-clang  the same built as the NDK builds (clang, lld, NEON, hardening)
#   tsan         PC, Debug, ThreadSanitizer (settings callbacks against frames)
# then the libFuzzer targets for 30 s each (scripts/fuzz.sh).
# Usage: scripts/test.sh [lane...]     (default: all lanes and the fuzzers)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

lanes=("$@")
fuzz=no
if [ ${#lanes[@]} -eq 0 ]; then lanes=(host arm32 arm32-clang tsan); fuzz=yes; fi

jobs=$(nproc)
for lane in "${lanes[@]}"; do
  echo "=== lane $lane: configure"
  cmake --preset "$lane" > "build-$lane.log" 2>&1 || { cat "build-$lane.log"; exit 1; }
  echo "=== lane $lane: build"
  cmake --build --preset "$lane" -j "$jobs"
  echo "=== lane $lane: test"
  ctest --preset "$lane" -j "$jobs"
  rm -f "build-$lane.log"
done
if [ "$fuzz" = yes ]; then bash scripts/fuzz.sh 30; fi
echo "=== all lanes passed: ${lanes[*]}"
