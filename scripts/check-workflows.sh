#!/usr/bin/env bash
# Validates every workflow under .github/workflows with @action-validator/cli
# (from the npm registry, pinned in tools/workflow-check), which carries its
# own schema and so needs no network at run time. Installs Debian's nodejs
# and npm when no npm is there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v npm > /dev/null; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo > /dev/null; then
      echo "check-workflows: installing nodejs and npm needs root, and sudo is not installed: run this" >&2
      echo "check-workflows: again as root, or install sudo (as root: apt-get install sudo)" >&2
      exit 1
    fi
    sudo_cmd=(sudo)
  fi
  echo "check-workflows: installing nodejs npm"
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends nodejs npm
fi
cd "$root/tools/workflow-check"
npm ci --no-audit --no-fund --loglevel=error > /dev/null
status=0
for f in "$root"/.github/workflows/*.yml; do
  if npx --no-install action-validator "$f"; then
    echo "check-workflows: ${f#"$root"/} is valid"
  else
    echo "check-workflows: ${f#"$root"/} is not valid (above)" >&2
    status=1
  fi
done
exit $status
