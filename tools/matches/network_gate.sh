#!/usr/bin/env bash
# The match that decides whether a new network replaces the shipped one: the
# candidate plays the shipped network at 10+0.1 (1 thread, Hash 16, learning
# off) from two opening sets cut to 8 plies, both matches at once, and the
# games of both are added up. It passes when the candidate is better with a
# likelihood of superiority of at least 95 % in 400 games or more. Fix the
# games before looking at any result; stopping early on a good score makes
# the 95 % mean nothing.
#
#   tools/matches/network_gate.sh CANDIDATE.nnue [OPPONENT.nnue|classical]
#
# OPPONENT defaults to the network in networks/; "classical" plays the
# classical evaluation of the same build (the strength figure of the README).
# Settings (environment variables):
#   ENGINE       the engine both sides run         (default build/zelun)
#   GAMES        games of each match               (default 400)
#   CONCURRENCY  games at once in each match       (default (cores - 1) / 2)
#   SETS         the opening sets                  (default "a b")
#   TC           time control                      (default 10+0.1)
#   NODES        nodes a move in place of the clock (a quick screen: a
#                candidate's step shows larger there, in a few minutes;
#                only the clock's result decides)
#   OUT_DIR      where the match logs go           (default a new temporary folder)
# Exit status: 0 passed, 1 not passed, 2 a match failed to run.
# Needs Node.js and the match runner beside the repository.
set -euo pipefail
cd "$(dirname "$0")/../.."

[ $# -ge 1 ] || { echo "usage: tools/matches/network_gate.sh CANDIDATE.nnue [OPPONENT.nnue|classical]" >&2; exit 2; }
candidate=$1
opponent=${2:-networks/nn-62ef826d1a6d.nnue}
engine=${ENGINE:-build/zelun}
games=${GAMES:-400}
cores=$(nproc)
concurrency=${CONCURRENCY:-$(( cores > 2 ? (cores - 1) / 2 : 1 ))}
sets=${SETS:-a b}
tc=${TC:-10+0.1}
limit="tc=$tc"
if [ -n "${NODES:-}" ]; then
  [[ $NODES =~ ^[1-9][0-9]{0,9}$ ]] || { echo "network_gate: NODES=$NODES is not a node count" >&2; exit 2; }
  limit="nodes=$NODES"
fi
out_dir=${OUT_DIR:-$(mktemp -d)}
runner=../shared/tools/match/match.mjs
openings=../shared/data/openings

command -v node > /dev/null || { echo "network_gate: needs Node.js (node)" >&2; exit 2; }
[ -f "$runner" ] || { echo "network_gate: no match runner at $runner" >&2; exit 2; }
[ -x "$engine" ] || { echo "network_gate: no engine at $engine (make build)" >&2; exit 2; }
[ -f "$candidate" ] || { echo "network_gate: no network at $candidate" >&2; exit 2; }

side() {  # network file or "classical"
  if [ "$1" = classical ]; then echo "option.Use NNUE=false"
  else echo "option.EvalFile=$(realpath "$1")"; fi
}
mkdir -p "$out_dir"
echo "$games games on each of: $sets; logs in $out_dir"
pids=()
for s in $sets; do
  [ -f "$openings/$s.tsv" ] || { echo "network_gate: no opening set $openings/$s.tsv" >&2; exit 2; }
  node "$runner" -engine cmd="$engine" name=candidate "$(side "$candidate")" \
    -engine cmd="$engine" name=opponent "$(side "$opponent")" \
    -each "$limit" option.Threads=1 option.Hash=16 "option.Experience Enabled=false" \
    -openings "$openings/$s.tsv" -plies 8 -games "$games" -concurrency "$concurrency" \
    -resign 4 1000 -draw 40 8 10 > "$out_dir/$s.txt" 2>&1 &
  pids+=($!)
done
# A match the runner failed may have met only an opening without a move,
# which counts as played (tools/matches/match_faults.awk says why).
status=0
set_list=($sets)
for i in "${!pids[@]}"; do
  log="$out_dir/${set_list[$i]}.txt"
  if ! wait "${pids[$i]}"; then
    if verdict=$(awk -f tools/matches/match_faults.awk "$log"); then
      echo "network_gate: ${set_list[$i]}.tsv: $verdict"
    else
      status=2
    fi
  fi
done

for s in $sets; do
  echo "$s.tsv: $(grep '^Score of' "$out_dir/$s.txt" | sed 's/^Score of //'), $(grep '^Elo difference' "$out_dir/$s.txt")"
done
[ "$status" -eq 0 ] || { echo "network_gate: a match did not run cleanly (see $out_dir)" >&2; exit 2; }

# Both matches together, from their game pairs.
[ -z "${NODES:-}" ] || echo "at $NODES nodes a move: a screen; a network ships on the clock's result"
awk -f tools/matches/gate_result.awk "$out_dir"/*.txt
