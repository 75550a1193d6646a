#!/usr/bin/env bash
# Plays the engine against itself at a fast time control and fails when any
# game was lost on time, ended by an illegal move, a crash or a silent engine.
#
#   tools/matches/selfplay.sh [ENGINE] [GAMES] [TC] [THREADS] [CONCURRENCY]
#
# Defaults: build/zelun, 200 games, 1+0.01 (seconds), 2 threads per engine,
# concurrency 2. USE_NNUE=true plays with the network (default: classical).
# Learning is off so that the two engines do not share an experience file.
# With concurrency 1 both engines also keep a log of their dialogue, and every
# move's own reported time is checked against the clock it had less the
# "Move Overhead" (10 ms). Needs Node.js and the match runner beside the
# repository.
set -euo pipefail
cd "$(dirname "$0")/../.."

engine=${1:-build/zelun}
games=${2:-200}
tc=${3:-1+0.01}
threads=${4:-2}
concurrency=${5:-2}
runner=../shared/tools/match/match.mjs
openings=../shared/data/openings/b.tsv
overhead=10

# A mistyped argument must not turn into a match of no games that passes.
[ -x "$engine" ] || { echo "selfplay: no engine at $engine" >&2; exit 2; }
for arg in "games=$games" "threads=$threads" "concurrency=$concurrency"; do
  [[ ${arg#*=} =~ ^[1-9][0-9]{0,5}$ ]] || { echo "selfplay: $arg is not a count of at least one" >&2; exit 2; }
done
[[ $tc =~ ^[0-9]+(\.[0-9]+)?(\+[0-9]+(\.[0-9]+)?)?$ ]] || { echo "selfplay: $tc is no time control (BASE+INC in seconds)" >&2; exit 2; }

first=(cmd="$engine" name=first)
second=(cmd="$engine" name=second)
logs=()
if [ "$concurrency" = 1 ]; then
  logdir=$(mktemp -d)
  trap 'rm -rf "$logdir"' EXIT
  logs=("$logdir/first.log" "$logdir/second.log")
  first+=("option.Debug Log File=${logs[0]}")
  second+=("option.Debug Log File=${logs[1]}")
fi

status=0
node "$runner" \
  -engine "${first[@]}" \
  -engine "${second[@]}" \
  -each tc="$tc" option.Threads="$threads" option.Hash=16 \
  "option.Use NNUE=${USE_NNUE:-false}" "option.Experience Enabled=false" \
  -openings "$openings" -plies 8 \
  -games "$games" -concurrency "$concurrency" || status=$?

# The side to move follows from the FEN and the number of moves after it; its
# clock from the "go" line; the time used from the last "info" line.
for log in "${logs[@]}"; do
  awk -v overhead="$overhead" '
    /^>> position / {
      n = split($0, f, " "); stm = (f[3] == "fen") ? f[5] : "w"; played = 0; after = 0
      for (i = 3; i <= n; i++) { if (f[i] == "moves") { after = 1; continue } if (after) played++ }
      if (played % 2) stm = (stm == "w") ? "b" : "w"
    }
    /^>> go / {
      n = split($0, f, " ")
      for (i = 3; i < n; i++) { if (f[i] == "wtime") w = f[i + 1]; if (f[i] == "btime") b = f[i + 1] }
      clock = (stm == "w") ? w : b; used = -1
    }
    /^<< info .* time / { n = split($0, f, " "); for (i = 1; i < n; i++) if (f[i] == "time") used = f[i + 1] }
    /^<< bestmove/ {
      moves++; margin = clock - overhead - used
      if (used >= 0 && margin < 0) over++
      if (moves == 1 || margin < least) least = margin
    }
    END {
      printf "%s: %d moves, %d beyond the clock less the overhead, smallest margin %d ms\n",
             FILENAME ~ /first/ ? "first" : "second", moves, over, least
      exit over > 0
    }' "$log" || status=3
done
exit "$status"
