#!/usr/bin/env bash
# Package library figures; builds the benchmark against the host tree's library.
set -euo pipefail
BUILD_DIR=${BUILD_DIR:-build}
out="$BUILD_DIR/bench"
mkdir -p "$out"
g++ -O2 -std=c++17 -I. bench/package_bench.cpp "$BUILD_DIR/host/vpu/libvpu.a" -lz -lgcrypt -lgpg-error \
  -o "$out/package_bench"
"$out/package_bench" "$out"
