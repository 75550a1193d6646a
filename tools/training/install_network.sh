#!/usr/bin/env bash
# Copies a trained network into networks/, where the next build embeds it as
# the default network, with the loss of its training (NET.csv, NET.svg) beside
# it. Without an argument, the finished network of the last full
# train_network.sh run in DATA_DIR; a scaled trial's network is refused
# unless named.
#
#   tools/training/install_network.sh [NET.nnue]      (or: make net-install [NET=...])
#
# Settings (environment variables):
#   DATA_DIR   the run's folder                      (default ../nnue-data)
#   OUT        the network file it replaces          (default networks/nn-62ef826d1a6d.nnue)
#
# A network rescaled after its training (the tenth stage) takes the loss files
# of the training behind it, NAME-trained.csv, when they are there.
set -euo pipefail
cd "$(dirname "$0")/../.."

data_dir=${DATA_DIR:-../nnue-data}
out=${OUT:-networks/nn-62ef826d1a6d.nnue}
[ $# -le 1 ] || { echo "usage: tools/training/install_network.sh [NET.nnue]" >&2; exit 2; }

net=${1:-$data_dir/tenth-stage.nnue}
[ -f "$net" ] || { echo "install_network: no network at $net: run make net first, or name one" >&2; exit 1; }
if [ $# -eq 0 ]; then
  scale=$(sed -n 's/^scale=//p' "${net%.nnue}.conf" 2>/dev/null || true)
  if [ -n "$scale" ] && ! awk -v s="$scale" 'BEGIN { exit !(s == 1) }'; then
    echo "install_network: $net comes from a scaled trial (SCALE=$scale); name it to copy it anyway" >&2
    exit 1
  fi
fi

loss=${net%.nnue}
[ -f "$loss-trained.csv" ] && loss=$loss-trained
mkdir -p "$(dirname "$out")"
cp "$net" "$out.tmp" && mv "$out.tmp" "$out"
copied="$out"
for ext in csv svg; do
  # A loss file of the network replaced would not describe this one.
  if [ -f "$loss.$ext" ]; then
    cp "$loss.$ext" "${out%.nnue}.$ext"
    copied="$copied, ${out%.nnue}.$ext"
  else
    rm -f "${out%.nnue}.$ext"
  fi
done
echo "copied $net to $copied; rebuild to embed it"
