#!/usr/bin/env bash
# Which folders each folder of the plug-in and the testbed includes from:
# the layering at a glance. The plug-in's runs one way, start-up (plugin/)
# -> snow, settings, log, config -> platform, with host/ the small shared
# home of the host lookup; the testbed reaches only the platform.
# The public headers count as the subsystem that defines them:
#   vardsnow/logger.h -> log, vardsnow/config.h -> config, vardsnow/snow.h ->
#   snow, vardsnow/module.h -> module (the SDK's entry points and host names,
#   which start-up defines and the host lookup reads), vardsnow/version.h
#   and vardsnow/look.h -> plugin and snow, and vardsnow/platform/x.h ->
#   platform (include/vardsnow/platform/).
cd "$(dirname "$0")/.."
for dir in src/*/ testbed/*/; do
  own=$(basename "$dir")
  uses=$(grep -rhoE --exclude=layering_probe.cpp '#include "[a-z_]+/[a-z_]+' "$dir" | sed -E 's/#include "//' |
         sed -E 's#^vardsnow/platform$#platform#; s#^vardsnow/logger$#log#; s#^vardsnow/config$#config#;
                 s#^vardsnow/snow$#snow#; s#^vardsnow/module$#module#; s#^vardsnow/version$#plugin#;
                 s#^vardsnow/look$#snow#; s#/.*##' |
         sort -u | grep -vx "$own" | tr '\n' ' ')
  printf '%-18s -> %s\n' "$dir" "${uses:-(nothing of the project)}"
done
