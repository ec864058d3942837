#!/usr/bin/env bash
# Builds an optimised server and starts it on the example configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build/release}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBH_TESTS=OFF
cmake --build "$BUILD_DIR" -j "$(nproc)"
exec "$BUILD_DIR/brindlehost" -headless -c examples/config "$@"
