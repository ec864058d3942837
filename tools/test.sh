#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs all tests.
# Without arguments (a full run, as CI does) the fuzz targets then run for a
# few seconds each in their own build (tools/fuzz.sh); BH_SKIP_FUZZ=1 skips
# them. Arguments go to ctest, and such a run leaves the fuzz targets out.
# BH_UNITY=ON compiles in unity batches (quicker from scratch, slower to
# rebuild after a small change).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build/asan}"
JOBS="${JOBS:-$(nproc)}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBH_SANITIZE=ON -DBH_TESTS=ON \
  -DBH_UNITY="${BH_UNITY:-OFF}"
cmake --build "$BUILD_DIR" -j "$JOBS"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tools/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" "$@"
if [ $# -eq 0 ] && [ "${BH_SKIP_FUZZ:-0}" != 1 ]; then
  JOBS="$JOBS" tools/fuzz.sh
fi
