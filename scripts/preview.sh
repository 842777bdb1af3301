#!/usr/bin/env bash
# Installs only what the preview needs (scripts/setup.sh preview: compilers,
# CMake, Ninja, stb, liblog, inih, giflib), builds the plug-in, the testbed
# and the preview (Release, no tests), and runs the preview in the current
# folder: the real libVardSnowMobile.so loaded into the stand-in game and
# host, the last frame written to snow.png. Arguments go to vardsnow-preview
# (see --help). A failing build shows its messages.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/setup.sh" preview
log="$root/build/preview.log"
mkdir -p "$root/build"
if ! (cd "$root" && cmake --preset preview && cmake --build --preset preview -j "$(nproc)") > "$log" 2>&1; then
  cat "$log" >&2
  echo "preview.sh: the build failed; the messages above are also in $log" >&2
  exit 1
fi
exec "$root/build/preview/bin/vardsnow-preview" "$@"
