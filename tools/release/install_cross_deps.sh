#!/usr/bin/env bash
# Installs the Debian packages the other targets need beyond the Linux x86-64
# build's own: MinGW-w64 (the POSIX-threads flavour, for std::thread) to
# build the Windows engine, the aarch64 cross compiler for the ARM engine,
# Wine to run the Windows engine, qemu-user to run the ARM engine and to try
# the x86 builds on an older processor model, and zip for the Windows
# release archives. Neither `make build` nor
# `make test` needs any of them; `make windows`, `make aarch64`, `make dist`
# and `make cross-check` do.
#
#   tools/release/install_cross_deps.sh        (or: make cross-deps)
set -uo pipefail
packages=(g++-mingw-w64-x86-64-posix g++-aarch64-linux-gnu wine wine64 qemu-user zip)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" > /dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "already installed: ${packages[*]}"
  exit 0
fi

if ! command -v apt-get > /dev/null; then
  echo "cannot install ${missing[*]}: no apt-get here; install MinGW-w64 (POSIX threads), an aarch64 Linux cross g++, Wine (64-bit) and qemu-user with this system's package manager" >&2
  exit 1
fi
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo > /dev/null; then sudo=(sudo); else
    echo "cannot install ${missing[*]}: not root and no sudo; as root run: apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
if ! "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
  echo "apt-get could not install ${missing[*]}; trying again after apt-get update" >&2
  if ! { "${sudo[@]}" apt-get update && "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; }; then
    echo "cannot install ${missing[*]}: see apt-get's messages above. The Linux x86-64 build and its tests need none of them." >&2
    exit 1
  fi
fi
echo "installed: ${missing[*]}"
