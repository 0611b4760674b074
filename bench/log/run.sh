#!/usr/bin/env bash
# Builds and runs the log suite; bench/run has configured $BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build "$BUILD_DIR" --target bench_log >/dev/null
exec "$BUILD_DIR/bench/bench_log"
