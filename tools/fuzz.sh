#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs each for a few seconds on its seed
# corpus and fresh inputs. A crash, a leak, a sanitizer report or an input
# slower than FUZZ_TIMEOUT seconds fails the run.
#
#   tools/fuzz.sh                 all targets, FUZZ_SECONDS (5) each
#   tools/fuzz.sh JsonFuzz PngFuzz
#   FUZZ_SECONDS=600 tools/fuzz.sh PngFuzz
#   BH_UNITY=ON tools/fuzz.sh     unity batches, as CI builds them
#
# New inputs go to a scratch folder, never into fuzz/corpus; a failing input
# is kept there and its path printed.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${FUZZ_BUILD_DIR:-build/fuzz}"
JOBS="${JOBS:-$(nproc)}"
FUZZ_SECONDS="${FUZZ_SECONDS:-5}"
# Above the worst bounded cost of one input in an unoptimised build (a
# user's regular expression may take its whole step budget, some seconds).
FUZZ_TIMEOUT="${FUZZ_TIMEOUT:-30}"
# Optimised code finds more in a long run; CI's short run gains more from a
# quicker build.
if [ -n "${CI:-}" ]; then FUZZ_OPT="${FUZZ_OPT:--O0}"; else FUZZ_OPT="${FUZZ_OPT:--O1}"; fi
SCRATCH="${FUZZ_SCRATCH:-$BUILD_DIR/runs}"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for src in fuzz/*Fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no targets"; exit 0; }

CC="${FUZZ_CC:-clang}" CXX="${FUZZ_CXX:-clang++}" cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="$FUZZ_OPT -gline-tables-only" \
  -DCMAKE_CXX_FLAGS_DEBUG="$FUZZ_OPT -gline-tables-only" \
  -DBH_FUZZ=ON -DBH_TESTS=OFF -DBH_UNITY="${BH_UNITY:-OFF}"
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${targets[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
mkdir -p "$SCRATCH"

# One target: fresh inputs into the scratch corpus, seeds read from the tree.
run_one() {
  local name="$1" work="$SCRATCH/$1"
  mkdir -p "$work/corpus" "$work/crashes"
  rm -f "$work/failed"
  local seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  if "$BUILD_DIR/$name" -max_total_time="$FUZZ_SECONDS" -timeout="$FUZZ_TIMEOUT" -rss_limit_mb=2048 \
       -artifact_prefix="$work/crashes/" -print_final_stats=1 \
       "$work/corpus" "${seeds[@]}" >"$work/log" 2>&1; then
    echo "fuzz: $name passed ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz: $name FAILED; input and log in $work"
    touch "$work/failed"
    tail -n 60 "$work/log"
    return 1
  fi
}
export -f run_one
export BUILD_DIR FUZZ_SECONDS FUZZ_TIMEOUT SCRATCH

printf '%s\n' "${targets[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_one "$@"' _ {} || true
bad=0
for name in "${targets[@]}"; do [ -e "$SCRATCH/$name/failed" ] && bad=$((bad + 1)); done
echo "fuzz: $((${#targets[@]} - bad)) passed, $bad failed"
[ "$bad" -eq 0 ]
