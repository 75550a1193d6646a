#!/usr/bin/env bash
# Installs what `make fuzz` needs beyond the ordinary build: clang and its
# runtime libraries, which hold libFuzzer and the sanitizers (Debian packages
# clang and libclang-rt-dev). Neither is needed to build or test.
#
#   tests/fuzz/install_fuzz_deps.sh        (or: make fuzz-deps)
set -uo pipefail
packages=(clang libclang-rt-dev)

source "$(dirname "$0")/../../tools/common/debian_packages.sh"
install_debian_packages "install clang with its fuzzer and sanitizer runtime with this system's package manager" "${packages[@]}"
