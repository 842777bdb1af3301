#!/usr/bin/env bash
# Sets up what is missing, then builds and runs every test on every lane:
#   host         PC, Debug, AddressSanitizer + UndefinedBehaviorSanitizer
#   arm32        32-bit ARM (armv7-a, softfp, Thumb) under qemu-arm, GCC
#   arm32-clang  the same built as the NDK builds (clang, lld, NEON, hardening)
#   tsan         PC, Debug, ThreadSanitizer (settings callbacks against frames)
# (host and tsan build the tuning window too, and run its tests, under
# SDL's dummy video driver and once under Xvfb)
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

# The PC lanes build the tuning window and run its tests.
groups=("${lanes[@]}")
for lane in "${lanes[@]}"; do
  case "$lane" in host | tsan) groups+=(window) ;; esac
done
if [ "$fuzz" = yes ]; then groups+=(fuzz); fi
bash scripts/setup.sh "${groups[@]}"

CTEST_PARALLEL_LEVEL=$(nproc)
export CTEST_PARALLEL_LEVEL

# Each step's verdict, for the summary at the end: passed, failed or not
# run (a step after a failure is not run), and the tests each lane skipped,
# with the reason the test gave.
summary=()
skips=()
failed=no
step() {  # NAME COMMAND... : runs the step unless one failed before
  local name=$1
  shift
  if [ "$failed" = yes ]; then summary+=("$name: not run"); return; fi
  if "$@"; then summary+=("$name: passed"); else summary+=("$name: failed"); failed=yes; fi
}
lane_steps() {  # LANE
  local lane=$1 log="build-$1.log"
  echo "=== lane $lane"
  # The configure step's chatter goes to a log, shown when something fails.
  if ! cmake --preset "$lane" > "$log" 2>&1; then cat "$log"; return 1; fi
  rm -f "$log"
  cmake --workflow --preset "$lane"
}
skipped_in() {  # LANE: "name: reason" for each test the lane's last run skipped
  local last="build/$1/Testing/Temporary/LastTest.log"
  [ -f "$last" ] || return 0
  awk -v lane="$1" '
    /: Skipped$/ { getline reason; next_is = reason; next }
    /^\[  SKIPPED \] / && next_is != "" { name = $4; print "  " lane ": " name ": " next_is; next_is = "" }
  ' "$last"
}
for lane in "${lanes[@]}"; do
  step "lane $lane" lane_steps "$lane"
  [ "${summary[-1]}" = "lane $lane: not run" ] && continue
  while IFS= read -r line; do [ -n "$line" ] && skips+=("$line"); done < <(skipped_in "$lane")
done
if [ "$fuzz" = yes ]; then
  step "fuzzers (30 s each)" bash scripts/fuzz.sh 30
  step "workflow check" bash scripts/check-workflows.sh
fi

echo "=== summary"
for line in "${summary[@]}"; do echo "  $line"; done
if [ ${#skips[@]} -gt 0 ]; then
  echo "  skipped tests, and why:"
  for line in "${skips[@]}"; do echo "  $line"; done
fi
if [ "$failed" = yes ]; then
  echo "=== failed: see the first step marked failed above"
  exit 1
fi
echo "=== all passed"
