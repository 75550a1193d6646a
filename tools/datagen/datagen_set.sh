#!/usr/bin/env bash
# Generates a self-play set: one shard per seed, shard-<seed>.bin in the set's
# folder, each an independent datagen run of `positions` records, so that the
# shards concatenate into one data set (tools/datagen/collect_set.sh). A shard is
# complete when it holds its record count; a rerun skips complete shards and
# continues a partial one where its game index says (datagen), so nothing is
# lost or written twice. The settings are recorded in SET_DIR/set.conf by the
# first run and checked by every later one: a set keeps its settings.
#
#   tools/datagen/datagen_set.sh SET_DIR [NAME=VALUE ...]        every missing shard
#   tools/datagen/datagen_set.sh SET_DIR --shard SEED [NAME=VALUE ...]   one shard
#   tools/datagen/datagen_set.sh SET_DIR --status                shards and positions
#
# Settings (NAME=VALUE; defaults in brackets):
#   seeds=FIRST-LAST      the shards' seeds (required for a new set)
#   positions=N           records per shard [1000000]
#   nodes=N               search nodes per move [4000]
#   random_plies=N        random plies after the opening for every seed, or
#   random_plies_odd=N random_plies_even=N   by the seed's parity [6 and 8]
#   network=FILE          network playing, or "classical" [classical]
#   openings=DIR          every .tsv and .epd in it [../shared/data/openings]
# Paths in the settings are taken relative to the repository, the same on
# every machine.
#
# Environment:
#   SHARD_JOBS  shards generated at once [1]; GNU parallel runs them when it is
#             installed, xargs otherwise
#   THREADS   workers of each shard [(cores - 1) / SHARD_JOBS]
#   BUILD_DIR where datagen and zelun are [build]
#   STATUS_SECONDS  between status lines while the shards run [60]
#   SSHLOGIN  run the shards on other machines with GNU parallel, e.g.
#             "8/alice@host1,8/host2,:" (N/ = job slots there, ":" = this
#             machine); each needs a built clone of the repository at
#             REMOTE_REPO [this repository's path] and SET_DIR inside or
#             beside it at the same relative place; finished shards are
#             copied back here. A playing network inside the repository
#             is copied there too; one outside it, and the openings, must
#             lie at the same place beside each clone.
#             THREADS, when set, goes with the jobs; otherwise each shard
#             uses that machine's cores - 1, so give each machine one slot
#             ("1/host") or set THREADS to its cores divided by its slots.
set -euo pipefail
usage() {
  sed -n '/^#   tools/p' "$0" | sed 's/^# *//' >&2
  exit 2
}
[ $# -ge 1 ] || usage
set_dir=$(realpath -m "$1")
shift
cd "$(dirname "$0")/../.."
repo=$PWD
mode=all
shard_seed=
case "${1:-}" in
  --status) mode=status; shift ;;
  --shard) [ $# -ge 2 ] || usage; mode=shard; shard_seed=$2; shift 2 ;;
esac

record_bytes=32
max_shards=100000
conf="$set_dir/set.conf"
keys=(seeds positions nodes random_plies_odd random_plies_even network openings)
declare -A given=() setting=(
  [positions]=1000000 [nodes]=4000 [random_plies_odd]=6 [random_plies_even]=8
  [network]=classical [openings]=../shared/data/openings)

for arg in "$@"; do
  name=${arg%%=*} value=${arg#*=}
  [ "$name" != "$arg" ] || usage
  if [ "$name" = random_plies ]; then
    given[random_plies_odd]=$value given[random_plies_even]=$value
  elif [[ " ${keys[*]} " == *" $name "* ]]; then
    given[$name]=$value
  else
    echo "unknown setting: $name (known: ${keys[*]} random_plies)" >&2
    exit 2
  fi
done

# The recorded settings win; a given value that differs is refused.
if [ -f "$conf" ]; then
  while IFS='=' read -r name value; do
    [[ -z "$name" || "$name" == \#* ]] && continue
    setting[$name]=$value
  done < "$conf"
  for name in "${!given[@]}"; do
    if [ "${given[$name]}" != "${setting[$name]:-}" ]; then
      echo "$conf has $name=${setting[$name]:-}, not ${given[$name]}: a set keeps its settings (start a new folder)" >&2
      exit 1
    fi
  done
else
  [ "$mode" = status ] && { echo "$set_dir: no set.conf, not a set yet" >&2; exit 1; }
  for name in "${!given[@]}"; do setting[$name]=${given[$name]}; done
  if ! [[ "${setting[seeds]:-}" =~ ^[0-9]+-[0-9]+$ ]]; then
    echo "a new set needs seeds=FIRST-LAST" >&2
    exit 2
  fi
  # Checked before the settings are recorded, which a set keeps for good.
  # Seeds stay within nine digits, so that their arithmetic cannot overflow.
  seed_pattern='^(0|[1-9][0-9]{0,8})$' count_pattern='^[1-9][0-9]{0,11}$'
  first=${setting[seeds]%-*} last=${setting[seeds]#*-}
  if ! [[ $first =~ $seed_pattern && $last =~ $seed_pattern ]] || (( 10#$last < 10#$first )) ||
     (( 10#$last - 10#$first >= max_shards )); then
    echo "seeds=${setting[seeds]}: FIRST-LAST of at most nine digits each without leading zeros, LAST not below FIRST, at most $max_shards shards" >&2
    exit 2
  fi
  for name in positions nodes random_plies_odd random_plies_even; do
    pattern=$count_pattern
    [[ $name == random_plies_* ]] && pattern='^[0-9]{1,3}$'
    [[ ${setting[$name]} =~ $pattern ]] || { echo "$name=${setting[$name]}: not a valid count" >&2; exit 2; }
  done
  mkdir -p "$set_dir"
  {
    echo "# self-play set: shard-<seed>.bin for each seed, complete at positions records"
    for name in "${keys[@]}"; do echo "$name=${setting[$name]}"; done
  } > "$conf.tmp"
  mv "$conf.tmp" "$conf"
fi

first=${setting[seeds]%-*} last=${setting[seeds]#*-}
positions=${setting[positions]}
shard_file() { echo "$set_dir/shard-$1.bin"; }
shard_records() { local f; f=$(shard_file "$1"); [ -f "$f" ] && echo $(( $(stat -L -c %s "$f") / record_bytes )) || echo 0; }
missing_seeds() {
  for seed in $(seq "$first" "$last"); do
    [ "$(shard_records "$seed")" -ge "$positions" ] || echo "$seed"
  done
}

# The settings as arguments, for a shard run on another machine.
setting_args() { for name in "${keys[@]}"; do printf '%s=%s\n' "$name" "${setting[$name]}"; done; }

# Workers for each of N shards at once: one core is left for the rest.
workers_per_job() {  # N
  local cores; cores=$(nproc)
  local workers=$(( cores > 1 ? cores - 1 : 1 ))
  echo $(( workers / $1 > 0 ? workers / $1 : 1 ))
}

# A stopped run stops what it started: a generator left running would go on
# writing a shard that the next run wants to continue (datagen refuses a
# second writer of a file). With job control each child runs in a process
# group of its own, so that the whole of it (a generator and its engines, or
# parallel or xargs and their shard runs) stops at once; it runs in the
# background, so that a signal reaches the trap without waiting for it.
set -m
child_pid=
stop() {
  [ -n "$child_pid" ] && kill -TERM -- -"$child_pid" 2> /dev/null
  exit 143
}
trap stop TERM INT HUP
stoppable() {  # command...
  "$@" &
  child_pid=$!
  local status=0
  wait "$child_pid" || status=$?
  child_pid=
  return "$status"
}

run_shard() {  # seed
  local seed=$1 plies evaluation=(--setoption "Use NNUE=false") opening_args=()
  if ! [ "$seed" -ge "$first" ] 2>/dev/null || [ "$seed" -gt "$last" ]; then
    echo "seed $seed is not in the set's seeds $first-$last" >&2
    return 2
  fi
  local build=${BUILD_DIR:-build}
  [ -x "$build/datagen" ] && [ -x "$build/zelun" ] || { echo "$build/datagen and $build/zelun are missing here: run make first" >&2; return 1; }
  plies=${setting[random_plies_odd]}
  (( seed % 2 )) || plies=${setting[random_plies_even]}
  if [ "${setting[network]}" != classical ]; then
    [ -f "${setting[network]}" ] || { echo "no network ${setting[network]}" >&2; return 1; }
    evaluation=(--setoption "Use NNUE=true" --setoption "EvalFile=$(realpath "${setting[network]}")")
  fi
  for f in "${setting[openings]}"/*.tsv "${setting[openings]}"/*.epd; do
    [ -e "$f" ] && opening_args+=(--openings "$f")
  done
  local threads=${THREADS:-$(workers_per_job 1)}
  stoppable "$build/datagen" --engine "$build/zelun" --out "$(shard_file "$seed")" --positions "$positions" \
    --nodes "${setting[nodes]}" --threads "$threads" --random-plies "$plies" --seed "$seed" "${opening_args[@]}" \
    "${evaluation[@]}" >> "$set_dir/shard-$seed.log" 2>&1 ||
    { echo "shard $seed failed: see $set_dir/shard-$seed.log" >&2; return 1; }
}

set_records=0  # positions in the set's shards, as status last counted them
status() {
  local complete=0 partial=0 n
  set_records=0
  for seed in $(seq "$first" "$last"); do
    n=$(shard_records "$seed")
    set_records=$(( set_records + (n < positions ? n : positions) ))
    if [ "$n" -ge "$positions" ]; then complete=$(( complete + 1 )); elif [ "$n" -gt 0 ]; then partial=$(( partial + 1 )); fi
  done
  local total=$(( (last - first + 1) * positions ))
  echo "$set_dir: seeds $first-$last, $complete complete, $partial partial, $(( last - first + 1 - complete - partial )) not started; $set_records/$total positions${1:-}"
}

# A status line every STATUS_SECONDS while the shards run, with the set's
# rate so far and the time left for the whole set.
report_progress() {
  local start=$set_records seconds=0 every=${STATUS_SECONDS:-60}
  local total=$(( (last - first + 1) * positions ))
  # The sleep holds no output open: one left over when the run ends
  # would keep a pipe reading the run waiting until it wakes.
  while sleep "$every" > /dev/null 2>&1; do
    seconds=$(( seconds + every ))
    status > /dev/null
    local rate=$(( (set_records - start) / seconds )) left="unknown"
    if [ "$rate" -gt 0 ]; then
      left=$(( (total - set_records) / rate ))
      if [ "$left" -ge 3600 ]; then left="$(( left / 3600 )) h $(( left % 3600 / 60 )) min"
      elif [ "$left" -ge 60 ]; then left="$(( left / 60 )) min"; else left="$left s"; fi
    fi
    status ", $rate positions/s, time left about $left"
  done
}

case $mode in
  status) status; exit 0 ;;
  shard) run_shard "$shard_seed"; exit ;;
esac

jobs=${SHARD_JOBS:-1}
mapfile -t todo < <(missing_seeds)
status
[ ${#todo[@]} -gt 0 ] || exit 0
mapfile -t args < <(setting_args)
job=(tools/datagen/datagen_set.sh "$set_dir" --shard)
report_progress &
reporter=$!
trap 'kill $reporter 2> /dev/null' EXIT

if [ -n "${SSHLOGIN:-}" ]; then
  command -v parallel > /dev/null || { echo "GNU parallel is not installed: make tools-deps (or apt-get install parallel)" >&2; exit 1; }
  remote_repo=${REMOTE_REPO:-$repo}
  rel_set=$(realpath -m --relative-to="$repo" "$set_dir")
  extra=()
  # A network inside the repository is copied to each machine; one outside it
  # (like the openings) must already lie at the same place beside each clone.
  if [ "${setting[network]}" != classical ]; then
    net_rel=$(realpath -m --relative-to="$repo" "${setting[network]}")
    [[ "$net_rel" == ../* ]] || extra+=(--basefile "$net_rel")
  fi
  [ -n "${THREADS:-}" ] && extra+=(--env THREADS)
  # Each job is one shard; its files come back into the set folder here.
  stoppable parallel -q --sshlogin "$SSHLOGIN" --workdir "$remote_repo" "${extra[@]}" \
    --return "$rel_set/shard-{}.bin" --return "$rel_set/shard-{}.games" --return "$rel_set/shard-{}.log" \
    --halt never tools/datagen/datagen_set.sh "$rel_set" --shard {} "${args[@]}" ::: "${todo[@]}" || true
elif [ "$jobs" -gt 1 ] && command -v parallel > /dev/null; then
  export THREADS=${THREADS:-$(workers_per_job "$jobs")}
  stoppable parallel -q -j "$jobs" --halt never "${job[@]}" {} "${args[@]}" ::: "${todo[@]}" || true
elif [ "$jobs" -gt 1 ]; then
  export THREADS=${THREADS:-$(workers_per_job "$jobs")}
  stoppable xargs -P "$jobs" -I{} "${job[@]}" {} "${args[@]}" < <(printf '%s\n' "${todo[@]}") || true
else
  for seed in "${todo[@]}"; do run_shard "$seed"; done
fi
status
# Failed shards have said so; the run fails while any shard is missing.
[ -z "$(missing_seeds)" ]
