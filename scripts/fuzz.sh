#!/usr/bin/env bash
# Builds the libFuzzer targets (clang) and runs each for a bounded time on a
# copy of its seed corpus in fuzz/corpus/.
# Usage: scripts/fuzz.sh [seconds per target]      (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}

cmake --preset fuzz > build-fuzz.log 2>&1 || { cat build-fuzz.log; exit 1; }
cmake --build --preset fuzz -j "$(nproc)"
rm -f build-fuzz.log

for target in color modinfo ini; do
  work=$(mktemp -d)
  cp fuzz/corpus/"$target"/* "$work"/
  echo "=== fuzz_$target for ${seconds}s"
  # The last lines give executions and coverage; a finding stops with non-zero.
  if ! build/fuzz/bin/fuzz_"$target" -max_total_time="$seconds" -max_len=1024 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/fuzz_$target-" "$work" > "build/fuzz/fuzz_$target.log" 2>&1; then
    tail -40 "build/fuzz/fuzz_$target.log"
    echo "=== fuzz_$target found a failure; the input is in build/fuzz/fuzz_$target-*"
    exit 1
  fi
  grep -E "stat::number_of_executed_units|Done [0-9]+ runs" "build/fuzz/fuzz_$target.log" | tail -2
  rm -rf "$work"
done
echo "=== fuzzers ran clean"
