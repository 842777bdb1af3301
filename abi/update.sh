#!/usr/bin/env bash
# Writes the ABI baseline anew from the arm32-clang build (which carries
# debug information, so abidw records types and layouts, not only symbols)
# and prints the line to add to abi/REASONS, with your reason after it.
#   bash abi/update.sh [build folder]      default build/arm32-clang
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/arm32-clang}
abidw --no-corpus-path --no-comp-dir-path --no-show-locs \
  --out-file "$root/abi/libVardSnowMobile.abi" "$build/lib/libVardSnowMobile.so"
digest=$(sha256sum "$root/abi/libVardSnowMobile.abi" | cut -d' ' -f1)
echo "abi/libVardSnowMobile.abi written. Add to abi/REASONS, in the same commit:"
echo "$digest  <date>: <why the ABI changed>"
