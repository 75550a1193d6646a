#!/usr/bin/env bash
# Plays the engine against itself at a fast time control and fails when any
# game was lost on time, ended by an illegal move, a crash or a silent engine.
#
#   tools/selfplay.sh [ENGINE] [GAMES] [TC] [THREADS] [CONCURRENCY]
#
# Defaults: build/zelun, 200 games, 1+0.01 (seconds), 2 threads per engine,
# concurrency 2. USE_NNUE=true plays with the network (default: classical).
# Learning is off so that the two engines do not share an experience file.
# Needs Node.js and the match runner beside the repository.
set -euo pipefail
cd "$(dirname "$0")/.."

engine=${1:-build/zelun}
games=${2:-200}
tc=${3:-1+0.01}
threads=${4:-2}
concurrency=${5:-2}
runner=../shared/tools/match/match.mjs
openings=../shared/data/openings/b.tsv

node "$runner" \
  -engine cmd="$engine" name=first \
  -engine cmd="$engine" name=second \
  -each tc="$tc" option.Threads="$threads" option.Hash=16 \
  "option.Use NNUE=${USE_NNUE:-false}" "option.Experience Enabled=false" \
  -openings "$openings" -plies 8 \
  -games "$games" -concurrency "$concurrency"
