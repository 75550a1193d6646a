#!/usr/bin/env bash
# Regenerates training data from self-play and trains the default network from
# scratch, with the settings used for the shipped net. The data stays outside
# the repository; the network is written to networks/, where the next build
# embeds it.
#
#   tools/train_network.sh            (or: make net)
#
# Settings (environment variables):
#   DATA_DIR   folder for the records          (default ../nnue-data)
#   POSITIONS  records to generate             (default 6000000)
#   NODES      search nodes per move           (default 4000)
#   THREADS    games played at once            (default: cores - 1)
#   EPOCHS     passes over the data            (default 12)
#   OUT        network file                    (default networks/nn-62ef826d1a6d.nnue)
# An interrupted run can be started again: generation continues the data file.
set -euo pipefail
cd "$(dirname "$0")/.."

data_dir=${DATA_DIR:-../nnue-data}
positions=${POSITIONS:-6000000}
nodes=${NODES:-4000}
threads=${THREADS:-$(( $(nproc) > 1 ? $(nproc) - 1 : 1 ))}
epochs=${EPOCHS:-12}
out=${OUT:-networks/nn-62ef826d1a6d.nnue}
openings=../shared/data/openings

make build
mkdir -p "$data_dir"

opening_args=()
for f in "$openings"/*.tsv "$openings"/*.epd; do
  [ -e "$f" ] && opening_args+=(--openings "$f")
done

# First generation: the classical evaluation labels the positions.
build/datagen --out "$data_dir/gen1.bin" --positions "$positions" --nodes "$nodes" \
  --threads "$threads" --random-plies 6 --seed 1 "${opening_args[@]}" \
  --setoption "Use NNUE=false"

build/nnue_train --data "$data_dir/gen1.bin" --out "$out" --checkpoint "$data_dir/gen1.model" \
  --epochs "$epochs" --threads "$threads"

echo "network written to $out; rebuild to embed it"
