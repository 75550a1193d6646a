#!/usr/bin/env bash
# Regenerates training data from self-play and trains the default network from
# scratch, with the settings used for the shipped net: a first network from two
# self-play runs, that network trained on with four more, then with four more
# of which three were played by the networks themselves; a fourth stage trains
# the third stage's network on a set of shards it played itself, a fifth the
# fourth stage's network, at a low rate, on its own set and the fourth's, a
# sixth the fifth stage's network on its own set and the two before, a
# seventh the sixth stage's network on its own set alone, and an eighth the
# seventh stage's float model, through the export's rounding, on its own set
# and the seventh's, a ninth the eighth stage's network, through the
# rounding, on its own set alone, and a tenth the ninth stage's network the
# same way, on its own set and the ninth's, with the game results blended
# into the target and the output scaled back.
# Stages four to ten play each stage's games as one set where the shipped
# network's history has several, with the same settings and rates (the
# summary in docs/training.md lists the history's sets).
# An eleventh stage, run only when STAGES names it, adds Chess960: the tenth
# stage's network plays a standard set and one from the Chess960 starting
# positions, learns from both, and is then averaged with itself before that
# training; its network stays beside the data until a gate has measured it.
# The data and every network the run trains stay in DATA_DIR, outside the
# repository: the run never touches networks/. Copying its finished network
# there, where the next build embeds it, is a step of its own
# (tools/training/install_network.sh, or make net-install). docs/training.md
# tells how the recipe came about.
#
#   tools/training/train_network.sh            (or: make net)
#
# It first prints its plan (stages, positions, estimated time), then a
# progress line for the whole run every PROGRESS_SECONDS. Every step whose
# output is complete is skipped, so an interrupted run started again goes on
# where it stopped: generation continues its data files without losing or
# repeating a game, sets of unsettled positions are kept once finished, and a
# training is complete when the loss file beside its network (NET.csv) lists
# all its epochs. Each training also draws its loss (NET.svg, with gnuplot).
#
# Settings (environment variables):
#   DATA_DIR   folder for the records and logs      (default ../nnue-data)
#   POSITIONS  self-play records of each first-stage run (default 5000000)
#   NODES      search nodes per move                (default 4000)
#   THREADS    games played at once, trainer threads (default JOBS, else
#              the cores up to 4, as for the build: machines are shared)
#   STAGES     stages to run, e.g. "8 9"            (default stages 1 to 10)
#   CHESS960_SHARE  Chess960 records' share of the eleventh stage's
#              training, above 0 and at most 0.5    (default 0.5)
#   SCALE      fraction of every record count, for a trial of the whole
#              recipe in minutes (e.g. 0.0005; default 1)
#   WORKER_RATE  self-play positions per second of one worker at 4,000
#              nodes, for the plan's estimate (default 260; see below)
#   BUILD_DIR  where the engine and the tools are built (default build)
#   PLAN_ONLY  1: print the plan and stop
#   PROGRESS_SECONDS  between progress lines          (default 60)
set -euo pipefail
cd "$(dirname "$0")/../.."

data_dir=${DATA_DIR:-../nnue-data}
positions=${POSITIONS:-5000000}
nodes=${NODES:-4000}
max_default_threads=4
cores=$(nproc 2>/dev/null || echo 2)
threads=${THREADS:-${JOBS:-$(( cores > max_default_threads ? max_default_threads : cores ))}}
last_stage=10  # the recipe below runs stages 1 to last_stage
chess960_stage=11  # run only when asked
stages=" ${STAGES:-$(seq -s " " 1 $last_stage)} "
openings=../shared/data/openings
scale=${SCALE:-1}
build_dir=${BUILD_DIR:-build}
scaled() { awk -v n="$1" -v s="$scale" 'BEGIN { printf "%d", n * s + 0.5 }'; }
held_out=$(scaled 100000)  # validation records taken from the end of a run
record_bytes=32
progress_seconds=${PROGRESS_SECONDS:-60}
selfplay_rate_per_worker=${WORKER_RATE:-260}

# The settings, checked before any step: a bad one would otherwise surface
# hours later, or plan a run of nothing.
bad_setting() { echo "$1: $2" >&2; exit 2; }
for setting in "POSITIONS=$positions" "NODES=$nodes" "THREADS=$threads" "PROGRESS_SECONDS=$progress_seconds" \
               "WORKER_RATE=$selfplay_rate_per_worker"; do
  [[ ${setting#*=} =~ ^[1-9][0-9]{0,11}$ ]] || bad_setting "$setting" "not a count of at least one"
done
[[ $scale =~ ^[0-9]*\.?[0-9]+$ ]] && awk -v s="$scale" 'BEGIN { exit !(s > 0 && s <= 1) }' ||
  bad_setting "SCALE=$scale" "not a fraction above 0 and at most 1"
for s in $stages; do
  [[ $s =~ ^[1-9][0-9]{0,2}$ ]] && { [ "$s" -le $last_stage ] || [ "$s" -eq $chess960_stage ]; } ||
    bad_setting "STAGES=${STAGES:-}" "stages are 1 to $last_stage and $chess960_stage"
done
chess960_share=${CHESS960_SHARE:-0.5}
[[ $chess960_share =~ ^[0-9]*\.?[0-9]+$ ]] && awk -v s="$chess960_share" 'BEGIN { exit !(s > 0 && s <= 0.5) }' ||
  bad_setting "CHESS960_SHARE=$chess960_share" "not a fraction above 0 and at most 0.5"

# Speeds for the plan's estimates (the progress line measures self-play as it
# goes): self-play positions per second per worker at 4,000 nodes (fewer
# nodes, proportionally more; WORKER_RATE: 260 on the 15-core machine the
# recipe was made on, about 86 on a 15-core AVX2 EPYC with every core busy),
# training positions per second per thread and epoch, unsettled positions
# made per second (one thread), records split off per second, and records
# a rescaled network's loss is measured on per second.
selfplay_rate_nodes=4000
train_rate_per_thread=25000
perturb_rate=100000
split_rate=2000000
rescale_rate=5000
# Starting a shard's engines, and a trainer reading its data and network:
# what a scaled trial's time mostly goes to.
shard_start_seconds=1
train_start_seconds=4

opening_args=()
for f in "$openings"/*.tsv "$openings"/*.epd; do
  [ -e "$f" ] && opening_args+=(--openings "$f")
done

records() { [ -f "$1" ] && echo $(( $(stat -L -c %s "$1") / record_bytes )) || echo 0; }
min() { echo $(( $1 < $2 ? $1 : $2 )); }
duration() {  # seconds -> "3 h 20 min"
  local s=$1
  if [ "$s" -ge 3600 ]; then echo "$(( s / 3600 )) h $(( s % 3600 / 60 )) min"
  elif [ "$s" -ge 60 ]; then echo "$(( s / 60 )) min"
  else echo "$s s"; fi
}
millions() {  # a record count, short
  awk -v n="$1" 'BEGIN { if (n >= 1e6) printf "%.1fM", n / 1e6; else if (n >= 1e4) printf "%.0fk", n / 1e3; else printf "%d", n }'
}
selfplay_rate() { echo $(( selfplay_rate_per_worker * threads * selfplay_rate_nodes / nodes )); }
per_second() { awk -v n="$1" -v r="$2" 'BEGIN { print n / r }'; }  # records, records per second -> seconds

# The recipe runs twice: first to list its steps (the plan), then to carry
# them out. Each step is recorded with its stage, kind (selfplay, set, perturb,
# split, train, rescale, mean), name, what it measures its progress by, its
# target and, for the estimate, seconds per unit of work.
mode=plan
stage=0
step_stage=() step_kind=() step_name=() step_probe=() step_target=() step_unit_seconds=()
declare -A planned_records=()  # records a data file will hold, by path
declare -A set_shard_positions=()  # by set folder

add_step() {  # kind name probe target unit-seconds
  step_stage+=("$stage") step_kind+=("$1") step_name+=("$2") step_probe+=("$3")
  step_target+=("$4") step_unit_seconds+=("$5")
}
wanted() { [[ "$stages" == *" $stage "* ]]; }
planned() { [ -f "$1" ] && records "$1" || echo "${planned_records[$1]:-0}"; }

# Work done on a step, in the units of its target.
step_done() {  # index
  local probe=${step_probe[$1]} target=${step_target[$1]}
  case ${step_kind[$1]} in
    selfplay) min "$(records "$probe")" "$target" ;;
    set) set_records "$probe" "${set_shard_positions[$probe]}" "$target" ;;
    train) [ -f "$probe" ] && min $(( $(wc -l < "$probe") > 2 ? $(wc -l < "$probe") - 2 : 0 )) "$target" || echo 0 ;;
    *) [ -e "$probe" ] && echo 1 || echo 0 ;;
  esac
}
set_records() {  # set folder, positions per shard, positions of the whole set
  local sum=0 f
  for f in "$1"/shard-*.bin; do
    [ -f "$f" ] && sum=$(( sum + $(min "$(records "$f")" "$2") ))
  done
  min "$sum" "$3"
}

# Self-play: the classical evaluation searches every move, or the network
# given; quiet positions are recorded with the search score.
selfplay() {  # output, random plies, seed[, positions[, network]]
  local file="$data_dir/$1.bin" target; target=$(scaled "${4:-$positions}")
  planned_records[$file]=$target
  wanted || return 0
  if [ $mode = plan ]; then
    add_step selfplay "$1" "$file" "$target" "$(awk -v r="$(selfplay_rate)" 'BEGIN { print 1 / r }')"
    return
  fi
  next_step
  [ "$(records "$file")" -ge "$target" ] && return
  local evaluation=(--setoption "Use NNUE=false")
  [ -n "${5:-}" ] && evaluation=(--setoption "Use NNUE=true" --setoption "EvalFile=$(realpath "$5")")
  "$build_dir/datagen" --out "$file" --positions "$target" --nodes "$nodes" --threads "$threads" \
    --random-plies "$2" --seed "$3" "${opening_args[@]}" "${evaluation[@]}" >> "$data_dir/$1.log" 2>&1 ||
    fail "self-play $1 (see $data_dir/$1.log)"
}

# A set of shards, one per seed (tools/datagen/datagen_set.sh), collected into one
# file with the last records held out (tools/datagen/collect_set.sh).
selfplay_set() {  # set name, datagen_set.sh settings...
  local name=$1 dir="$data_dir/$1"
  shift
  local first last per
  for s in "$@"; do
    case $s in
      seeds=*) first=${s#seeds=} last=${first#*-} first=${first%-*} ;;
      positions=*) per=$(scaled "${s#positions=}") ;;
    esac
  done
  local target=$(( (last - first + 1) * per ))
  set_shard_positions[$dir]=$per
  planned_records["$data_dir/$name-train.bin"]=$(( target - 2 * held_out ))
  planned_records["$data_dir/$name-held-out.bin"]=$held_out
  wanted || return 0
  if [ $mode = plan ]; then
    add_step set "$name" "$dir" "$target" "$(awk -v r="$(selfplay_rate)" -v t="$target" \
      -v start=$(( (last - first + 1) * shard_start_seconds )) 'BEGIN { print 1 / r + start / t }')"
    add_step split "$name-train" "$data_dir/$name-held-out.bin" 1 "$(per_second "$target" $split_rate)"
    return
  fi
  next_step
  if [ "$(set_records "$dir" "$per" "$target")" -lt "$target" ]; then
    BUILD_DIR=$build_dir THREADS=$threads SHARD_JOBS=1 tools/datagen/datagen_set.sh "$dir" "$@" positions="$per" >> "$data_dir/$name.log" 2>&1 ||
      fail "set $name (see $data_dir/$name.log and $dir/shard-*.log)"
  fi
  next_step
  # Always the whole set, whatever SEEDS the caller's shell holds.
  SEEDS= tools/datagen/collect_set.sh "$dir" "$data_dir/$name-train.bin" "$data_dir/$name-held-out.bin" "$held_out" \
    >> "$data_dir/$name.log" 2>&1 || fail "collecting set $name (see $data_dir/$name.log)"
}

# The last records of a run held out for validation: positions of one game are
# alike, so only other games show what a network learnt. A gap of as many
# records again keeps the game cut in two out of both parts.
hold_out() {  # run
  local file="$data_dir/$1.bin" train="$data_dir/$1-train.bin" held="$data_dir/$1-held-out.bin"
  planned_records[$train]=$(( $(planned "$file") - 2 * held_out ))
  planned_records[$held]=$held_out
  wanted || return 0
  if [ $mode = plan ]; then
    add_step split "$1-train" "$held" 1 "$(per_second "$(planned "$file")" $split_rate)"
    return
  fi
  next_step
  local n; n=$(records "$file")
  [ "$(records "$train")" -eq $(( n - 2 * held_out )) ] && [ "$(records "$held")" -eq "$held_out" ] && return
  head -c $(( (n - 2 * held_out) * record_bytes )) "$file" > "$train.tmp"
  tail -c $(( held_out * record_bytes )) "$file" > "$held.tmp"
  mv "$train.tmp" "$train"
  mv "$held.tmp" "$held"
}

# Unsettled positions one to four random plies from the recorded ones (or from
# an earlier unsettled set), labelled by the classical evaluation: a search
# meets many positions with pieces hanging that games never show. Written
# under a temporary name, so that only a finished set counts.
perturb() {  # input, output, seed
  local file="$data_dir/$2.bin"
  planned_records[$file]=$(planned "$data_dir/$1.bin")
  wanted || return 0
  if [ $mode = plan ]; then
    add_step perturb "$2" "$file" 1 "$(per_second "${planned_records[$file]}" $perturb_rate)"
    return
  fi
  next_step
  [ -s "$file" ] && return
  rm -f "$file.tmp"
  "$build_dir/datagen" --perturb "$data_dir/$1.bin" --out "$file.tmp" --positions 1000000000 --seed "$3" \
    >> "$data_dir/$2.log" 2>&1 || fail "unsettled set $2 (see $data_dir/$2.log)"
  mv "$file.tmp" "$file"
}

# One training: nnue_train with the arguments given, files named relative to
# DATA_DIR after --data, --scores and --val-data; complete when the loss file
# beside the network lists every epoch.
train() {  # output network, epochs, nnue_train arguments...
  local net=$1 epochs=$2
  shift 2
  local args=() count=0 prev=
  for a in "$@"; do
    case $prev in
      --data|--scores) args+=("$data_dir/$a"); count=$(( count + $(planned "$data_dir/$a") )) ;;
      --val-data) args+=("$data_dir/$a") ;;
      *) args+=("$a") ;;
    esac
    prev=$a
  done
  local csv="${net%.nnue}.csv"
  wanted || return 0
  if [ $mode = plan ]; then
    add_step train "$(basename "${net%.nnue}")" "$csv" "$epochs" \
      "$(awk -v n="$count" -v r="$(( train_rate_per_thread * threads ))" -v e="$epochs" \
        -v start=$train_start_seconds 'BEGIN { print n / r + start / e }')"
    return
  fi
  next_step
  [ -f "$net" ] && [ "$(step_done "$current")" -ge "$epochs" ] && return
  local model="$data_dir/$(basename "${net%.nnue}").model"
  # Training through the rounding goes on from an earlier training's float model.
  if [ -n "${start_model:-}" ]; then
    cp "$start_model" "$model" || fail "copying $start_model, the float model of the start network,"
  else
    rm -f "$model"
  fi
  "$build_dir/nnue_train" "${args[@]}" --out "$net" --checkpoint "$model" --epochs "$epochs" --threads "$threads" \
    > "$data_dir/$(basename "${net%.nnue}")-train.log" 2>&1 ||
    fail "training $net (see $data_dir/$(basename "${net%.nnue}")-train.log)"
  tools/training/plot_loss.sh "$csv" || true
}

# The mean of two networks, weight by weight (tools/training/net_average.cpp);
# written whole or not at all, so one present is complete.
mean_of() {  # output network, networks...
  local net=$1 log="$data_dir/$(basename "${1%.nnue}").log"
  shift
  wanted || return 0
  if [ $mode = plan ]; then
    add_step mean "$(basename "${net%.nnue}")" "$net" 1 1
    return
  fi
  next_step
  [ -f "$net" ] && return
  "$build_dir/net_average" "$net" "$@" > "$log" 2>&1 || fail "averaging into $net (see $log)"
}

# A network with its output multiplied by a factor, exported again through the
# trainer without an epoch (the data only shows its loss); the trainer writes
# the network whole or not at all, so one present is complete.
rescale() {  # start network, output network, factor, data
  local net=$2 log="$data_dir/$(basename "${2%.nnue}")-train.log"
  wanted || return 0
  if [ $mode = plan ]; then
    add_step rescale "$(basename "${net%.nnue}")" "$net" 1 "$(per_second "$(min 50000 "$(planned "$data_dir/$4")")" $rescale_rate)"
    return
  fi
  next_step
  [ -f "$net" ] && return
  "$build_dir/nnue_train" --data "$data_dir/$4" --max 50000 --epochs 0 --start-net "$1" --rounded 1 --output-scale "$3" \
    --network-only 1 --out "$net" > "$log" 2>&1 || fail "rescaling $1 (see $log)"
}

fail() {
  echo "stopped: $1 failed" >&2
  exit 1
}

# Third and later stages: game positions alone, from a start network,
# validated on the held-out ends of the runs given. With "rounded" first, the
# training reads the weights as the export rounds them (--rounded 1), on from
# the start network's float model, at a rate halved after every epoch: an
# exported network's weights sit on the integer steps and barely move, its
# float model's anywhere between them. With "rounded-net" first, the same
# from the exported start network's own weights. The weight of the search's
# score in the target comes after the rate: 1.0 for the score alone, less to
# blend in the game's result.
train_on_games() {  # [rounded | rounded-net] start network, output, epochs, learning rate, score weight, runs...
  local start_model= from
  if [ "$1" = rounded ]; then
    shift
    start_model="$data_dir/$(basename "${1%.nnue}").model"
    from=(--rounded 1 --lr-decay 0.5)
  elif [ "$1" = rounded-net ]; then
    shift
    from=(--start-net "$1" --rounded 1 --lr-decay 0.5)
  else
    from=(--start-net "$1" --lr-decay 0.75)
  fi
  local output=$2 epochs=$3 lr=$4 lambda=$5 data=() held=()
  shift 5
  for run in "$@"; do
    data+=(--data "$run-train.bin")
    held+=("$data_dir/$run-held-out.bin")
  done
  if [ $mode = run ] && wanted && [ "$(step_done_for "$output" "$epochs")" -lt "$epochs" ]; then
    cat "${held[@]}" > "$data_dir/games-held-out.bin"
  fi
  train "$output" "$epochs" "${data[@]}" --val-data games-held-out.bin --val $(( held_out * $# )) \
    "${from[@]}" --lr "$lr" --lambda "$lambda" --network-only 1 --seed 12 --king-row-lr 0.3
}
step_done_for() {  # network, epochs: epochs its loss file lists
  local csv="${1%.nnue}.csv"
  [ -f "$1" ] && [ -f "$csv" ] && min $(( $(wc -l < "$csv") > 2 ? $(wc -l < "$csv") - 2 : 0 )) "$2" || echo 0
}

recipe() {
  local first="$data_dir/first-stage.nnue" second="$data_dir/second-stage.nnue" third="$data_dir/third-stage.nnue"
  local third_all="$data_dir/third-stage-all.nnue" fourth="$data_dir/fourth-stage.nnue"
  local fifth_first="$data_dir/fifth-stage-first.nnue" fifth="$data_dir/fifth-stage.nnue"
  local sixth="$data_dir/sixth-stage.nnue" seventh_first="$data_dir/seventh-stage-first.nnue"
  local seventh="$data_dir/seventh-stage.nnue" eighth="$data_dir/eighth-stage.nnue" ninth="$data_dir/ninth-stage.nnue"
  local tenth_trained="$data_dir/tenth-stage-trained.nnue" tenth="$data_dir/tenth-stage.nnue"
  local chess960_trained="$data_dir/chess960-stage-trained.nnue" chess960_scaled="$data_dir/chess960-stage-scaled.nnue"
  local chess960_net="$data_dir/chess960-stage.nnue"

  stage=1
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
  local scores=()
  for set in perturbed1 perturbed2 perturbed5 perturbed6 perturbed7 perturbed8 perturbed9 perturbed10 perturbed11; do
    scores+=(--scores "$set.bin")
  done
  train "$first" 5 --data gen1.bin --data gen2.bin "${scores[@]}" \
    --lr 0.001 --lr-decay 0.75 --lambda 1.0 --network-only 1 --seed 12 --king-row-lr 0.3

  # Second stage: new games, and the first network goes on learning from them
  # with far fewer unsettled positions (about one to three game positions), so
  # that it moves from the classical evaluation's values towards the search's.
  stage=2
  selfplay gen3 6 101 5000000
  selfplay gen4 8 121 1970000
  selfplay gen5 6 141 3180000
  selfplay gen6 8 161 3270000
  hold_out gen6
  perturb gen3 perturbed3 301
  perturb gen5 perturbed13 501
  train "$second" 3 --data gen3.bin --data gen4.bin --data gen5.bin --data gen6-train.bin \
    --scores perturbed3.bin --scores perturbed13.bin --val-data gen6-held-out.bin --val "$held_out" \
    --start-net "$first" --lr 0.0003 --lr-decay 0.75 --lambda 1.0 --network-only 1 --seed 12 --king-row-lr 0.3

  # Third stage: games played by the second network and by the classical
  # evaluation, and game positions alone at a low rate: the network has learnt
  # the unsettled positions, and more of them only pull it back towards the
  # classical evaluation's values. A network trained so plays two more runs,
  # and the second network learns from all four.
  stage=3
  selfplay gen7 6 181 6000000 "$second"
  selfplay gen8 8 201 6000000
  hold_out gen7
  hold_out gen8
  train_on_games "$second" "$third" 2 0.0001 1.0 gen7 gen8
  selfplay gen9 7 221 2433660 "$third"
  selfplay gen10 8 241 967209 "$third"
  hold_out gen9
  hold_out gen10
  train_on_games "$second" "$third_all" 2 0.0001 1.0 gen7 gen8 gen9 gen10

  # Fourth stage: the third stage's network plays a set of shards (seeds
  # 1001-1018, a million positions each, random plies 6 for odd seeds and 8
  # for even) and goes on learning from them at a middle rate. Deeper labels
  # (12,000 nodes) and unsettled positions were tried here and cost strength.
  stage=4
  selfplay_set s7 seeds=1001-1018 positions=1000000 nodes="$nodes" random_plies_odd=6 random_plies_even=8 \
    network="$third_all" openings="$openings"
  train_on_games "$third_all" "$fourth" 3 0.0003 1.0 s7

  # Fifth stage: the fourth stage's network plays another set (seeds
  # 5001-5016) and learns from both sets at a third of that rate, then at half
  # of it: at the middle rate more data had stopped paying.
  stage=5
  selfplay_set s12 seeds=5001-5016 positions=1000000 nodes="$nodes" random_plies_odd=6 random_plies_even=8 \
    network="$fourth" openings="$openings"
  train_on_games "$fourth" "$fifth_first" 2 0.0001 1.0 s7 s12
  train_on_games "$fifth_first" "$fifth" 2 0.00005 1.0 s7 s12

  # Sixth stage: the fifth stage's network plays a third set (seeds
  # 6001-6022), and learns from all three at 0.0001: half that rate moved it
  # no measurable step.
  stage=6
  selfplay_set s13 seeds=6001-6022 positions=1000000 nodes="$nodes" random_plies_odd=6 random_plies_even=8 \
    network="$fifth" openings="$openings"
  train_on_games "$fifth" "$sixth" 2 0.0001 1.0 s7 s12 s13

  # Seventh stage: the sixth stage's network plays a fourth set (seeds
  # 7001-7027) and learns from it alone, at 0.0001 and then at half that
  # rate, as the shipped network did: the earlier sets had been lost with a
  # machine, and one step at 0.0001 on its own games fell short of a gate.
  stage=7
  selfplay_set s14 seeds=7001-7027 positions=1000000 nodes="$nodes" random_plies_odd=6 random_plies_even=8 \
    network="$sixth" openings="$openings"
  train_on_games "$sixth" "$seventh_first" 2 0.0001 1.0 s14
  train_on_games "$seventh_first" "$seventh" 2 0.00005 1.0 s14

  # Eighth stage: the seventh stage's network plays a fifth set (seeds
  # 8001-8027), and its float model learns from it and the seventh's set
  # through the export's rounding, at 0.00003: trained in floats, a round's
  # gain was lost again to rounding at export.
  stage=8
  selfplay_set s15 seeds=8001-8027 positions=1000000 nodes="$nodes" random_plies_odd=6 random_plies_even=8 \
    network="$seventh" openings="$openings"
  train_on_games rounded "$seventh" "$eighth" 2 0.00003 1.0 s14 s15

  # Ninth stage: the eighth stage's network plays a sixth set (seeds
  # 9001-9040) and its exported weights learn from it alone through the
  # rounding, at 0.00003.
  stage=9
  selfplay_set s16 seeds=9001-9040 positions=1000000 nodes="$nodes" random_plies_odd=6 random_plies_even=8 \
    network="$eighth" openings="$openings"
  train_on_games rounded-net "$eighth" "$ninth" 2 0.00003 1.0 s16

  # Tenth stage: the ninth stage's network plays a seventh set (seeds
  # 10001-10040), and its exported weights learn from it and the ninth
  # stage's set through the rounding, 3 epochs at 0.00003 halved, the game's
  # result weighing a fifth of the target: on the score alone a step like
  # this one gained nothing. The results spread the values out (against the
  # classical evaluation a slope of 0.77 where the ninth has 0.68), so the
  # output is then scaled back by 0.888; unscaled the network gained nothing
  # at the clock either.
  stage=10
  selfplay_set s17 seeds=10001-10040 positions=1000000 nodes="$nodes" random_plies_odd=6 random_plies_even=8 \
    network="$ninth" openings="$openings"
  train_on_games rounded-net "$ninth" "$tenth_trained" 3 0.00003 0.8 s16 s17
  rescale "$tenth_trained" "$tenth" 0.888 s17-held-out.bin
  # What the copy into networks/ checks: a scaled trial's network is no
  # candidate for shipping.
  if [ $mode = run ] && wanted; then
    echo "scale=$scale" > "${tenth%.nnue}.conf"
  fi

  # Eleventh stage, Chess960 (only with STAGES naming it): the tenth stage's
  # network plays a standard set (seeds 20001-20006) and one from all 960
  # starting positions (seeds 30001 on, as many shards as make
  # CHESS960_SHARE of the two), and its exported weights learn from both
  # through the rounding as the tenth stage did (2 epochs at 0.00003 halved,
  # the result a fifth of the target), the output scaled back to the tenth's
  # slope by 0.87. Trained alone it gains in Chess960 and loses a little in
  # standard chess, as every fine-tuning of these networks on a few million
  # fresh positions has; its mean with the tenth stage's network keeps
  # nearly all of the first and gives back most of the second (held-out
  # losses, docs/training.md).
  stage=$chess960_stage
  local standard_shards=6 chess960_shards
  chess960_shards=$(awk -v n=$standard_shards -v s="$chess960_share" \
    'BEGIN { c = int(n * s / (1 - s) + 0.5); print (c > 0 ? c : 1) }')
  selfplay_set p11 seeds=20001-$(( 20000 + standard_shards )) positions=1000000 nodes="$nodes" \
    random_plies_odd=6 random_plies_even=8 network="$tenth" openings="$openings"
  selfplay_set c11 seeds=30001-$(( 30000 + chess960_shards )) positions=1000000 nodes="$nodes" \
    random_plies_odd=6 random_plies_even=8 network="$tenth" openings="$openings" chess960=all
  train_on_games rounded-net "$tenth" "$chess960_trained" 2 0.00003 0.8 p11 c11
  rescale "$chess960_trained" "$chess960_scaled" 0.87 p11-held-out.bin
  mean_of "$chess960_net" "$tenth" "$chess960_scaled"
}

# The plan.
recipe
declare -A stage_positions=() stage_seconds=()
total_seconds=0 total_positions=0
echo "plan (stages $(echo $stages), $threads threads, $nodes nodes; time estimated at the speeds measured here):"
for i in "${!step_kind[@]}"; do
  done_units=$(step_done "$i")
  left=$(( step_target[i] - done_units ))
  secs=$(awk -v n="$left" -v u="${step_unit_seconds[$i]}" 'BEGIN { printf "%d", n * u + 0.5 }')
  s=${step_stage[$i]}
  stage_seconds[$s]=$(( ${stage_seconds[$s]:-0} + secs ))
  total_seconds=$(( total_seconds + secs ))
  done_note=
  case ${step_kind[$i]} in
    selfplay|set)
      stage_positions[$s]=$(( ${stage_positions[$s]:-0} + step_target[i] ))
      total_positions=$(( total_positions + left ))
      [ "$done_units" -gt 0 ] && done_note=", $(millions "$done_units") done"
      what="$(millions "${step_target[$i]}") positions$done_note" ;;
    train)
      [ "$done_units" -gt 0 ] && done_note=", $done_units done"
      what="${step_target[$i]} epochs$done_note" ;;
    *) what="to do"; [ "$done_units" -gt 0 ] && what="done" ;;
  esac
  estimate="-"
  [ "$secs" -gt 0 ] && estimate=$(duration "$secs")
  printf '  stage %-2s %-9s %-20s %-32s %s\n' "$s" "${step_kind[$i]}" "${step_name[$i]}" "$what" "$estimate"
done
for s in $stages; do
  if [ -n "${stage_seconds[$s]:-}" ]; then
    echo "  stage $s: $(millions "${stage_positions[$s]:-0}") self-play positions, about $(duration "${stage_seconds[$s]}") left"
  fi
done
echo "  in all: $(millions "$total_positions") positions still to play, about $(duration "$total_seconds")"
[ "${PLAN_ONLY:-0}" = 1 ] && exit 0

make build BUILD_DIR="$build_dir"
mkdir -p "$data_dir"

# Progress of the whole run, from the outputs' sizes: the step running, the
# positions played in all, the self-play rate measured since the start, and
# the time left for every remaining step.
current=-1
status_file="$data_dir/.train_network.step"
next_step() {
  current=$(( current + 1 ))
  echo "$current" > "$status_file"
  local note=
  [ "$(step_done "$current")" -ge "${step_target[$current]}" ] && note=": already done"
  echo "stage ${step_stage[$current]}: ${step_kind[$current]} ${step_name[$current]}$note"
}
progress() {
  local gen_seconds=0 gen_positions=0 last_played=-1 step played all rate i d
  # The sleep holds no output open: one left over when the run ends
  # would keep a pipe reading the run waiting until it wakes.
  while sleep "$progress_seconds" > /dev/null 2>&1; do
    step=$(cat "$status_file" 2>/dev/null || echo 0)
    played=0 all=0
    for i in "${!step_kind[@]}"; do
      [[ ${step_kind[$i]} == selfplay || ${step_kind[$i]} == set ]] || continue
      played=$(( played + $(step_done "$i") )) all=$(( all + step_target[i] ))
    done
    # The rate counts only the intervals spent in self-play.
    if [ "$last_played" -ge 0 ] && [ "$played" -gt "$last_played" ]; then
      gen_seconds=$(( gen_seconds + progress_seconds )) gen_positions=$(( gen_positions + played - last_played ))
    fi
    last_played=$played
    rate=$(selfplay_rate)
    [ "$gen_seconds" -gt 0 ] && rate=$(( gen_positions / gen_seconds ))
    local left_seconds=0
    for i in "${!step_kind[@]}"; do
      [ "$i" -ge "$step" ] || continue
      d=$(( step_target[i] - $(step_done "$i") ))
      if [[ ${step_kind[$i]} == selfplay || ${step_kind[$i]} == set ]]; then
        left_seconds=$(( left_seconds + d / (rate > 0 ? rate : 1) ))
      else
        left_seconds=$(( left_seconds + $(awk -v n="$d" -v u="${step_unit_seconds[$i]}" 'BEGIN { printf "%d", n * u }') ))
      fi
    done
    local here="${step_name[$step]}"
    # A training that has written its last epoch is still drawing its loss.
    if [ "${step_kind[$step]}" = train ]; then
      here="$here, epoch $(min $(( $(step_done "$step") + 1 )) "${step_target[$step]}")/${step_target[$step]}"
    fi
    echo "progress: stage ${step_stage[$step]} (${step_kind[$step]} $here)  $(millions "$played")/$(millions "$all") positions  self-play $rate positions/s  time left for the whole run about $(duration "$left_seconds")"
  done
}
progress &
monitor=$!
trap 'kill $monitor 2> /dev/null' EXIT

mode=run
recipe

# What the run left, and where.
last=
for i in "${!step_kind[@]}"; do
  case ${step_kind[$i]} in train|rescale|mean) last=${step_probe[$i]%.csv}; last=${last%.nnue}.nnue ;; esac
done
if [ -z "$last" ]; then
  echo "done: stages $(echo $stages); no network trained, the data is in $data_dir"
elif [[ "$stages" == *" $last_stage "* ]] && awk -v s="$scale" 'BEGIN { exit !(s == 1) }'; then
  echo "done: the trained network is $last; make net-install copies it into networks/, then rebuild to embed it"
else
  echo "done: stages $(echo $stages); the last network trained is $last (networks/ is unchanged)"
fi
