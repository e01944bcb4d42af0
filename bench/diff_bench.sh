#!/usr/bin/env bash
# Difference sizes (vputool vs xdelta3 -9 and bsdiff) and apply speed (vputool vs xdelta3 -d)
# over real pairs of executables; the corpus is built under $BUILD_DIR/bench/diff.
# BENCH_QUICK=1: one pair from the build tree and single timing runs.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-$(pwd)/build}
exec /usr/bin/python3 bench/diff/diff_bench.py --build "$BUILD_DIR" ${BENCH_QUICK:+--quick}
