#!/usr/bin/env bash
# Makes the network gate's openings in a folder outside the repository:
# pool.epd, mainstream positions from the shared Polyglot book and opening
# files walked a few random plies and kept when balanced (opening_pool says
# how), and chess960.epd, the 960 Chess960 starts with their castling rights
# (a list for the tools that take one: the gate's Chess960 match runner knows
# the starts itself). The same settings give the
# same files, and a larger POSITIONS gives the same pool with more positions
# after it, so the ledger of used slices beside the pool stays true; a pool
# that is not a start of the new one is kept, as its ledger speaks of it.
#
#   tools/matches/make_opening_pool.sh [DIR]
#
# DIR defaults to ../nnue-data/openings beside the repository.
# Settings (environment variables): POSITIONS (default 20000), SEED (1),
# NODES of the balance search (20000), THREADS engines searching at once (3),
# BUILD_DIR (build), SHARED_DATA (../shared/data).
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=${1:-../nnue-data/openings}
positions=${POSITIONS:-20000}
seed=${SEED:-1}
nodes=${NODES:-20000}
threads=${THREADS:-3}
build=${BUILD_DIR:-build}
data=${SHARED_DATA:-../shared/data}
tool=$build/opening_pool

[ -x "$tool" ] || { echo "make_opening_pool: no $tool (make build)" >&2; exit 2; }
[ -x "$build/zelun" ] || { echo "make_opening_pool: no engine at $build/zelun (make build)" >&2; exit 2; }
[ -f "$data/books/performance.bin" ] || { echo "make_opening_pool: no book at $data/books/performance.bin" >&2; exit 2; }
mkdir -p "$dir"

lines=()
for f in "$data"/openings/[a-e].tsv; do lines+=(--lines "$f"); done
"$tool" --out "$dir/pool.epd.new" --book "$data/books/performance.bin" "${lines[@]}" \
  --positions "$positions" --seed "$seed" --nodes "$nodes" --threads "$threads" --engine "$build/zelun"
if [ -f "$dir/pool.epd" ]; then
  old=$(grep -vc '^#' "$dir/pool.epd" || true)
  if ! cmp -s <(grep -v '^#' "$dir/pool.epd") <(grep -v '^#' "$dir/pool.epd.new" | head -n "$old"); then
    rm "$dir/pool.epd.new"
    echo "make_opening_pool: $dir/pool.epd is not a start of the new pool (other settings?); kept it" >&2
    exit 1
  fi
fi
mv "$dir/pool.epd.new" "$dir/pool.epd"
"$tool" --chess960 --out "$dir/chess960.epd"
echo "$(grep -vc '^#' "$dir/pool.epd") positions in $dir/pool.epd, 960 starts in $dir/chess960.epd"
