#!/usr/bin/env bash
# Installs what the tuning window needs (scripts/setup.sh preview window:
# the preview's packages, SDL2, Dear ImGui, and Xvfb and xdotool for its
# tests), builds the plug-in, the testbed and the window (Release, no
# tests), and opens the window in the current folder: the real
# libVardSnowMobile.so live in the stand-in game, beside a panel of every
# knob. Arguments go to vardsnow-window (see --help). A failing build shows
# its messages.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/setup.sh" preview window
log="$root/build/window.log"
mkdir -p "$root/build"
if ! (cd "$root" && cmake --preset preview && cmake --build build/preview --target vardsnow-window -j "$(nproc)") > "$log" 2>&1; then
  cat "$log" >&2
  echo "window.sh: the build failed; the messages above are also in $log" >&2
  exit 1
fi
exec "$root/build/preview/bin/vardsnow-window" "$@"
