#!/usr/bin/env bash
# Sets up what is missing, then builds and runs every test on both lanes:
#   host   PC, Debug, AddressSanitizer + UndefinedBehaviorSanitizer
#   arm32  32-bit ARM (armv7-a, softfp, Thumb) under qemu-arm
#   tsan   PC, Debug, ThreadSanitizer (settings callbacks against frames)
# Usage: scripts/test.sh [lane...]     (default: all lanes)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

lanes=("$@")
if [ ${#lanes[@]} -eq 0 ]; then lanes=(host arm32 tsan); fi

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
echo "=== all lanes passed: ${lanes[*]}"
