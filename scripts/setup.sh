#!/usr/bin/env bash
# Installs what building VardSnow needs on Debian 12, skipping what is already
# there; runs apt only when something is missing. Run as root or with sudo.
#   scripts/setup.sh                 everything: every lane, benchmarks, fuzzers
#   scripts/setup.sh GROUP...        only what those need:
#     preview      the preview tool (compilers, CMake, Ninja, stb, liblog, inih, giflib)
#     host, tsan   a PC test lane: the preview's, plus GoogleTest (host: and git, for the
#                  test of the README's SDK commands, which clones the repository)
#     arm32        the GCC ARM lane: GoogleTest, the armel cross compiler, qemu-user, armel libraries
#     arm32-clang  the clang ARM lane: arm32's, plus clang, lld, LLVM's tools and abigail-tools (the ABI check)
#     fuzz         the libFuzzer targets: clang and its sanitizer runtimes
#     release      the benchmarks: the preview's, plus GoogleTest, Google Benchmark, and SDL2 and
#                  Dear ImGui for the window's
#     window       the tuning window and its tests: SDL2, Dear ImGui, Xvfb and xdotool
set -euo pipefail

base=(build-essential g++ gcc cmake ninja-build pkg-config binutils libstb-dev android-liblog-dev libinih-dev)
declare -A group_packages=(
  [preview]="libgif-dev"
  [host]="libgif-dev googletest git"
  [tsan]="libgif-dev googletest"
  [arm32]="googletest g++-arm-linux-gnueabi binutils-arm-linux-gnueabi qemu-user"
  [arm32-clang]="googletest g++-arm-linux-gnueabi binutils-arm-linux-gnueabi qemu-user clang lld llvm abigail-tools"
  [fuzz]="clang libclang-rt-14-dev"
  [release]="libgif-dev googletest libbenchmark-dev libsdl2-dev libimgui-dev"
  [window]="libgif-dev libsdl2-dev libimgui-dev xvfb xdotool"
)
# The ARM lanes link against Debian's armel builds of these.
armel_packages=(libc6:armel android-liblog-dev:armel libinih-dev:armel)

groups=("$@")
if [ ${#groups[@]} -eq 0 ]; then groups=(preview host tsan arm32 arm32-clang fuzz release window); fi

host_packages=("${base[@]}")
need_armel=no
for g in "${groups[@]}"; do
  if [ -z "${group_packages[$g]+set}" ]; then
    echo "setup: unknown group '$g' (one of: ${!group_packages[*]})" >&2
    exit 2
  fi
  # shellcheck disable=SC2206
  host_packages+=(${group_packages[$g]})
  case "$g" in arm32*) need_armel=yes ;; esac
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# Before the first apt command: as another user, sudo must be there.
need_root() {
  if [ "$(id -u)" -ne 0 ] && ! command -v sudo > /dev/null; then
    echo "setup: $1 needs root, and sudo is not installed: run this again as root," >&2
    echo "setup: or install sudo (as root: apt-get install sudo) and add yourself to its users" >&2
    exit 1
  fi
}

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

# shellcheck disable=SC2207
todo=($(missing "${host_packages[@]}" | tr ' ' '\n' | sort -u))
if [ ${#todo[@]} -gt 0 ]; then
  need_root "installing ${todo[*]}"
  echo "setup: installing ${todo[*]}"
  apt_update
  apt_install "${todo[@]}"
fi

if [ "$need_armel" = yes ]; then
  if ! dpkg --print-foreign-architectures | grep -qx armel; then
    need_root "adding the armel architecture"
    echo "setup: adding the armel architecture"
    "${sudo_cmd[@]}" dpkg --add-architecture armel
    updated=no
  fi
  todo=($(missing "${armel_packages[@]}"))
  if [ ${#todo[@]} -gt 0 ]; then
    need_root "installing ${todo[*]}"
    echo "setup: installing ${todo[*]}"
    apt_update
    # libc6:armel must match the installed libc6 to the version; apt's resolver
    # only finds that when it is asked for it alone, first.
    libc_version=$(dpkg-query -W -f='${Version}' libc6)
    if [[ " ${todo[*]} " == *" libc6:armel "* ]]; then
      apt_install "libc6:armel=$libc_version" || apt_install libc6:armel
    fi
    # shellcheck disable=SC2046
    apt_install $(missing "${armel_packages[@]}")
  fi
fi
echo "setup: present for ${groups[*]}"
