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
# Prints instructions per flake moved for SnowFlakesPerBatch 0 and 256, 256
# with every knob of the look on, and 256 with every knob on and the field
# ahead of the camera, and the ratios the README quotes. The look's rows
# are also counted per flake sent: a flake behind the camera, or faded out,
# is moved and never sent, and the field ahead sends more of them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/arm32-clang}
driver="$build/bin/flake_cost"
[ -x "$driver" ] || { echo "arm-instructions: $driver is missing: cmake --build $build --target flake_cost" >&2; exit 1; }
sysroot=/usr/arm-linux-gnueabi
work=$(mktemp -d "${TMPDIR:-/tmp}/vardsnow-count-XXXXXX")
trap 'rm -rf "$work"' EXIT

count() {  # K [look | field] -> instructions per flake moved, and per flake sent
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
  local sent
  sent=$(sed -n 's/^sent //p' "$work/maps2")
  awk -v mark="/$(printf '%08x' $((mark)))/" -v sent="$sent" '
    index($0, mark) { marks++; next }
    marks == 1 { n++ }
    END {
      if (marks != 2) { print "marks: " marks > "/dev/stderr"; exit 1 }
      printf "%.1f %.1f %.0f\n", n / 10 / 2000, (sent > 0 ? n / sent : 0), sent / 10
    }
  ' "$work/log"
  rm -f "$work/log"
}

read -r k0 _ _ < <(count 0)
read -r k256 _ _ < <(count 256)
read -r look lookSent lookN < <(count 256 look)
read -r field fieldSent fieldN < <(count 256 field)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "instructions per flake, plug-in code only, arm32-clang under qemu-arm (2000 flakes moved a frame):"
echo "  SnowFlakesPerBatch 0:                 $k0 per flake moved"
echo "  SnowFlakesPerBatch 256:               $k256 per flake moved   ($(ratio "$k256" "$k0") x k = 0)"
echo "  256, every knob of the look:          $look per flake moved, $lookSent per flake sent ($lookN sent a frame)"
echo "  256, every knob and the field ahead:  $field per flake moved, $fieldSent per flake sent ($fieldN sent a frame)"
echo "  field ahead per flake sent:           $(ratio "$fieldSent" "$lookSent") x every knob"
