#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets with clang and runs each briefly from its seed files: the
# decompressor on arbitrary files, and the byte transforms' round trip.
# Longer runs: FUZZ_SECONDS=1800 scripts/fuzz-smoke.sh
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVO_BUILD_FUZZ=ON -DTAVO_BUILD_TESTS=OFF -DTAVO_BUILD_GUI=OFF
cmake --build build/fuzz --target tavo-fuzz-decompress tavo-fuzz-transforms -j "$(nproc)"
run() {  # target, seed folder
  local corpus=build/fuzz/corpus-$1
  mkdir -p "$corpus"
  cp "$2"/* "$corpus"/
  build/fuzz/fuzz/tavo-fuzz-$1 -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=60 \
    -max_len=8192 -print_final_stats=1 "$corpus"
}
run decompress fuzz/seeds
run transforms fuzz/seeds-transforms
