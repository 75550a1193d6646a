#!/usr/bin/env bash
# Installs the Debian packages the training tools use beyond the build's own:
# GNU parallel, to run a set's shards on several machines
# (tools/datagen/datagen_set.sh), and gnuplot, to draw the loss of a training
# (tools/training/plot_loss.sh; gnuplot-nox, since the plot is an SVG file and needs no
# display). Neither is needed to build, test or train: without parallel the
# shards run on this machine, without gnuplot there is no picture.
#
#   tools/utils/install_tool_deps.sh        (or: make tools-deps)
set -uo pipefail
packages=(parallel gnuplot-nox)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" > /dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "already installed: ${packages[*]}"
  exit 0
fi

if ! command -v apt-get > /dev/null; then
  echo "cannot install ${missing[*]}: no apt-get here; install GNU parallel and gnuplot with this system's package manager" >&2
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
    echo "cannot install ${missing[*]}: see apt-get's messages above. The tools run without them (shards on this machine only, no loss plots)." >&2
    exit 1
  fi
fi
echo "installed: ${missing[*]}"
