#!/usr/bin/env bash
# Checks the builds for other systems and processors against the Linux x86-64
# engine of this machine (`make cross-check`):
#  - the Windows engine under Wine and the ARM engine under qemu-aarch64 print
#    the bench signatures of the Linux engine;
#  - the ARM build passes the network path-equality tests and the perft suite;
#  - on a processor without AVX2 (qemu-x86_64 -cpu Nehalem) every level above
#    portable prints its one-line message and exits 1, and the portable
#    engine runs with the same signatures;
#  - a UCI session through a pipe, with every file option set to Windows
#    paths, reads as the Linux engine's; an experience file written by either
#    engine is the same file and teaches the other; tablebase probes agree;
#  - a match of the Windows engine against the Linux engine ends without a
#    crash, an illegal move or a time loss.
# Needs what `make cross-deps` installs, and Node.js for the match runner.
#
#   tools/release/cross_check.sh      (or: make cross-check; GAMES=50, JOBS=3 by default)
set -uo pipefail
cd "$(dirname "$0")/../.."
JOBS=${JOBS:-3}
GAMES=${GAMES:-50}
DATA=${ZELUN_TEST_DATA:-../shared/data}
MATCH=${ZELUN_MATCH:-../shared/tools/match/match.mjs}
OUT=build-cross
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$PWD/$OUT/wine}

for tool in x86_64-w64-mingw32-g++-posix aarch64-linux-gnu-g++ wine qemu-aarch64 qemu-x86_64 node; do
  if ! command -v "$tool" > /dev/null; then
    echo "cross-check needs $tool: run make cross-deps (Node.js comes with the match runner's own set-up)" >&2
    exit 2
  fi
done
[ -d "$DATA" ] || { echo "cross-check needs the shared test data in $DATA (or ZELUN_TEST_DATA)" >&2; exit 2; }
DATA=$(cd "$DATA" && pwd)

failures=0
ok() { echo "ok    $*"; }
bad() { echo "FAIL  $*"; failures=$((failures + 1)); }
step() { echo; echo "== $*"; }

# ---------------------------------------------------------------- builds

step "builds (JOBS=$JOBS)"
mkdir -p "$OUT"
build() {  # folder, then cmake arguments; the engine and any other targets given after --
  local dir=$1; shift
  local args=() targets=(zelun)
  while [ $# -gt 0 ] && [ "$1" != -- ]; do args+=("$1"); shift; done
  [ $# -gt 0 ] && { shift; targets+=("$@"); }
  if cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "${args[@]}" > "$dir.log" 2>&1 &&
     for t in "${targets[@]}"; do cmake --build "$dir" -j "$JOBS" --target "$t" >> "$dir.log" 2>&1 || exit 1; done; then
    ok "built $dir"
  else
    bad "build of $dir (see $dir.log)"
    return 1
  fi
}
build "$OUT/linux" -DZELUN_BUILD_TESTS=OFF
build "$OUT/aarch64" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DZELUN_NATIVE=OFF -DZELUN_STATIC=ON -- zelun_tests
build "$OUT/windows" -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake -DZELUN_ARCH=portable -DZELUN_STATIC=ON -- zelun_tests
for level in portable avx2 bmi2 avx512-vnni; do
  build "$OUT/linux-$level" -DZELUN_ARCH=$level -DZELUN_BUILD_TESTS=OFF
done
build "$OUT/windows-avx512-vnni" -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake -DZELUN_ARCH=avx512-vnni \
  -DZELUN_STATIC=ON -DZELUN_BUILD_TESTS=OFF
LINUX=$PWD/$OUT/linux/zelun
WINDOWS=$PWD/$OUT/windows/zelun.exe
ARM=$PWD/$OUT/aarch64/zelun
[ -x "$LINUX" ] && [ -f "$WINDOWS" ] && [ -x "$ARM" ] || { echo "cannot go on without the three engines" >&2; exit 1; }

# ---------------------------------------------------------------- signatures

signature() { "$@" 2>&1 | awk '/^Nodes searched/ {print $NF}' | tail -1; }
step "bench signatures"
want_default=$(signature "$LINUX" bench)
want_classical=$(signature "$LINUX" bench 16 1 13 default depth classical)
echo "Linux x86-64: $want_default $want_classical"
check_signatures() {  # name, then the command that runs an engine
  local name=$1; shift
  local d c
  d=$(signature "$@" bench)
  c=$(signature "$@" bench 16 1 13 default depth classical)
  if [ "$d" = "$want_default" ] && [ "$c" = "$want_classical" ]; then ok "$name: $d $c"
  else bad "$name: $d $c, the Linux engine's are $want_default $want_classical"; fi
}
check_signatures "Windows under Wine" wine "$WINDOWS"
check_signatures "aarch64 under qemu" qemu-aarch64 "$ARM"
check_signatures "portable on Nehalem" qemu-x86_64 -cpu Nehalem "$OUT/linux-portable/zelun"

step "aarch64 tests under qemu"
if qemu-aarch64 -L /usr/aarch64-linux-gnu "$OUT/aarch64/tests/zelun_tests" \
     --gtest_filter='NetworkPath*:NetworkValue*:PerftSuite*:Perft.*' > "$OUT/aarch64-tests.log" 2>&1; then
  ok "$(grep -E '^\[  PASSED  \]' "$OUT/aarch64-tests.log"), network paths $(grep -c 'TypeParam' "$OUT/aarch64-tests.log")"
else
  bad "aarch64 tests (see $OUT/aarch64-tests.log)"
fi

step "Windows tests under Wine"
if (cd "$OUT/windows/tests" && wine ./zelun_tests.exe) > "$OUT/windows-tests.log" 2>&1; then
  ok "$(tr -d '\r' < "$OUT/windows-tests.log" | grep -E '^\[  PASSED  \]')"
else
  bad "Windows tests (see $OUT/windows-tests.log)"
fi

step "the processor check on a processor without AVX2"
for level in avx2 bmi2 avx512-vnni; do
  echo quit | qemu-x86_64 -cpu Nehalem "$OUT/linux-$level/zelun" > "$OUT/nehalem.out" 2>&1
  status=$?
  output=$(grep -v '^qemu-x86_64: warning' "$OUT/nehalem.out")
  if [ "$status" = 1 ] && [ "$(printf '%s\n' "$output" | wc -l)" = 1 ] && [[ "$output" == "This processor lacks "* ]]; then
    ok "$level: exit 1, \"$output\""
  else
    bad "$level: exit $status, output: $output"
  fi
done

# Wine runs on this processor: without AVX-512 here, the Windows engine's
# own check shows.
if grep -qw avx512f /proc/cpuinfo; then
  echo "skip  the Windows avx512-vnni engine's message: this processor has AVX-512"
else
  echo quit | wine "$OUT/windows-avx512-vnni/zelun.exe" > "$OUT/windows-avx512.out" 2>&1
  status=$?
  output=$(tr -d '\r' < "$OUT/windows-avx512.out")
  if [ "$status" = 1 ] && [ "$(printf '%s\n' "$output" | wc -l)" = 1 ] && [[ "$output" == "This processor lacks "* ]]; then
    ok "Windows avx512-vnni under Wine: exit 1, \"$output\""
  else
    bad "Windows avx512-vnni under Wine: exit $status, output: $output"
  fi
fi

# ---------------------------------------------------------------- the Windows engine as a UCI engine

# Plays a list of commands (standard input) to an engine as an interface
# would: after "uci", "isready" and "go" it waits for the answer, and "stop"
# follows a running search by a second. The transcript has each command
# as "> COMMAND" before the engine's lines.
drive() {  # engine command...
  coproc ENGINE { "$@" 2>&1; }
  # Bash forgets the names once the engine has exited.
  local from=${ENGINE[0]} to=${ENGINE[1]} pid=$ENGINE_PID cmd line until
  while IFS= read -r cmd; do
    printf '> %s\n' "$cmd"
    [ "$cmd" = stop ] && sleep 1
    printf '%s\n' "$cmd" >&"$to" 2> /dev/null
    case $cmd in
      uci) until=uciok ;;
      isready) until=readyok ;;
      "go infinite"*) until= ;;
      go*|stop) until=bestmove ;;
      *) until= ;;
    esac
    [ -n "$until" ] || continue
    while IFS= read -r -t 300 line <&"$from"; do
      printf '%s\n' "${line%$'\r'}"
      [[ $line == "$until"* ]] && break
    done
  done
  while IFS= read -r -t 60 line <&"$from"; do printf '%s\n' "${line%$'\r'}"; done 2> /dev/null
  wait "$pid" 2> /dev/null
}

WORK=$PWD/$OUT/session
rm -rf "$WORK" && mkdir -p "$WORK"
winpath() { echo "Z:$1" | tr / '\\'; }

# The same session for both engines, each with the paths of its own system.
session() {  # system (linux or windows), folder for its files
  local system=$1 dir=$2 tb book book2 net exp log sep path
  mkdir -p "$dir"
  path() { if [ "$system" = windows ]; then winpath "$1"; else echo "$1"; fi; }
  sep=":"; [ "$system" = windows ] && sep=";"
  tb="$(path "$DATA/syzygy")$sep$(path "$dir/no-such-folder")"
  cat <<EOF
uci
setoption name Debug Log File value $(path "$dir/debug.log")
setoption name SyzygyPath value $tb
setoption name BookFile value $(path "$DATA/books/lasker-trap.bin")
setoption name BookFile2 value $(path "$DATA/books/performance.bin")
setoption name EvalFile value $(path "$PWD/networks/nn-62ef826d1a6d.nnue")
setoption name Experience File value $(path "$dir/session.exp")
isready
ucinewgame
position startpos moves e2e4 e7e5 g1f3
go depth 9
isready
position fen 8/8/8/3k4/8/8/3KR3/8 w - - 0 1
go depth 8
isready
setoption name BookFile value <empty>
setoption name BookFile2 value <empty>
position fen r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3
go infinite
stop
isready
quit
EOF
}
# What must read the same: everything from "id name" on, with the times and
# speeds left out, the paths in Linux form, and the move a stopped search
# found (it depends on when "stop" arrived) masked.
normalise() {  # the session's folder
  # Through the environment: awk -v would take the backslashes for escapes.
  N_DIR="$1" N_WDIR="$(winpath "$1")" N_DATA="$DATA" N_WDATA="$(winpath "$DATA")" N_SRC="$PWD" \
  N_WSRC="$(winpath "$PWD")" awk '
    BEGIN { started = 0; dir = ENVIRON["N_DIR"]; wdir = ENVIRON["N_WDIR"]; data = ENVIRON["N_DATA"]
            wdata = ENVIRON["N_WDATA"]; src = ENVIRON["N_SRC"]; wsrc = ENVIRON["N_WSRC"] }
    /^> uci$/ { started = 1; banner = 1; print; next }
    /^id name/ { banner = 0 }
    !started || banner { next }
    /^> go infinite/ { infinite = 1 }
    /^info/ && infinite { next }
    /^bestmove/ && infinite { $0 = "bestmove (after stop)"; infinite = 0 }
    /^info/ { gsub(/ (time|nps|hashfull) [0-9]+/, "") }
    /^> setoption name SyzygyPath/ { gsub(/;/, ":") }
    { for (;;) { i = index($0, wdir); if (!i) break; $0 = substr($0, 1, i - 1) "DIR" substr($0, i + length(wdir)) }
      for (;;) { i = index($0, dir); if (!i) break; $0 = substr($0, 1, i - 1) "DIR" substr($0, i + length(dir)) }
      for (;;) { i = index($0, wdata); if (!i) break; $0 = substr($0, 1, i - 1) "DATA" substr($0, i + length(wdata)) }
      for (;;) { i = index($0, data); if (!i) break; $0 = substr($0, 1, i - 1) "DATA" substr($0, i + length(data)) }
      for (;;) { i = index($0, wsrc); if (!i) break; $0 = substr($0, 1, i - 1) "SRC" substr($0, i + length(wsrc)) }
      for (;;) { i = index($0, src); if (!i) break; $0 = substr($0, 1, i - 1) "SRC" substr($0, i + length(src)) }
      if ($0 ~ /DIR|DATA|SRC/) gsub(/\\/, "/")
      print }'
}
step "a UCI session through a pipe"
session linux "$WORK/linux" | drive "$LINUX" > "$WORK/linux.out"
session windows "$WORK/windows" | drive wine "$WINDOWS" > "$WORK/windows.out"
normalise "$WORK/linux" < "$WORK/linux.out" > "$WORK/linux.txt"
normalise "$WORK/windows" < "$WORK/windows.out" > "$WORK/windows.txt"
if ! grep -q '^bestmove (after stop)' "$WORK/linux.txt" || [ "$(grep -c '^info depth' "$WORK/linux.txt")" -lt 10 ]; then
  bad "the Linux session did not run through (see $WORK/linux.out)"
elif diff -u "$WORK/linux.txt" "$WORK/windows.txt" > "$WORK/session.diff"; then
  ok "the Windows session reads as the Linux one ($(wc -l < "$WORK/linux.txt") lines, $(grep -c '^info string' "$WORK/linux.txt") info strings)"
else
  bad "the sessions differ: $WORK/session.diff"
fi
for s in linux windows; do
  [ -s "$WORK/$s/debug.log" ] && ok "$s: the debug log was written" || bad "$s: no debug log"
done

step "experience files"
# Six searches along one game teach six entries. The second engine knows the
# last position: its remembered move has no continuation in the file, so it
# is played from the file as it stands.
Game="e2e4 e7e5 g1f3 b8c6 f1b5"
learn() {  # the file in the engine's own form
  printf 'uci\nsetoption name Experience File value %s\nisready\nucinewgame\nisready\n' "$1"
  printf 'position startpos\ngo depth 6\n'
  local moves=""
  for m in $Game; do
    moves="$moves $m"
    printf 'position startpos moves%s\ngo depth 6\n' "$moves"
  done
  printf 'isready\nquit\n'
}
learn "$WORK/linux.exp" | drive "$LINUX" > "$WORK/learn-linux.out"
learn "$(winpath "$WORK/windows.exp")" | drive wine "$WINDOWS" > "$WORK/learn-windows.out"
# Five bytes of signature and 24 bytes for each of the six searches.
if [ "$(stat -c %s "$WORK/linux.exp" 2> /dev/null)" = 149 ] && cmp -s "$WORK/linux.exp" "$WORK/windows.exp"; then
  ok "both engines wrote the same file ($(stat -c %s "$WORK/linux.exp") bytes)"
else
  bad "the experience files differ or are missing ($WORK/linux.exp, $WORK/windows.exp)"
fi
expected=$(awk '/^bestmove/ {m = $2} END {print m}' "$WORK/learn-linux.out")
recall() {  # the file in the engine's form
  printf 'uci\nsetoption name Experience File value %s\nsetoption name Experience Book value true\nisready\n' "$1"
  printf 'position startpos moves %s\ngo depth 12\nquit\n' "$Game"
}
linux_recall=$(recall "$WORK/windows.exp" | drive "$LINUX" | awk '/^bestmove/ {print $2}')
windows_recall=$(recall "$(winpath "$WORK/linux.exp")" | drive wine "$WINDOWS" | awk '/^bestmove/ {print $2}')
if [ "$linux_recall" = "$expected" ]; then ok "the Linux engine plays $expected from the Windows engine's file"
else bad "the Linux engine played $linux_recall from the Windows engine's file, not $expected"; fi
if [ "$windows_recall" = "$expected" ]; then ok "the Windows engine plays $expected from the Linux engine's file"
else bad "the Windows engine played $windows_recall from the Linux engine's file, not $expected"; fi

step "tablebase probes"
probes() {  # the tablebase folder in the engine's form
  printf 'setoption name SyzygyPath value %s\n' "$1"
  for fen in "8/8/8/3k4/8/8/3KR3/8 w - - 0 1" "8/8/8/8/8/2k5/8/KQ6 b - - 0 1" "8/8/3k4/8/3P4/8/8/4K3 w - - 0 1" \
             "8/8/8/8/3kp3/8/3K4/8 w - - 0 1" "8/5k2/8/8/8/2B5/8/2N1K3 w - - 0 1" "8/8/8/8/8/8/k1K5/8 w - - 0 1"; do
    printf 'position fen %s\nd\n' "$fen"
  done
  printf 'quit\n'
}
probes "$DATA/syzygy" | "$LINUX" 2>&1 | grep -iE 'tablebase|wdl|dtz|^Fen' > "$WORK/probes-linux.txt"
probes "$(winpath "$DATA/syzygy")" | wine "$WINDOWS" 2>&1 | tr -d '\r' | grep -iE 'tablebase|wdl|dtz|^Fen' > "$WORK/probes-windows.txt"
# Six positions, a WDL and a DTZ line each.
if [ "$(grep -ciE 'wdl|dtz' "$WORK/probes-linux.txt")" = 12 ] && cmp -s "$WORK/probes-linux.txt" "$WORK/probes-windows.txt"; then
  ok "$(grep -ciE 'wdl|dtz' "$WORK/probes-linux.txt") probe lines agree"
else
  bad "tablebase probes differ or are missing: $WORK/probes-linux.txt, $WORK/probes-windows.txt"
fi

step "$GAMES games, the Windows engine against the Linux engine"
if [ "$GAMES" -gt 0 ]; then
  node "$MATCH" \
    -engine cmd="$LINUX" name=linux dir="$WORK/linux" \
    -engine cmd=wine arg="$WINDOWS" name=windows dir="$WORK/windows" \
    -each tc=8+0.08 option.Threads=1 option.Hash=16 "option.Experience Enabled=false" \
    -openings "$DATA/openings/b.tsv" -plies 8 -games "$GAMES" -concurrency 3 \
    -pgnout "$WORK/games.pgn" > "$WORK/match.log" 2>&1
  status=$?
  tail -n 4 "$WORK/match.log"
  if [ $status = 0 ] && grep -q '^windows: time losses 0, illegal moves 0, crashes 0, no answer 0' "$WORK/match.log"; then
    ok "$(grep '^Score of' "$WORK/match.log")"
  else
    bad "the match (exit $status, see $WORK/match.log)"
  fi
fi

echo
if [ $failures -eq 0 ]; then echo "cross-check: every check passed"; else echo "cross-check: $failures failed"; fi
[ $failures -eq 0 ]
