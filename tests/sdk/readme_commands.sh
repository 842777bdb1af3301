#!/usr/bin/env bash
# Runs the README's SDK commands as a module author would: a fresh clone of
# the repository's committed state, the README's first command (the
# preview), then every command of the README's SDK block as written, with
# HOME a temporary folder so that the prefix $HOME/vardsnow-sdk is one too.
# The last command runs the preview with the installed library and the tuner
# built against it; its summary must show the tuner loaded.
#   tests/sdk/readme_commands.sh <source tree>
# Exit 77 (skipped), with the reason, when git is not installed
# (scripts/setup.sh host installs it) or the source tree is no git clone.
set -euo pipefail
src=$1
if ! command -v git > /dev/null; then
  echo "readme_commands: git is not installed (bash scripts/setup.sh host installs it); skipped"
  exit 77
fi
if ! git -C "$src" rev-parse --git-dir > /dev/null 2>&1; then
  echo "readme_commands: $src is not a git clone; skipped"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/vardsnow-readme-XXXXXX")
trap 'rm -rf "$work"' EXIT
git clone -q "$src" "$work/clone"
mkdir "$work/home"
cd "$work/clone"

# The README's SDK block: the indented lines after the sentence that leads
# into it, up to the first line that is not indented; "\" continues a line.
lead="install the package from that build and build the worked example against it:"
awk -v lead="$lead" '
  index($0, lead) { found = 1; next }
  found && /^    / { print substr($0, 5); started = 1; next }
  found && started { exit }
' README.md > "$work/sdk-commands.sh"
if [ ! -s "$work/sdk-commands.sh" ]; then
  echo "readme_commands: the README has no SDK block after \"$lead\"" >&2
  exit 1
fi
echo "--- the README's SDK commands:"
cat "$work/sdk-commands.sh"

export HOME="$work/home"
echo "--- bash scripts/preview.sh"
bash scripts/preview.sh > "$work/preview.txt"
echo "--- running them"
bash -euo pipefail "$work/sdk-commands.sh" | tee "$work/sdk.txt"
test -f "$HOME/vardsnow-sdk/lib/libVardSnowMobile.so"
test -f "$HOME/vardsnow-sdk/include/vardsnow/platform/game.h"
if ! grep -q "VardSnow Tuner" "$work/sdk.txt"; then
  echo "readme_commands: the preview's summary does not name the tuner" >&2
  exit 1
fi
echo "--- the README's SDK commands ran as written"
