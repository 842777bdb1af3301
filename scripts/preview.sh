#!/usr/bin/env bash
# Sets up what is missing, builds the plug-in and the testbed (Release), and
# runs the preview in the current folder: the real libVardSnowMobile.so loaded
# into the stand-in game and host, the last frame written to snow.png.
# Arguments go to vardsnow-preview (see --help).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/setup.sh" > /dev/null
(cd "$root" && cmake --preset release > /dev/null)
cmake --build "$root/build/release" --target vardsnow-preview -j "$(nproc)" > /dev/null
exec "$root/build/release/bin/vardsnow-preview" "$@"
