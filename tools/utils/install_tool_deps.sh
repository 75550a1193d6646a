#!/usr/bin/env bash
# Installs the Debian packages the training tools use beyond the build's own:
# GNU parallel, to run a set's shards on several machines
# (tools/datagen/datagen_set.sh), and gnuplot, to draw the loss of a training
# (tools/training/plot_loss.sh; gnuplot-nox, since the plot is an SVG file and needs no
# display), and for the test of generation on several machines
# (tools/datagen/multihost_test.sh) an ssh server and client, rsync (GNU
# parallel copies files with it) and iproute2 (network namespaces). None is
# needed to build, test or train: without parallel the shards run on this
# machine, without gnuplot there is no picture. The ssh server is installed
# without being started: the test starts its own, one per test host, and a
# server on this machine's addresses would be nothing the tools asked for.
#
#   tools/utils/install_tool_deps.sh        (or: make tools-deps)
set -uo pipefail
packages=(parallel gnuplot-nox openssh-server openssh-client rsync iproute2)

# Debian starts a service its package installs unless policy-rc.d says no;
# one already there is the system's own and is left as it is.
policy=/usr/sbin/policy-rc.d
before_apt_install() {
  if [[ " ${missing[*]} " == *" openssh-server "* ]] && [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# written by tools/utils/install_tool_deps.sh for one install\nexit 101\n' | "${sudo[@]}" tee "$policy" > /dev/null &&
      "${sudo[@]}" chmod 755 "$policy" && trap '"${sudo[@]}" rm -f "$policy"' EXIT
  fi
}
source "$(dirname "$0")/../common/debian_packages.sh"
install_debian_packages "install GNU parallel and gnuplot with this system's package manager; the tools run without them (shards on this machine only, no loss plots)" "${packages[@]}"
