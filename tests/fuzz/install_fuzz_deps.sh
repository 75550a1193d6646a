#!/usr/bin/env bash
# Installs what `make fuzz` needs beyond the ordinary build: clang and its
# runtime libraries, which hold libFuzzer and the sanitizers (Debian packages
# clang and libclang-rt-dev). Neither is needed to build or test.
#
#   tests/fuzz/install_fuzz_deps.sh        (or: make fuzz-deps)
set -uo pipefail
packages=(clang libclang-rt-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" > /dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "already installed: ${packages[*]}"
  exit 0
fi

if ! command -v apt-get > /dev/null; then
  echo "cannot install ${missing[*]}: no apt-get here; install clang with its fuzzer and sanitizer runtime with this system's package manager" >&2
  exit 1
fi
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo > /dev/null; then sudo=(sudo); else
    echo "cannot install ${missing[*]}: not root and no sudo; as root run: apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi
if ! "${sudo[@]}" apt-get install -y "${missing[@]}"; then
  echo "apt-get could not install ${missing[*]}; trying again after apt-get update" >&2
  if ! { "${sudo[@]}" apt-get update && "${sudo[@]}" apt-get install -y "${missing[@]}"; }; then
    echo "cannot install ${missing[*]}: see apt-get's messages above" >&2
    exit 1
  fi
fi
echo "installed: ${missing[*]}"
