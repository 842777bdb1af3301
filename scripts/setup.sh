#!/usr/bin/env bash
# Installs what building, testing and previewing VardSnow needs on Debian 12,
# skipping what is already there. Run as root or with sudo available.
#   scripts/setup.sh          everything (both test lanes, benchmarks, fuzzers)
set -euo pipefail

host_packages=(
  build-essential g++ gcc clang libclang-rt-14-dev cmake ninja-build git pkg-config binutils
  libstb-dev android-liblog-dev libinih-dev libgif-dev googletest libbenchmark-dev
  g++-arm-linux-gnueabi binutils-arm-linux-gnueabi qemu-user
)
# The arm32 lane links against Debian's armel builds of these.
armel_packages=(libc6:armel android-liblog-dev:armel libinih-dev:armel)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing() {
  local p out=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || out+=("$p")
  done
  echo "${out[@]}"
}

apt_install() {
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "$@"
}

updated=no
apt_update() {
  if [ "$updated" = no ]; then
    "${sudo_cmd[@]}" apt-get update -q
    updated=yes
  fi
}

if ! dpkg --print-foreign-architectures | grep -qx armel; then
  echo "setup: adding the armel architecture"
  "${sudo_cmd[@]}" dpkg --add-architecture armel
  updated=no
  apt_update
fi

todo=$(missing "${host_packages[@]}")
if [ -n "$todo" ]; then
  echo "setup: installing $todo"
  apt_update
  # shellcheck disable=SC2086
  apt_install $todo
fi

todo=$(missing "${armel_packages[@]}")
if [ -n "$todo" ]; then
  echo "setup: installing $todo"
  apt_update
  # libc6:armel must match the installed libc6 to the version; apt's resolver
  # only finds that when it is asked for it alone, first.
  libc_version=$(dpkg-query -W -f='${Version}' libc6)
  if [[ " $todo " == *" libc6:armel "* ]]; then
    apt_install "libc6:armel=$libc_version" || apt_install libc6:armel
  fi
  # shellcheck disable=SC2086
  apt_install $(missing "${armel_packages[@]}")
fi
echo "setup: all build dependencies are present"
