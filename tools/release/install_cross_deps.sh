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

source "$(dirname "$0")/../common/debian_packages.sh"
install_debian_packages "install MinGW-w64 (POSIX threads), an aarch64 Linux cross g++, Wine (64-bit) and qemu-user with this system's package manager; the Linux x86-64 build and its tests need none of them" "${packages[@]}"
