#!/usr/bin/env bash
# What the engine learns from its own games: one engine process plays the
# same 32 games (16 openings, both colours) against a fixed opponent CYCLES
# times in a row, each game announced with "ucinewgame", starting from a fresh
# experience file, so that only what it learnt can change a game. Played for
# three settings (learning off, learning on, learning from results on), it
# prints the score of every cycle of each and draws the three curves.
#
#   tools/matches/learning_curve.sh [OPPONENT [NAME=VALUE]...]
#
# OPPONENT: "classical" (default: this engine with its classical evaluation),
# "network" (this engine with its network), or the command of any UCI engine,
# followed by options for it. The opponent never learns: this engine's
# experience is switched off for it, and a foreign engine is told nothing.
# Environment: ENGINE (build/zelun), NODES (30000 a move, both sides),
# OPPONENT_NODES (NODES), CYCLES (8), OPENINGS (the first 16 positions of
# ../shared/data/openings/balanced.epd), OUT (learning-curve-OPPONENT),
# PARALLEL (3: the settings played at once, one game each), SETTINGS (the
# curves to play, "off on results"),
# ENGINE_OPTIONS (more NAME=VALUE options for the learning engine, separated
# by ";", e.g. "Experience Book=true;Hash=64"), MATCH (the
# match runner). Needs Node.js; the plot needs gnuplot (make tools-deps).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
engine=$(realpath "${ENGINE:-$root/build/zelun}")
nodes=${NODES:-30000}
opponent_nodes=${OPPONENT_NODES:-$nodes}
cycles=${CYCLES:-8}
parallel=${PARALLEL:-3}
match=${MATCH:-$root/../shared/tools/match/match.mjs}
openings_source=${OPENINGS:-$root/../shared/data/openings/balanced.epd}
opponent=${1:-classical}
[ $# -gt 0 ] && shift
out=$(realpath -m "${OUT:-learning-curve-$(basename "$opponent")}")
games_per_cycle=32

[ -x "$engine" ] || { echo "no engine at $engine (make engine builds it)" >&2; exit 1; }
[ -f "$match" ] || { echo "no match runner at $match" >&2; exit 1; }
command -v node > /dev/null || { echo "the match runner needs Node.js" >&2; exit 1; }
[ -f "$openings_source" ] || { echo "no openings file $openings_source" >&2; exit 1; }
mkdir -p "$out"

# Sixteen openings, played in the runner's fixed order every cycle.
grep -v '^#' "$openings_source" | grep . | head -n 16 > "$out/openings.epd"
[ "$(wc -l < "$out/openings.epd")" -eq 16 ] || { echo "$openings_source has fewer than 16 openings" >&2; exit 1; }

case "$opponent" in
  classical) opponent_args=(cmd="$engine" name=opponent "option.Use NNUE=false" "option.Experience Enabled=false") ;;
  network) opponent_args=(cmd="$engine" name=opponent "option.Use NNUE=true" "option.Experience Enabled=false") ;;
  *)
    opponent_cmd=$(command -v "$opponent" || true)
    [ -n "$opponent_cmd" ] || { echo "no opponent engine $opponent" >&2; exit 1; }
    opponent_args=(cmd="$(realpath "$opponent_cmd")" name=opponent) ;;
esac
for o in "$@"; do opponent_args+=("option.$o"); done
opponent_args+=(nodes="$opponent_nodes")

declare -A setting_options=(
  [off]="option.Experience Enabled=false"
  [on]="option.Experience Enabled=true"
  [results]="option.Experience Learn From Results=true"
)
read -r -a settings <<< "${SETTINGS:-off on results}"
for s in "${settings[@]}"; do
  [ -n "${setting_options[$s]:-}" ] || { echo "unknown setting $s (off, on, results)" >&2; exit 1; }
done

play() {
  local setting=$1 exp="$out/$1.exp"
  rm -f "$exp" "$exp.bak"
  local engine_args=(cmd="$engine" name=zelun "option.Experience File=$exp" "${setting_options[$setting]}")
  local extra=()
  [ -n "${ENGINE_OPTIONS:-}" ] && IFS=';' read -r -a extra <<< "$ENGINE_OPTIONS"
  for o in "${extra[@]}"; do engine_args+=("option.$o"); done
  node "$match" -engine "${engine_args[@]}" nodes="$nodes" -engine "${opponent_args[@]}" \
    -each option.Threads=1 option.Hash=16 \
    -openings "$out/openings.epd" -games $((games_per_cycle * cycles)) -concurrency 1 \
    -pgnout "$out/$setting.pgn" > "$out/$setting.log" 2>&1
}

echo "learning curve: $engine, $nodes nodes a move, against $opponent ($opponent_nodes nodes), $cycles cycles of $games_per_cycle games, in $out"
pids=()
running=0
for s in "${settings[@]}"; do
  play "$s" &
  pids+=($!)
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then wait -n || true; running=$((running - 1)); fi
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done

# The learning engine's points in each cycle, from the runner's game lines.
cycle_scores() {
  awk -v engine=zelun -v per=$games_per_cycle -v cycles="$cycles" -f "$here/cycle_scores.awk" "$1"
}
# A curve not played in this run (see SETTINGS) comes from an earlier run in
# the same folder, when there was one.
column_of() {
  if [ -f "$out/$1.log" ]; then cycle_scores "$out/$1.log" | tr ' ' '\n'; else seq "$cycles" | sed 's/.*/-/'; fi
}
{
  echo "cycle,off,on,results"
  paste -d, <(seq "$cycles") \
    <(column_of off) <(column_of on) <(column_of results)
} > "$out/curve.csv"

printf '%-22s %s\n' "setting" "score per cycle of $games_per_cycle games"
declare -A titles=([off]="learning off" [on]="learning on" [results]="learning from results")
for s in "${settings[@]}"; do printf '%-22s %s\n' "${titles[$s]}" "$(cycle_scores "$out/$s.log")"; done
for s in "${settings[@]}"; do grep -h "time losses" "$out/$s.log" | sed "s/^/$s: /"; done

if command -v gnuplot > /dev/null; then
  curves=()
  column=2
  for s in off on results; do
    [ -f "$out/$s.log" ] && curves+=("\"$out/curve.csv\" using 1:$column with linespoints title \"${titles[$s]}\"")
    column=$((column + 1))
  done
  plot=$(IFS=,; echo "${curves[*]}")
  gnuplot <<PLOT
set terminal svg size 720,440 dynamic font "sans,12"
set output "$out/curve.svg"
set datafile separator ","
set datafile missing "-"
set title "learning against $(basename "$opponent"), $nodes nodes a move"
set xlabel "cycle of $games_per_cycle games"
set ylabel "score"
set xtics 1
set yrange [0:$games_per_cycle]
set key bottom right
set grid
plot $plot
PLOT
  echo "plot in $out/curve.svg"
else
  echo "gnuplot is not installed: no plot (make tools-deps installs it)"
fi
exit $status
