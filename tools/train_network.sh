#!/usr/bin/env bash
# Regenerates training data from self-play and trains the default network from
# scratch, with the settings used for the shipped net: a first network from two
# self-play runs, that network trained on with four more, then with three more
# of which two were played by the networks themselves. The data stays outside
# the repository; the network is written to networks/, where the next build
# embeds it.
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
held_out=100000  # validation records taken from the end of a run

make build
mkdir -p "$data_dir"

opening_args=()
for f in "$openings"/*.tsv "$openings"/*.epd; do
  [ -e "$f" ] && opening_args+=(--openings "$f")
done

# Self-play: the classical evaluation searches every move, or the network
# given; quiet positions are recorded with the search score.
selfplay() {  # output, random plies, seed[, positions[, network]]
  local evaluation=(--setoption "Use NNUE=false")
  [ -n "${5:-}" ] && evaluation=(--setoption "Use NNUE=true" --setoption "EvalFile=$(realpath "$5")")
  build/datagen --out "$data_dir/$1.bin" --positions "${4:-$positions}" --nodes "$nodes" \
    --threads "$threads" --random-plies "$2" --seed "$3" "${opening_args[@]}" "${evaluation[@]}"
}

# The last records of a run held out for validation: positions of one game are
# alike, so only other games show what a network learnt. A gap of as many
# records again keeps the game cut in two out of both parts.
hold_out() {  # run
  local records=$(( $(stat -c %s "$data_dir/$1.bin") / 32 ))
  head -c $(( (records - 2 * held_out) * 32 )) "$data_dir/$1.bin" > "$data_dir/$1-train.bin"
  tail -c $(( held_out * 32 )) "$data_dir/$1.bin" > "$data_dir/$1-held-out.bin"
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
selfplay gen3 6 101 5000000
selfplay gen4 8 121 1970000
selfplay gen5 6 141 3180000
selfplay gen6 8 161 3270000
hold_out gen6
perturb gen3 perturbed3 301
perturb gen5 perturbed13 501
second="$data_dir/second-stage.nnue"
model="$data_dir/second-stage.model"
rm -f "$model"
build/nnue_train --data "$data_dir/gen3.bin" --data "$data_dir/gen4.bin" --data "$data_dir/gen5.bin" \
  --data "$data_dir/gen6-train.bin" --scores "$data_dir/perturbed3.bin" --scores "$data_dir/perturbed13.bin" \
  --val-data "$data_dir/gen6-held-out.bin" --val "$held_out" --start-net "$first" \
  --out "$second" --checkpoint "$model" --epochs 3 --lr 0.0003 --lr-decay 0.75 --lambda 1.0 \
  --network-only 1 --threads "$threads" --seed 12 --king-row-lr 0.3

# Third stage: games played by the second network and by the classical
# evaluation, and game positions alone at a low rate: the network has learnt
# the unsettled positions, and more of them only pull it back towards the
# classical evaluation's values. A network trained so plays two more runs,
# and the second network learns from all four.
train_on_games() {  # start network, output, runs...
  local start=$1 output=$2 model="$data_dir/$(basename "$2").model" data=() held=()
  shift 2
  for run in "$@"; do
    data+=(--data "$data_dir/$run-train.bin")
    held+=("$data_dir/$run-held-out.bin")
  done
  cat "${held[@]}" > "$data_dir/games-held-out.bin"
  rm -f "$model"
  build/nnue_train "${data[@]}" --val-data "$data_dir/games-held-out.bin" --val $(( held_out * $# )) \
    --start-net "$start" --out "$output" --checkpoint "$model" --epochs 2 --lr 0.0001 \
    --lr-decay 0.75 --lambda 1.0 --network-only 1 --threads "$threads" --seed 12 --king-row-lr 0.3
}
selfplay gen7 6 181 6000000 "$second"
selfplay gen8 8 201 6000000
hold_out gen7
hold_out gen8
third="$data_dir/third-stage.nnue"
train_on_games "$second" "$third" gen7 gen8
selfplay gen9 7 221 2433660 "$third"
selfplay gen10 8 241 967209 "$third"
hold_out gen9
hold_out gen10
train_on_games "$second" "$out" gen7 gen8 gen9 gen10

echo "network written to $out; rebuild to embed it"
