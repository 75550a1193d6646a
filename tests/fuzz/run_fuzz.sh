#!/usr/bin/env bash
# Builds the fuzz targets with clang in their own folder and runs each one
# for FUZZ_SECONDS from its seed corpus (tests/fuzz/corpus/<target>, kept in
# the repository) and the corpus it grew on earlier runs (FUZZ_DIR/corpus,
# never committed). A crash, a leak, a sanitizer report, an input that runs
# longer than FUZZ_TIMEOUT seconds or an engine that ends itself fails the
# run; the input that did it is left in FUZZ_DIR/crashes.
#
#   tests/fuzz/run_fuzz.sh [target...]      (or: make fuzz FUZZ_SECONDS=600)
# Settings: FUZZ_DIR (build-fuzz), FUZZ_SECONDS (60), FUZZ_TIMEOUT (30),
# FUZZ_JOBS (targets run at once, 1), JOBS (build jobs, 3).
set -uo pipefail
cd "$(dirname "$0")/../.."
FUZZ_DIR=${FUZZ_DIR:-build-fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
FUZZ_TIMEOUT=${FUZZ_TIMEOUT:-30}
FUZZ_JOBS=${FUZZ_JOBS:-1}
JOBS=${JOBS:-3}
mkdir -p "$FUZZ_DIR"
FUZZ_DIR=$(cd "$FUZZ_DIR" && pwd)

# clang with libFuzzer and the sanitizers, tried on the smallest target there is.
probe="$FUZZ_DIR/probe"
if ! command -v clang++ > /dev/null ||
   ! printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' |
     clang++ -x c++ -fsanitize=fuzzer,address,undefined - -o "$probe" > "$probe.log" 2>&1; then
  echo "make fuzz needs clang with its libFuzzer and sanitizer runtime (Debian: clang libclang-rt-dev)." >&2
  echo "Install them with: make fuzz-deps" >&2
  [ -s "$probe.log" ] && sed 's/^/  /' "$probe.log" | head -5 >&2
  exit 1
fi
rm -f "$probe" "$probe.log"

CC=clang CXX=clang++ cmake -S . -B "$FUZZ_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" -DZELUN_FUZZ=ON -DZELUN_BUILD_TESTS=OFF \
  "-DZELUN_SANITIZE=address;undefined" > "$FUZZ_DIR/configure.log" ||
  { cat "$FUZZ_DIR/configure.log"; exit 1; }
cmake --build "$FUZZ_DIR" -j "$JOBS" --target fuzz_targets || exit 1

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$src" .cpp)
    targets+=("${name%_fuzz}")
  done
fi
mkdir -p "$FUZZ_DIR/corpus" "$FUZZ_DIR/crashes" "$FUZZ_DIR/logs" "$FUZZ_DIR/tmp"

# One target: its summary line on success, the end of its log on failure.
run_one() {
  local name=$1 log="$FUZZ_DIR/logs/$1.log" last="$FUZZ_DIR/crashes/$1-last-input"
  mkdir -p "$FUZZ_DIR/corpus/$name"
  rm -f "$FUZZ_DIR/crashes/$name-"*
  TMPDIR="$FUZZ_DIR/tmp" ZELUN_FUZZ_LAST_INPUT="$last" "$FUZZ_DIR/tests/fuzz/${name}_fuzz" \
    -max_total_time="$FUZZ_SECONDS" -timeout="$FUZZ_TIMEOUT" -rss_limit_mb=3072 -print_final_stats=1 \
    -artifact_prefix="$FUZZ_DIR/crashes/$name-" "$FUZZ_DIR/corpus/$name" "tests/fuzz/corpus/$name" > "$log" 2>&1
  local status=$?
  local runs cov corpus
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  corpus=$(grep -o 'corp: [0-9]*/[0-9]*[a-zA-Z]*' "$log" | tail -1 | cut -d' ' -f2)
  if [ $status -eq 0 ]; then
    rm -f "$last"
    printf '%-18s ok    %10s runs  %6s edges  corpus %s (units/size)\n' "$name" "${runs:-?}" "${cov:-?}" "${corpus:-?}"
  else
    # An engine that ends itself leaves no crash file of libFuzzer's: the last input is the one.
    ls "$FUZZ_DIR/crashes/$name-"{crash,leak,timeout,oom,slow-unit}-* > /dev/null 2>&1 && rm -f "$last"
    printf '%-18s FAIL  (exit %s; log %s)\n' "$name" "$status" "$log"
    grep -v '^#\|^ *#[0-9]' "$log" | tail -15 | sed 's/^/    /'
    ls "$FUZZ_DIR/crashes/$name-"* 2>/dev/null | sed "s|^|    reproduce: $FUZZ_DIR/tests/fuzz/${name}_fuzz |"
    return 1
  fi
}
export -f run_one
export FUZZ_DIR FUZZ_SECONDS FUZZ_TIMEOUT

printf '%s\n' "${targets[@]}" | xargs -P "$FUZZ_JOBS" -I{} bash -c 'run_one {}'
status=$?
[ $status -eq 0 ] && echo "fuzzing: every target ran ${FUZZ_SECONDS}s clean" || echo "fuzzing: some target failed" >&2
exit $status
