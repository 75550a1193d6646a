#!/usr/bin/env bash
# Regenerates training data from self-play and trains the default network from
# scratch, with the settings used for the shipped net: a first network from two
# self-play runs, then that network trained on with four more. The data stays
# outside the repository; the network is written to networks/, where the next
# build embeds it.
#
#   tools/train_network.sh            (or: make net)
#
# Settings (environment variables):
#   DATA_DIR   folder for the records               (default ../nnue-data)
#   POSITIONS  self-play records of each first-stage run (default 5000000)
#   NODES      search nodes per move                (default 4000)
#   THREADS    games played at once, trainer threads (default: cores - 1)
#   OUT        network file                         (default networks/nn-62ef826d1a6d.nnue)
# An interrupted run can be started again: generation continues the data files
# and finished sets of unsettled positions are kept.
set -euo pipefail
cd "$(dirname "$0")/.."

data_dir=${DATA_DIR:-../nnue-data}
positions=${POSITIONS:-5000000}
nodes=${NODES:-4000}
threads=${THREADS:-$(( $(nproc) > 1 ? $(nproc) - 1 : 1 ))}
out=${OUT:-networks/nn-62ef826d1a6d.nnue}
openings=../shared/data/openings

make build
mkdir -p "$data_dir"

opening_args=()
for f in "$openings"/*.tsv "$openings"/*.epd; do
  [ -e "$f" ] && opening_args+=(--openings "$f")
done

# Self-play: the classical evaluation searches every move; quiet positions are
# recorded with the search score.
selfplay() {  # output, random plies, seed[, positions]
  build/datagen --out "$data_dir/$1.bin" --positions "${4:-$positions}" --nodes "$nodes" \
    --threads "$threads" --random-plies "$2" --seed "$3" "${opening_args[@]}" \
    --setoption "Use NNUE=false"
}

# Unsettled positions one to four random plies from the recorded ones (or from
# an earlier unsettled set), labelled by the classical evaluation: a search
# meets many positions with pieces hanging that games never show.
perturb() {  # input, output, seed
  [ -s "$data_dir/$2.bin" ] ||
    build/datagen --perturb "$data_dir/$1.bin" --out "$data_dir/$2.bin" --positions 1000000000 --seed "$3"
}

selfplay gen1 6 1
selfplay gen2 8 21
perturb gen1 perturbed1 1
perturb gen1 perturbed2 2
perturb perturbed1 perturbed5 5
perturb perturbed5 perturbed6 6
perturb gen1 perturbed7 7
perturb perturbed2 perturbed8 8
perturb gen2 perturbed9 9
perturb gen2 perturbed10 10
perturb perturbed9 perturbed11 11

# From scratch, on the positions the engine hands to the network, the score
# alone as the target: the game positions' results were tried and cost strength.
scores=()
for set in perturbed1 perturbed2 perturbed5 perturbed6 perturbed7 perturbed8 perturbed9 perturbed10 perturbed11; do
  scores+=(--scores "$data_dir/$set.bin")
done
first="$data_dir/first-stage.nnue"
model="$data_dir/first-stage.model"
rm -f "$model"
build/nnue_train --data "$data_dir/gen1.bin" --data "$data_dir/gen2.bin" "${scores[@]}" \
  --out "$first" --checkpoint "$model" --epochs 5 --lr 0.001 --lr-decay 0.75 --lambda 1.0 \
  --network-only 1 --threads "$threads" --seed 12 --king-row-lr 0.3

# Second stage: new games, and the first network goes on learning from them
# with far fewer unsettled positions (about one to three game positions), so
# that it moves from the classical evaluation's values towards the search's.
# The last 200,000 records of one run are held out: positions of one game are
# alike, so only other games show what the network learnt.
selfplay gen3 6 101 5000000
selfplay gen4 8 121 1970000
selfplay gen5 6 141 3180000
selfplay gen6 8 161 3270000
records=$(( $(stat -c %s "$data_dir/gen6.bin") / 32 ))
head -c $(( (records - 200000) * 32 )) "$data_dir/gen6.bin" > "$data_dir/gen6-train.bin"
tail -c $(( 200000 * 32 )) "$data_dir/gen6.bin" > "$data_dir/gen6-held-out.bin"
perturb gen3 perturbed3 301
perturb gen5 perturbed13 501
model="$data_dir/default.model"
rm -f "$model"
build/nnue_train --data "$data_dir/gen3.bin" --data "$data_dir/gen4.bin" --data "$data_dir/gen5.bin" \
  --data "$data_dir/gen6-train.bin" --scores "$data_dir/perturbed3.bin" --scores "$data_dir/perturbed13.bin" \
  --val-data "$data_dir/gen6-held-out.bin" --val 100000 --start-net "$first" \
  --out "$out" --checkpoint "$model" --epochs 3 --lr 0.0003 --lr-decay 0.75 --lambda 1.0 \
  --network-only 1 --threads "$threads" --seed 12 --king-row-lr 0.3

echo "network written to $out; rebuild to embed it"
