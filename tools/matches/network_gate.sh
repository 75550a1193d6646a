#!/usr/bin/env bash
# The test that decides whether a new network replaces the shipped one. The
# candidate plays the opponent at 10+0.1 (1 thread, Hash 16, learning off) in
# colour-swapped pairs, and a sequential probability ratio test on the pairs
# (tools/matches/sprt.awk) decides: the match stops as soon as it accepts a
# hypothesis. Two tests, one after the other:
#   standard  from a fresh slice of the opening pool, positions no earlier
#             gate has played; the ledger beside the pool records each slice
#             and what it decided, and a used slice is refused;
#   chess960  from the 960 Chess960 starts in an order of the slice's own,
#             castling and all, through the Chess960 match runner
#             (build/chess960_match, which takes its rules from the engine's
#             own position code); CHESS960=no skips it, for a network meant
#             only for standard chess.
# The gate passes when every test run accepts H1. Last, for information only
# and never deciding, the candidate plays INFO_GAMES games from each of the
# older opening sets (a.tsv, b.tsv cut to 8 plies), as earlier gates did.
#
#   tools/matches/network_gate.sh CANDIDATE.nnue [OPPONENT.nnue|classical]
#
# OPPONENT defaults to the network in networks/; "classical" plays the
# classical evaluation of the same build. Settings (environment variables):
#   ENGINE        the engine both sides run            (default build/zelun)
#   CONCURRENCY   games at once                        (default cores - 1)
#   TC            time control                         (default 10+0.1)
#   NODES         nodes a move in place of the clock: a screen, whose slice
#                 is spent all the same; only the clock's result decides
#   ELO0, ELO1    the standard test's bounds, logistic Elo (default 0 5;
#                 -5 0 asks only that the candidate does not lose)
#   CHESS960      yes or no                            (default yes)
#   CHESS960_ELO0, CHESS960_ELO1   the Chess960 test's bounds (default 0 5)
#   ALPHA, BETA   the tests' error rates               (default 0.05 0.05)
#   MAX_GAMES     games at most in each test; a slice holds half as many
#                 positions                            (default 16000)
#   POOL_DIR      pool.epd and the ledger used-slices.tsv
#                 (default ../nnue-data/openings; tools/matches/make_opening_pool.sh makes them)
#   SLICE_START   the slice's first position           (default the first after every used slice)
#   FORCE=1       plays a used slice; its result then decides nothing
#   RESUME=1      goes on with the standard test of the gate in OUT_DIR that
#                 was stopped by hand (same networks, limit and bounds),
#                 from the next opening of its slice, every earlier game
#                 counted; then the rest of the gate as usual
#   INFO_SETS, INFO_GAMES   the sets played for information (default "a b", 200 games each; 0 skips)
#   POLL          seconds between looks at a running test (default 30)
#   MATCH_RUNNER  the match runner                     (default ../shared/tools/match/match.mjs)
#   CHESS960_RUNNER  the Chess960 match runner         (default build/chess960_match)
#   OUT_DIR       where the match logs go              (default a new temporary folder)
# Exit status: 0 passed, 1 failed or unfinished at MAX_GAMES (or a forced
# slice), 2 a match failed to run or the settings or the pool are wrong.
# Needs Node.js and the match runner beside the repository, and the
# Chess960 match runner built (make build).
set -euo pipefail
cd "$(dirname "$0")/../.."

usage="usage: tools/matches/network_gate.sh CANDIDATE.nnue [OPPONENT.nnue|classical]"
[ $# -ge 1 ] || { echo "$usage" >&2; exit 2; }
candidate=$1
opponent=${2:-networks/nn-62ef826d1a6d.nnue}
engine=${ENGINE:-build/zelun}
cores=$(nproc)
concurrency=${CONCURRENCY:-$(( cores > 1 ? cores - 1 : 1 ))}
tc=${TC:-10+0.1}
chess960=${CHESS960:-yes}
max_games=${MAX_GAMES:-16000}
pool_dir=${POOL_DIR:-../nnue-data/openings}
info_sets=${INFO_SETS:-a b}
info_games=${INFO_GAMES:-200}
poll=${POLL:-30}
runner=${MATCH_RUNNER:-../shared/tools/match/match.mjs}
chess960_runner=${CHESS960_RUNNER:-build/chess960_match}
old_sets=../shared/data/openings
sprt_settings=(-v "alpha=${ALPHA:-0.05}" -v "beta=${BETA:-0.05}")
standard_bounds="${ELO0:-0} ${ELO1:-5}"
chess960_bounds="${CHESS960_ELO0:-0} ${CHESS960_ELO1:-5}"

fail() { echo "network_gate: $*" >&2; exit 2; }
count() { [[ $2 =~ ^[0-9]{1,9}$ ]] && [ "$2" -ge "$3" ] || fail "$1=$2 is not a count of at least $3"; }
limit="tc=$tc"
if [ -n "${NODES:-}" ]; then count NODES "$NODES" 1; limit="nodes=$NODES"; fi
count CONCURRENCY "$concurrency" 1
count MAX_GAMES "$max_games" 2
count INFO_GAMES "$info_games" 0
[[ $chess960 =~ ^(yes|no)$ ]] || fail "CHESS960=$chess960 is neither yes nor no"
# The test's settings for bounds "ELO0 ELO1", checked by the test itself
# before any game.
sprt() { awk "${sprt_settings[@]}" -v "elo0=${1% *}" -v "elo1=${1#* }" -f tools/matches/game_pairs.awk -f tools/matches/sprt.awk "${@:2}"; }
sprt "$standard_bounds" /dev/null > /dev/null || [ $? -eq 3 ] || exit 2
sprt "$chess960_bounds" /dev/null > /dev/null || [ $? -eq 3 ] || exit 2
command -v node > /dev/null || fail "needs Node.js (node)"
[ -f "$runner" ] || fail "no match runner at $runner"
[ -x "$engine" ] || fail "no engine at $engine (make build)"
[ "$chess960" = no ] || [ -x "$chess960_runner" ] || fail "no Chess960 match runner at $chess960_runner (make build)"
[ -f "$candidate" ] || fail "no network at $candidate"
[ "$opponent" = classical ] || [ -f "$opponent" ] || fail "no network at $opponent"
pool=$pool_dir/pool.epd
ledger=$pool_dir/used-slices.tsv
[ -f "$pool" ] || fail "no $pool (tools/matches/make_opening_pool.sh $pool_dir makes it)"

# The slice: SLICE_START or the first position after every used slice. A
# slice is used from the moment its gate starts (a line "started" in the
# ledger with the whole slice) to the end, where a second line for the same
# start gives the positions the games reached in place of the first.
pairs=$(( max_games / 2 ))
pool_size=$(grep -vc '^#' "$pool" || true)
[ -f "$ledger" ] || printf 'first\tcount\tdate\ttest\tcandidate\topponent\tresult\n' > "$ledger"
used_ranges='NR > 1 && $4 == "standard" {
    if ($7 == "started") started[$1] = $2; else { delete started[$1]; print $1, $1 + $2 } }
  END { for (f in started) print f, f + started[f] }'
next_free=$(awk -F'\t' "$used_ranges" "$ledger" | awk '$2 > m { m = $2 } END { print m + 0 }')
network() {  # the file and the start of its SHA-256, or "classical"
  if [ "$1" = classical ]; then echo classical; else echo "$1 $(sha256sum < "$1" | cut -c 1-12)"; fi
}
# Openings a match has started: every game up to the highest finished one,
# and up to CONCURRENCY more still being played when it was stopped (at most
# the openings it was given).
reached_pairs() {  # log, openings
  awk -v c="$concurrency" -v cap="$2" '/^Finished game [0-9]+ / && $3 > g { g = $3 }
    END { p = int((g + c + 1) / 2); print p < cap ? p : cap }' "$1"
}
# The openings of the slice reached once the standard test's part in this
# log has played: the earlier parts' and its own.
slice_reached() { echo $(( done_pairs + $(reached_pairs "$1" $(( pairs - done_pairs ))) )); }
# A resumed gate: its slice, settings and the openings its earlier parts
# reached, from the files it left in OUT_DIR. The settings line holds the
# slice's first position, its size, the limit, the bounds and both networks.
earlier_logs=()
done_pairs=0
settings_line() { printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$pairs" "$limit" "$standard_bounds" "$(network "$candidate")" "$(network "$opponent")"; }
if [ "${RESUME:-}" = 1 ]; then
  [ -n "${OUT_DIR:-}" ] && [ -f "$OUT_DIR/gate.conf" ] && [ -f "$OUT_DIR/slice.epd" ] ||
    fail "RESUME=1 needs OUT_DIR, the folder of a gate stopped by hand"
  first=$(cut -f 1 "$OUT_DIR/gate.conf")
  [[ $first =~ ^[0-9]{1,9}$ ]] || fail "$OUT_DIR/gate.conf names no slice"
  [ "$(settings_line "$first")" = "$(cat "$OUT_DIR/gate.conf")" ] ||
    fail "the gate in $OUT_DIR played other networks, limit, bounds or MAX_GAMES: $(cat "$OUT_DIR/gate.conf")"
  last_result=$(awk -F'\t' -v f="$first" 'NR > 1 && $1 == f && $4 == "standard" { r = $7 } END { print r }' "$ledger")
  [[ $last_result == "unfinished: stopped"* ]] ||
    fail "the gate in $OUT_DIR was not stopped by hand (the ledger says: ${last_result:-nothing})"
  for part in "$OUT_DIR"/standard.txt "$OUT_DIR"/standard.[0-9]*.txt; do
    [ -f "$part" ] || continue
    earlier_logs+=("$part")
    done_pairs=$(( done_pairs + $(reached_pairs "$part" $(( pairs - done_pairs ))) ))
  done
  [ "${#earlier_logs[@]}" -gt 0 ] || fail "no standard test to go on with in $OUT_DIR"
  [ "$done_pairs" -lt "$pairs" ] || fail "the gate in $OUT_DIR has played every opening of its slice"
else
  first=${SLICE_START:-$next_free}
fi
count SLICE_START "$first" 0
forced=
# The openings still to play must be free (a resumed gate's own earlier
# record aside).
if overlap=$(awk -F'\t' "$used_ranges" "$ledger" | awk -v a=$(( first + done_pairs )) -v b=$(( first + pairs )) \
    -v own="${RESUME:+$first}" '$1 != own && $1 < b && a < $2 { print $1 "-" $2 - 1; found = 1 } END { exit !found }'); then
  [ "${FORCE:-}" = 1 ] && [ -z "${RESUME:-}" ] || fail "positions $(( first + done_pairs ))-$(( first + pairs - 1 )) overlap used slices ($(echo $overlap)) of $ledger; FORCE=1 plays them all the same, deciding nothing"
  forced=1
fi
[ $(( first + pairs )) -le "$pool_size" ] ||
  fail "$pool holds $pool_size positions, too few for $pairs from $first: a larger pool (POSITIONS=... tools/matches/make_opening_pool.sh) or a lower MAX_GAMES"

side() {  # network file or "classical"
  if [ "$1" = classical ]; then echo "option.Use NNUE=false"
  else echo "option.EvalFile=$(realpath "$1")"; fi
}
# The two sides and the adjudication of every match the gate plays.
match_sides=(-engine cmd="$engine" name=candidate "$(side "$candidate")"
  -engine cmd="$engine" name=opponent "$(side "$opponent")"
  -each "$limit" option.Threads=1 option.Hash=16 "option.Experience Enabled=false")
adjudication=(-resign 4 1000 -draw 40 8 10)
note="${forced:+ (forced: decides nothing)}${NODES:+ (a screen at $NODES nodes)}"
record() {  # test, positions, result
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$first" "$2" "$(date -u +%FT%TZ)" "$1" "$(network "$candidate")" \
    "$(network "$opponent")" "$3" >> "$ledger"
}
out_dir=${OUT_DIR:-$(mktemp -d)}
mkdir -p "$out_dir"
runner_pid=
stop_runner() {
  [ -z "$runner_pid" ] || { kill -- -"$runner_pid" 2> /dev/null || true; wait "$runner_pid" 2> /dev/null || true; }
  runner_pid=
}
# A gate stopped by hand (INT, TERM) during its standard test records the
# openings that test reached and its last standing, so that the rest of the
# slice stays free for the next gate.
standard_log=
interrupted() {
  stop_runner
  if [ -n "$standard_log" ] && [ -f "$standard_log" ]; then
    local line
    line=$(sprt "$standard_bounds" "${earlier_logs[@]}" "$standard_log") || true
    record standard "$(slice_reached "$standard_log")" "unfinished: stopped after $(games_of "$line") games, LLR $(llr_of "$line")$note"
  fi
  exit 130
}
trap stop_runner EXIT
trap interrupted INT TERM
if [ -z "${RESUME:-}" ]; then
  grep -v '^#' "$pool" | sed -n "$(( first + 1 )),$(( first + pairs ))p" > "$out_dir/slice.epd"
  settings_line "$first" > "$out_dir/gate.conf"
fi
echo "candidate $candidate, opponent $opponent, $limit, at most $max_games games a test; logs in $out_dir"
[ -z "${NODES:-}" ] || echo "at $NODES nodes a move: a screen; a network ships on the clock's result"
[ -z "$forced" ] || echo "positions $first-$(( first + pairs - 1 )) were used before (FORCE=1): this gate decides nothing"

# Plays one test until the SPRT accepts a hypothesis or the games run out,
# printing the LLR whenever more pairs have finished. Sets `verdict` to
# passed, failed or unfinished, `outcome` to that with the games and the
# LLR, and `reached` to the openings of the slice reached. The standard
# test counts the games of its earlier parts, `earlier_logs`, too.
run_test() {  # name, bounds, log, the runner's command and its words for the starts...
  local name=$1 bounds=$2 log=$3 shown= state pid line
  shift 3
  : > "$log"
  # A session of its own, so that stopping it stops its engines too.
  setsid "$@" "${match_sides[@]}" -games "$max_games" -concurrency "$concurrency" "${adjudication[@]}" > "$log" 2>&1 &
  pid=$!
  runner_pid=$pid
  echo "$name: SPRT [${bounds/ /, }] logistic Elo, alpha ${ALPHA:-0.05}, beta ${BETA:-0.05}"
  verdict=
  while [ -z "$verdict" ]; do
    local running=1
    kill -0 "$pid" 2> /dev/null || running=
    # The runner's own end (a crash, bad arguments) or a game it ended by a fault.
    if grep -q -E '^Finished game .*\{.*(crashed|did not answer|loses on time|plays an illegal move)' "$log" ||
       { [ -z "$running" ] && ! wait "$pid"; }; then
      echo "network_gate: the $name match did not run cleanly (see $log)" >&2
      [ "$name" != standard ] || record standard "$(slice_reached "$log")" "did not run cleanly"
      exit 2
    fi
    state=0
    line=$(sprt "$bounds" "${earlier_logs[@]}" "$log") || state=$?
    [ "${line%%$'\n'*}" = "$shown" ] || { shown=${line%%$'\n'*}; echo "  $shown"; }
    case $state in
      0) verdict=passed ;;
      1) verdict=failed ;;
      3) [ -n "$running" ] || verdict=unfinished ;;
      *) exit 2 ;;
    esac
    [ -n "$verdict" ] || sleep "$poll"
  done
  stop_runner
  reached=$(slice_reached "$log")
  outcome="$verdict after $(games_of "$line") games, LLR $(llr_of "$line")"
  case $verdict in
    passed) echo "$name: H1 accepted after $(games_of "$line") games: passed" ;;
    failed) echo "$name: H0 accepted after $(games_of "$line") games: failed" ;;
    *) echo "$name: unfinished at the cap of $max_games games: not passed" ;;
  esac
}
games_of() { sed -n '1s/.* after \([0-9]*\) games.*/\1/p' <<< "$1"; }
llr_of() { sed -n '1s/^LLR \([^ ]*\) .*/\1/p' <<< "$1"; }

result=passed
record standard "$pairs" started
echo "standard: positions $first-$(( first + pairs - 1 )) of $pool"
standard_log=$out_dir/standard.txt
openings=$out_dir/slice.epd
if [ "${#earlier_logs[@]}" -gt 0 ]; then
  part=$(( ${#earlier_logs[@]} + 1 ))
  standard_log=$out_dir/standard.$part.txt
  openings=$out_dir/slice.$part.epd
  sed -n "$(( done_pairs + 1 )),\$p" "$out_dir/slice.epd" > "$openings"
  echo "standard: resumed from position $(( first + done_pairs )), the ${#earlier_logs[@]} earlier part(s) counted"
fi
run_test standard "$standard_bounds" "$standard_log" node "$runner" -openings "$openings" -seed 0
standard_log=
earlier_logs=()
record standard "$reached" "$outcome$note"
[ "$verdict" = passed ] || result=$verdict
if [ "$chess960" = no ]; then
  echo "chess960: skipped (CHESS960=no: a network for standard chess only)"
elif [ "$result" != passed ]; then
  echo "chess960: not played, as standard chess did not pass"
else
  # The runner's shuffle, seeded by the slice, orders the 960 starts (the
  # order earlier gates played them in, then without castling rights).
  run_test chess960 "$chess960_bounds" "$out_dir/chess960.txt" "$chess960_runner" -seed $(( first + 1 ))
  record chess960 - "$outcome$note"
  [ "$verdict" = passed ] || result=$verdict
fi

# The older sets, for information; a match there may have met an opening
# without a move, which counts as played (tools/matches/match_faults.awk).
if [ "$info_games" -gt 0 ]; then
  for s in $info_sets; do
    log=$out_dir/info-$s.txt
    node "$runner" "${match_sides[@]}" -openings "$old_sets/$s.tsv" -plies 8 -games "$info_games" \
      -concurrency "$concurrency" "${adjudication[@]}" > "$log" 2>&1 || awk -f tools/matches/match_faults.awk "$log" > /dev/null ||
      echo "network_gate: the $s.tsv match did not run cleanly (see $log)" >&2
    echo "information, $s.tsv: $(grep '^Score of' "$log" | sed 's/^Score of //'), $(grep '^Elo difference' "$log")"
  done
  echo "information, $(awk -f tools/matches/game_pairs.awk -f tools/matches/gate_result.awk "$out_dir"/info-*.txt | head -n 1)"
fi

if [ -n "$forced" ]; then
  echo "gate: $result on used positions: decides nothing"
  exit 1
fi
echo "gate: $result"
[ "$result" = passed ]
