#!/usr/bin/env bash
# The plug-in's own instructions per flake on 32-bit ARM, counted under
# qemu-arm: every executed instruction is logged (-singlestep makes each
# translated block one instruction, -d exec,nochain logs each execution),
# limited to the plug-in's code by the guest's memory map, and counted
# between the driver's two marks: ten frames of 2000 flakes in use, weather
# 0.5, time step 1, a slowly moving camera, game calls that do nothing,
# after five warm-up frames and two more (bench/flake_cost.cpp).
#
#   bash bench/arm-instructions.sh [build folder]    default build/arm32-clang
#
# Prints instructions per flake for SnowFlakesPerBatch 0 and 256, and 256
# with every knob of the look on, and the ratios the README quotes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/arm32-clang}
driver="$build/bin/flake_cost"
[ -x "$driver" ] || { echo "arm-instructions: $driver is missing: cmake --build $build --target flake_cost" >&2; exit 1; }
sysroot=/usr/arm-linux-gnueabi
work=$(mktemp -d "${TMPDIR:-/tmp}/vardsnow-count-XXXXXX")
trap 'rm -rf "$work"' EXIT

count() {  # K [look] -> instructions per flake
  # A first run gives the guest's map (qemu-user places it the same way each
  # run); the second logs only the plug-in's code and the mark.
  qemu-arm -L "$sysroot" "$driver" "$work/maps" "$@"
  local lib text mark
  lib=$(sed -n 's/^plugin //p' "$work/maps")
  text=$(awk -v lib="$lib" '$2 ~ /x/ && $6 == lib { split($1, r, "-"); print "0x" r[1] "..0x" r[2] }' "$work/maps" | head -1)
  mark=$(sed -n 's/^FrameMark 0x//p' "$work/maps")
  mark=$(printf '0x%x' $(( 0x$mark & ~1 )))
  qemu-arm -L "$sysroot" -singlestep -d exec,nochain -dfilter "$text,$mark+2" -D "$work/log" \
    "$driver" "$work/maps2" "$@"
  cmp -s <(grep -v '^FrameMark\|^plugin' "$work/maps") <(grep -v '^FrameMark\|^plugin' "$work/maps2") ||
    { echo "arm-instructions: the guest's map moved between runs" >&2; exit 1; }
  local markhex=${mark#0x}
  awk -v mark="/$(printf '%08x' $((mark)))/" '
    index($0, mark) { marks++; next }
    marks == 1 { n++ }
    END { if (marks != 2) { print "marks: " marks > "/dev/stderr"; exit 1 } printf "%.1f\n", n / 10 / 2000 }
  ' "$work/log"
  rm -f "$work/log"
}

k0=$(count 0)
k256=$(count 256)
look=$(count 256 look)
echo "instructions per flake, plug-in code only, arm32-clang under qemu-arm:"
echo "  SnowFlakesPerBatch 0:          $k0"
echo "  SnowFlakesPerBatch 256:        $k256   ($(awk -v a="$k256" -v b="$k0" 'BEGIN { printf "%.2f", a / b }') x k = 0)"
echo "  256, every knob of the look:   $look   ($(awk -v a="$look" -v b="$k256" 'BEGIN { printf "%.2f", a / b }') x k = 256)"
