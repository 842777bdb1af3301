#!/usr/bin/env bash
# Which folders each folder of the plug-in and the testbed includes from:
# the layering at a glance. The plug-in's runs one way, start-up (plugin/)
# -> snow, settings, log, config -> platform, with host/ the small shared
# home of the host lookup; the testbed reaches only the platform.
#   vardsnow/platform stands for src/platform/ (included as "vardsnow/platform/x.h")
cd "$(dirname "$0")/.."
for dir in src/*/ testbed/*/; do
  own=$(basename "$dir")
  uses=$(grep -rhoE --exclude=layering_probe.cpp '#include "[a-z_]+(/[a-z_]+)?/' "$dir" | sed -E 's/#include "//; s#/$##' | sort -u |
         grep -vx "$own" | tr '\n' ' ')
  printf '%-18s -> %s\n' "$dir" "${uses:-(nothing of the project)}"
done
