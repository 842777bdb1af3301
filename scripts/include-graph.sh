#!/usr/bin/env bash
# Which folders each folder of the plug-in and the testbed includes from:
# the layering at a glance. The plug-in's runs one way, start-up (plugin/)
# -> snow, settings, log, config -> platform, with host/ the small shared
# home of the host lookup. In the plug-in's rows a public header counts as
# the subsystem that defines it:
#   vardsnow/logger.h -> log, vardsnow/config.h -> config, vardsnow/snow.h
#   and vardsnow/look.h -> snow, vardsnow/module.h -> module (the SDK's entry
#   points and host names, which start-up defines and the host lookup
#   reads), vardsnow/version.h -> plugin, and vardsnow/platform/x.h ->
#   platform (include/vardsnow/platform/).
# The testbed reaches the plug-in only through include/ (the platform
# contract and the SDK headers, the vardsnow_platform target), never src/:
# in its rows every public header shows as include. A bare-name include
# ("testbed_game.h") counts as the folder that holds the file, through an
# include path: its own folder first, then the one folder of the tree that
# has a file of that name.
cd "$(dirname "$0")/.."

# The folder, src/x or testbed/x, of the file a bare-name include in `dir` names.
bare_owner() {
  local dir=$1 name=$2 found
  if [ -e "$dir$name" ]; then basename "$dir"; return; fi
  found=$(find src testbed -name "$name" -not -path '*/build/*' | head -1)
  if [ -n "$found" ]; then basename "$(dirname "$found")"; else echo "?$name"; fi
}

for dir in src/*/ testbed/*/; do
  own=$(basename "$dir")
  if [[ $dir == testbed/* ]]; then
    public='s#^vardsnow/.*#include#'
  else
    public='s#^vardsnow/platform$#platform#; s#^vardsnow/logger$#log#; s#^vardsnow/config$#config#;
            s#^vardsnow/snow$#snow#; s#^vardsnow/module$#module#; s#^vardsnow/version$#plugin#;
            s#^vardsnow/look$#snow#'
  fi
  bare=$(grep -rhoE --exclude=layering_probe.cpp '#include "[a-z_]+\.h' "$dir" | sed -E 's/#include "//' | sort -u |
         while read -r name; do bare_owner "$dir" "$name"; done)
  uses=$( { grep -rhoE --exclude=layering_probe.cpp '#include "[a-z_]+/[a-z_]+' "$dir" | sed -E 's/#include "//' |
              sed -E "$public" | sed -E 's#/.*##'; echo "$bare"; } | grep -v '^$' | sort -u | grep -vx "$own" |
          tr '\n' ' ')
  uses=${uses% }
  printf '%-18s -> %s\n' "$dir" "${uses:-(nothing of the project)}"
done
