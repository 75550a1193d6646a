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
#   POSITIONS  self-play records to generate   (default 4500000)
#   NODES      search nodes per move           (default 4000)
#   THREADS    games played at once            (default: cores - 1)
#   EPOCHS     passes over the data            (default 6)
#   OUT        network file                    (default networks/nn-62ef826d1a6d.nnue)
# An interrupted run can be started again: generation continues the data file.
set -euo pipefail
cd "$(dirname "$0")/.."

data_dir=${DATA_DIR:-../nnue-data}
positions=${POSITIONS:-4500000}
nodes=${NODES:-4000}
threads=${THREADS:-$(( $(nproc) > 1 ? $(nproc) - 1 : 1 ))}
epochs=${EPOCHS:-6}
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

# Unsettled positions near the recorded ones, labelled by the classical
# evaluation: a search meets many of them, games show none. Two sets from the
# games, then one more a few plies further on from the first set.
perturb() {  # input, output, seed
  [ -s "$2" ] || build/datagen --perturb "$1" --out "$2" --positions "$positions" --seed "$3"
}
perturb "$data_dir/gen1.bin" "$data_dir/perturbed3.bin" 3
perturb "$data_dir/gen1.bin" "$data_dir/perturbed4.bin" 4
perturb "$data_dir/perturbed3.bin" "$data_dir/perturbed5.bin" 5

# The score alone is the target (the unsettled positions carry no result).
# Training starts from scratch, not from an earlier checkpoint: first over the
# games and the two near sets, then two more epochs at half the rate with the
# far set added.
model="$data_dir/gen1.model"
rm -f "$model"
build/nnue_train --data "$data_dir/gen1.bin" --data "$data_dir/perturbed3.bin" \
  --data "$data_dir/perturbed4.bin" --out "$out" --checkpoint "$model" \
  --epochs "$epochs" --threads "$threads" --lambda 1.0 --seed 2
build/nnue_train --data "$data_dir/gen1.bin" --data "$data_dir/perturbed3.bin" \
  --data "$data_dir/perturbed4.bin" --data "$data_dir/perturbed5.bin" --out "$out" \
  --checkpoint "$model" --epochs 2 --threads "$threads" --lambda 1.0 --lr 0.0005 --seed 5

echo "network written to $out; rebuild to embed it"
