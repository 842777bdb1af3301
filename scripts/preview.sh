#!/usr/bin/env bash
# Sets up what is missing, builds the plug-in and the testbed (Release), and
# runs the preview: the real libVardSnowMobile.so loaded into the stand-in
# game and host. Arguments go to vardsnow-preview (see --help).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

cd "$root"
bash scripts/setup.sh > /dev/null
cmake --preset release > /dev/null
cmake --build "$root/build/release" --target vardsnow-preview -j "$(nproc)" > /dev/null
exec "$root/build/release/bin/vardsnow-preview" "$@"
