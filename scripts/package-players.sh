#!/usr/bin/env bash
# Builds the players' package from a phone build of the plug-in and the
# tuner: both libraries stripped, the commented VardSnowTuner.ini and the
# text that says where the files go and in which order the host loads them.
#   scripts/package-players.sh STRIP PLUGIN TUNER OUT
# STRIP is the strip tool for the target (the NDK's llvm-strip, or any
# strip that reads 32-bit ARM ELF); OUT is created and must not exist yet.
set -euo pipefail
if [ $# -ne 4 ]; then
  echo "usage: $0 STRIP PLUGIN TUNER OUT" >&2
  exit 2
fi
strip_tool=$1 plugin=$2 tuner=$3 out=$4
root=$(cd "$(dirname "$0")/.." && pwd)
for f in "$plugin" "$tuner"; do
  [ -f "$f" ] || { echo "package-players: $f is missing" >&2; exit 1; }
done
if [ -e "$out" ]; then
  echo "package-players: $out exists; give a new folder" >&2
  exit 1
fi
mkdir -p "$out"
"$strip_tool" --strip-all -o "$out/libVardSnowMobile.so" "$plugin"
"$strip_tool" --strip-all -o "$out/libVardSnowTuner.so" "$tuner"
cp "$root/packaging/VardSnowTuner.ini" "$root/packaging/PLAYERS.txt" "$out/"
echo "package-players: $out holds $(cd "$out" && echo *)"
